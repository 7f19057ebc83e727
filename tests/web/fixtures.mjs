// The installers the browser tests open, made with the native qezpack of
// the host build: the README's first installer, a locked one, one cut
// short, one with a damaged header in the middle, one of mixed entries
// (compressed and stored, a folder, a comment with DOS characters), and a
// file that is no installer.
import { mkdir, writeFile, readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';
import { qezpack, run } from './harness.mjs';

export const EPOCH = 1700000000;  // 2023-11-14 22:13:20 UTC

function pack(args, cwd) {
  const r = run(qezpack, args, { cwd, env: { SOURCE_DATE_EPOCH: String(EPOCH) } });
  if (r.exit !== 0)
    throw new Error(`qezpack ${args.join(' ')}: ${r.stderr}`);
}

// The README's sample folder.
export async function myapp(dir) {
  await mkdir(join(dir, 'myapp/DOCS'), { recursive: true });
  await writeFile(join(dir, 'myapp/README.TXT'), 'MYAPP 1.0: type MYAPP to start.\n');
  await writeFile(join(dir, 'myapp/DOCS/GUIDE.TXT'), 'How to use MYAPP.\n');
  return join(dir, 'myapp');
}

export async function makeFixtures(dir) {
  await myapp(dir);
  pack(['--dos', '--text', '--command-line=-m', '--comment=MYAPP 1.0 installer', '-C', 'myapp', 'SETUP.EXE'], dir);
  pack(['--dos', '--password=SESAME', '-C', 'myapp', 'LOCKED.EXE'], dir);
  const setup = await readFile(join(dir, 'SETUP.EXE'));
  await writeFile(join(dir, 'CUT.EXE'), setup.subarray(0, setup.length - 30));

  await mkdir(join(dir, 'three'));
  for (const n of ['FIRST', 'SECOND', 'THIRD'])
    await writeFile(join(dir, `three/${n}.TXT`), `the ${n} file\n`);
  pack(['--dos', '-C', 'three', 'THREE.EXE'], dir);
  const three = Buffer.from(await readFile(join(dir, 'THREE.EXE')));
  three[three.indexOf('SECOND.TXT')] = 'X'.charCodeAt(0);
  await writeFile(join(dir, 'HURT.EXE'), three);

  // Mixed: text that compresses, bytes that do not, a folder of its own, an
  // empty folder, and a comment in DOS characters.
  const m = join(dir, 'mixed');
  await mkdir(join(m, 'DATA/EMPTY'), { recursive: true });
  let lines = '';
  for (let i = 0; i < 3000; i++)
    lines += `line ${i}: the quick brown fox jumps over the lazy dog\n`;
  await writeFile(join(m, 'LOG.TXT'), lines);
  const noise = Buffer.alloc(40000);
  let x = 12345;
  for (let i = 0; i < noise.length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    noise[i] = x >>> 24;
  }
  await writeFile(join(m, 'DATA/NOISE.BIN'), noise);
  await writeFile(join(m, 'DATA/ZERO.DAT'), Buffer.alloc(5000));
  await writeFile(join(m, 'EMPTY.TXT'), '');
  await writeFile(join(dir, 'comment.txt'), Buffer.from([0x43, 0x61, 0x66, 0x82, 0x20, 0xB0, 0xB1, 0xB2, 0x20, 0xC9, 0xCD, 0xBB, 0x0A, 0x32, 0x6E, 0x64, 0x0A]));
  pack(['--dos', '--text', '--dirs', '--comment-file=comment.txt', '-C', 'mixed', 'MIXED.EXE'], dir);

  await writeFile(join(dir, 'notes.txt'), 'not an installer\n');
  await writeFile(join(dir, 'EMPTY.EXE'), '');
  // A name a command line could take for an option.
  await writeFile(join(dir, '-y.EXE'), setup);
  await writeFile(join(dir, 'ACCENT.EXE'), withDosLetter(setup));
  return ['SETUP.EXE', 'LOCKED.EXE', 'CUT.EXE', 'HURT.EXE', 'MIXED.EXE', 'notes.txt', 'EMPTY.EXE', '-y.EXE', 'ACCENT.EXE'];
}

// The installer with a DOS letter in a name, README.TXT made R\x82ADME.TXT
// ("RéADME.TXT"), which qezpack does not store: its header's name byte
// changed and the header's CRC-32 made anew (a header is 60 EA, its size in
// two bytes, the header, then its CRC-32).
function withDosLetter(installer) {
  const data = Buffer.from(installer);
  const at = data.indexOf('README.TXT', data.indexOf('DOCS\\GUIDE.TXT'));
  let off = at;
  while (!(data[off] === 0x60 && data[off + 1] === 0xEA))
    off--;
  const size = data.readUInt16LE(off + 2);
  data[at + 1] = 0x82;
  data.writeUInt32LE(crc32(data.subarray(off + 4, off + 4 + size)), off + 4 + size);
  return data;
}

// An installer large enough that its listing takes a while: stored, so
// that qezpack makes it fast.
export async function big(dir) {
  const b = join(dir, 'big');
  await mkdir(b, { recursive: true });
  const block = Buffer.alloc(1 << 20);
  for (let i = 0; i < block.length; i++)
    block[i] = (i * 7919) >>> 5;
  for (let n = 0; n < 96; n++)
    await writeFile(join(b, `PART${String(n).padStart(2, '0')}.BIN`), block);
  pack(['--dos', '--method=0', '-C', 'big', 'BIG.EXE'], dir);
  await rm(b, { recursive: true });
  return join(dir, 'BIG.EXE');
}
