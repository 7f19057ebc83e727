// qezx and qezpack built for the page (qez.js, qez.wasm, run through
// qez-run.js) against the native tools: the same command lines over the
// same files give the same exit codes, the same standard output byte for
// byte, the same standard error, and the same files written.
//
// QEZ_SITE names the page's folder (scripts/web.sh), QEZ_BUILD the host
// build with qezx, qezpack and QEZSFX.EXE. Run with TZ=UTC (both sides then
// date files alike): scripts/test.d/wasm.sh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const build = process.env.QEZ_BUILD;
const site = process.env.QEZ_SITE;
if (!build || !site)
  throw new Error('QEZ_BUILD and QEZ_SITE must name the host build and the page folder');
const { runTool } = await import(pathToFileURL(path.join(site, 'qez-run.js')).href);

const QEZX = path.join(build, 'tools/qezx/qezx');
const QEZPACK = path.join(build, 'tools/qezpack');
const MODULE = fs.readFileSync(path.join(build, 'QEZSFX.EXE'));
const WHEN = 1714979290;  // 2024-05-06 07:08:10 UTC
const ENV = { SOURCE_DATE_EPOCH: String(WHEN) };

let work;        // the native side's folder
const made = {}; // fixture name -> bytes

// A small generator, so that the inputs are the same on every run.
function bytes(n, seed, alphabet = 256) {
  const b = Buffer.alloc(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    b[i] = (x >>> 16) % alphabet;
  }
  return b;
}

function lines(n) {
  let s = '';
  for (let i = 0; i < n; i++)
    s += `line ${i}: the quick brown fox ${i % 7 ? 'jumps' : 'naps'} over ${i * 37 % 1000} dogs\n`;
  return Buffer.from(s);
}

// relative path -> bytes, written below dir with every mtime at WHEN.
function writeTree(dir, tree) {
  for (const [name, data] of Object.entries(tree)) {
    const p = path.join(dir, name);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, data);
  }
  const stamp = (p) => {
    for (const e of fs.readdirSync(p, { withFileTypes: true }))
      if (e.isDirectory())
        stamp(path.join(p, e.name));
    for (const e of fs.readdirSync(p))
      fs.utimesSync(path.join(p, e), WHEN, WHEN);
  };
  stamp(dir);
}

// Every file and folder below dir: relative path -> {data, readOnly,
// mtime}. Of a mode only the DOS attribute counts: read-only, or not (the
// in-memory file system applies no mask to the folders that qezx makes).
function readTree(dir) {
  const out = {};
  const walk = (p, rel) => {
    for (const e of fs.readdirSync(p).sort()) {
      const full = path.join(p, e), r = rel ? `${rel}/${e}` : e;
      const st = fs.lstatSync(full);
      if (st.isDirectory()) {
        out[r + '/'] = { readOnly: (st.mode & 0o222) === 0 };
        walk(full, r);
      } else {
        out[r] = { data: Buffer.from(fs.readFileSync(full)), readOnly: (st.mode & 0o222) === 0, mtime: Math.floor(st.mtimeMs / 1000) };
      }
    }
  };
  if (fs.existsSync(dir))
    walk(dir, '');
  return out;
}

// The same below a folder of the page's file system.
function readWasmTree(FS, dir) {
  const out = {};
  const walk = (p, rel) => {
    for (const e of FS.readdir(p).filter((e) => e !== '.' && e !== '..').sort()) {
      const full = `${p}/${e}`, r = rel ? `${rel}/${e}` : e;
      const st = FS.lstat(full);
      if (FS.isDir(st.mode)) {
        out[r + '/'] = { readOnly: (st.mode & 0o222) === 0 };
        walk(full, r);
      } else {
        out[r] = { data: Buffer.from(FS.readFile(full)), readOnly: (st.mode & 0o222) === 0, mtime: Math.floor(st.mtime.getTime() / 1000) };
      }
    }
  };
  if (FS.analyzePath(dir).exists)
    walk(dir, '');
  return out;
}

function native(tool, args, cwd, env = {}) {
  const r = spawnSync(tool, args, { cwd, env: { ...process.env, ...env }, input: '', maxBuffer: 1 << 28 });
  return { exit: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

// Runs the tool in the page's build with cwd /work holding files, as the
// native one runs in work.
async function wasm(argv, files, options = {}) {
  const placed = {};
  for (const [name, data] of Object.entries(files))
    placed[`/work/${name}`] = data;
  const mtimes = {};
  for (const name of Object.keys(placed))
    mtimes[name] = WHEN;
  const r = await runTool(argv, placed, { cwd: '/work', mtimes, folders: ['/work'], ...options });
  return { ...r, stdout: Buffer.from(r.stdout) };
}

function same(web, nat, what) {
  assert.equal(web.stderr, nat.stderr, `${what}: standard error`);
  assert.equal(web.stdout.toString('latin1'), nat.stdout.toString('latin1'), `${what}: standard output`);
  assert.equal(web.exit, nat.exit, `${what}: exit code`);
}

const SOURCES = {
  'README.TXT': Buffer.from('Read me first.\r\nThen install.\r\n'),
  'NOTES.TXT': Buffer.from('plain 7-bit text\nwith LF line ends\n'),
  'BIN/DATA.BIN': Buffer.concat([bytes(40000, 7, 16), bytes(30000, 9)]),
  'BIN/EMPTY.DAT': Buffer.alloc(0),
  'DOCS/LONG.TXT': lines(6000),
};
// A comment with code page 437 letters and box drawing.
const COMMENT = Buffer.from([0xC9, 0xCD, 0xCD, 0xBB, 0x0D, 0x0A, 0xBA, 0x43, 0x61, 0x66, 0x82, 0xBA, 0x0D, 0x0A,
                             0xC8, 0xCD, 0xCD, 0xBC]);

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qez-wasm-'));
  writeTree(path.join(work, 'src'), SOURCES);
  fs.writeFileSync(path.join(work, 'comment.txt'), COMMENT);
  const pack = (args, out) => {
    const r = native(QEZPACK, [...args, out], work, ENV);
    assert.equal(r.exit, 0, `qezpack ${args.join(' ')}: ${r.stderr}`);
    made[out] = fs.readFileSync(path.join(work, out));
  };
  fs.copyFileSync(path.join(build, 'QEZSFX.EXE'), path.join(work, 'QEZSFX.EXE'));
  pack(['--dos', '-q', '-C', 'src'], 'SETUP.EXE');
  pack(['--dos', '-q', '--password=secret', '-C', 'src'], 'LOCKED.EXE');
  pack(['--dos', '-q', '--text', '--comment-file=comment.txt', '--command-line=-ym', '-C', 'src'], 'TEXT.EXE');
  pack(['-q', '-C', 'src'], 'BARE.QEZ');
  // Damage in the middle of the largest compressed entry: the others stay
  // whole, and salvage finds them.
  const listing = JSON.parse(native(QEZX, ['--json', 'SETUP.EXE'], work).stdout.toString());
  const big = listing.entries.reduce((a, e) => (e.compressed_size > a.compressed_size ? e : a));
  const damaged = Buffer.from(made['SETUP.EXE']);
  for (let i = 0; i < 8; i++)
    damaged[big.data_offset + (big.compressed_size >> 1) + i] ^= 0x5A;
  made['DAMAGED.EXE'] = damaged;
  made['NOTQEZ.BIN'] = bytes(3000, 3);
  for (const name of ['DAMAGED.EXE', 'NOTQEZ.BIN'])
    fs.writeFileSync(path.join(work, name), made[name]);
});

after(() => {
  if (work)
    fs.rmSync(work, { recursive: true, force: true });
});

// Each case: the command line after the tool's name (the fixtures it
// names are put beside it), and files that stand below out/ before the run.
// Extractions write below out/, compared file by file.
const OLD = {
  'out/readme.txt': Buffer.from('an old file under another case\r\n'),
  'out/bin/data.bin': Buffer.from('old data'),
  'out/DOCS/LONG.TXT': Buffer.from('the old long text'),
};
const QEZX_CASES = [
  [['--test', 'SETUP.EXE', 'LOCKED.EXE', 'TEXT.EXE', 'BARE.QEZ', 'DAMAGED.EXE', 'NOTQEZ.BIN']],
  [['--test', '--password=secret', 'LOCKED.EXE']],
  [['--test', '--password=wrong', 'LOCKED.EXE']],
  [['--json', 'SETUP.EXE', 'TEXT.EXE', 'DAMAGED.EXE', 'NOTQEZ.BIN']],
  [['--list', 'TEXT.EXE']],
  [['SETUP.EXE', '-v']],
  [['TEXT.EXE', '-v']],
  [['DAMAGED.EXE', '-t']],
  [['--extract=out', 'SETUP.EXE', 'TEXT.EXE']],
  [['--extract=out', '--password=secret', 'LOCKED.EXE']],
  [['--extract=out', 'DAMAGED.EXE']],
  [['--salvage', 'DAMAGED.EXE', '-x', '-y', 'out/']],
  [['--salvage', '--test', 'DAMAGED.EXE']],
  [['SETUP.EXE', '-x', 'out/']],  // asks, and reads the end of its input
  [['-p', 'TEXT.EXE', 'NOTES.TXT']],
  [['--help']],
  [['--version']],
  [['--bogus', 'SETUP.EXE']],
  [['MISSING.EXE', '-t']],
  // Existing names match ignoring case; a damaged entry over an old file.
  [['SETUP.EXE', '-x', '-o', '-y', 'out/'], OLD],
  [['SETUP.EXE', '-x', '-y', 'out/'], OLD],
  [['DAMAGED.EXE', '-x', '-o', '-y', 'out/'], OLD],
];

test('qezx in the page answers as the native qezx, byte for byte, and writes the same files', async (t) => {
  for (const [args, old = {}] of QEZX_CASES) {
    await t.test(args.join(' ') + (Object.keys(old).length ? ' (over old files)' : ''), async () => {
      const files = { ...old };
      for (const a of args)
        if (made[a])
          files[a] = made[a];
      fs.rmSync(path.join(work, 'out'), { recursive: true, force: true });
      writeTree(work, old);
      const nat = native(QEZX, args, work);
      const web = await wasm(['qezx', ...args], files);
      same(web, nat, `qezx ${args.join(' ')}`);
      assert.deepEqual(readWasmTree(web.fs, '/work/out'), readTree(path.join(work, 'out')), 'the files written');
    });
  }
});

test('a damaged installer is salvaged into the same files, and none under a damaged entry\'s name', async () => {
  fs.rmSync(path.join(work, 'out'), { recursive: true, force: true });
  const args = ['--salvage', 'DAMAGED.EXE', '-x', '-y', 'out/'];
  const nat = native(QEZX, args, work);
  const web = await wasm(['qezx', ...args], { 'DAMAGED.EXE': made['DAMAGED.EXE'] });
  const tree = readWasmTree(web.fs, '/work/out');
  assert.deepEqual(tree, readTree(path.join(work, 'out')));
  assert.ok(tree['README.TXT'], 'an entry before the damage is there');
  assert.equal(tree['DOCS/LONG.TXT'], undefined, 'the damaged entry is not');
  assert.notEqual(web.exit, 0);
});

// Each case: qezpack's options (OUTPUT last), and its environment: the
// archive's date from SOURCE_DATE_EPOCH, or (without) from the newest file.
const QEZPACK_CASES = [
  [['--dos', '-C', 'src', 'OUT.EXE']],
  [['--dos', '--text', '--level=3', '--comment-file=comment.txt', '--command-line=-ym', '-C', 'src', 'OUT.EXE']],
  [['--dos', '--password=secret', '--dirs', '--method=1', '-C', 'src', 'OUT.EXE']],
  [['--dos', '-v', '--level=1', '-C', 'src', 'OUT.EXE', 'README.TXT', 'BIN']],
  [['-C', 'src', 'OUT.QEZ']],
  [['--dos', '-C', 'src', 'OUT.EXE'], { SOURCE_DATE_EPOCH: '1000000000' }],
  [['--dos', '-C', 'src', 'OUT.EXE'], {}],
];

test('qezpack in the page writes the installer the native qezpack writes, byte for byte', async (t) => {
  for (const [args, env = ENV] of QEZPACK_CASES) {
    await t.test(`${args.join(' ')} ${JSON.stringify(env)}`, async () => {
      const out = args.includes('OUT.QEZ') ? 'OUT.QEZ' : 'OUT.EXE';
      fs.rmSync(path.join(work, out), { force: true });
      const nativeEnv = { ...env };
      if (!env.SOURCE_DATE_EPOCH)
        nativeEnv.SOURCE_DATE_EPOCH = '';  // none, not the caller's
      const nat = native(QEZPACK, ['-q', ...args], work, nativeEnv);
      assert.equal(nat.exit, 0, nat.stderr);
      const files = { 'QEZSFX.EXE': MODULE, 'comment.txt': COMMENT };
      for (const [name, data] of Object.entries(SOURCES))
        files[`src/${name}`] = data;
      const web = await wasm(['qezpack', '-q', ...args], files, { env });
      assert.equal(web.stderr, nat.stderr);
      assert.equal(web.exit, 0);
      const written = Buffer.from(web.fs.readFile(`/work/${out}`));
      assert.ok(written.equals(fs.readFileSync(path.join(work, out))), 'the same bytes');
      assert.equal(web.fs.stat(`/work/${out}`).mode & 0o777, fs.statSync(path.join(work, out)).mode & 0o777, 'the same mode');
    });
  }
});

test('qezpack in the page refuses what the native one refuses, with its message, and leaves nothing', async (t) => {
  const cases = [
    // Two names that DOS takes for one.
    [{ 'clash/A.TXT': Buffer.from('a'), 'clash/a.txt': Buffer.from('b') }, ['--dos', '-C', 'clash', 'OUT.EXE']],
    // A built-in command line longer than the module takes.
    [{ 'one/A.TXT': Buffer.from('a') }, ['--dos', `--command-line=${'-y '.repeat(40)}`, '-C', 'one', 'OUT.EXE']],
    // Nothing to pack.
    [{ 'none/.keep': Buffer.alloc(0) }, ['--dos', '--exclude=.keep', '-C', 'none', 'OUT.EXE']],
    // A usage error: two modules.
    [{ 'one/A.TXT': Buffer.from('a') }, ['--dos', '--host', '-C', 'one', 'OUT.EXE']],
  ];
  for (const [tree, args] of cases) {
    await t.test(args.join(' '), async () => {
      writeTree(work, tree);
      fs.rmSync(path.join(work, 'OUT.EXE'), { force: true });
      const nat = native(QEZPACK, args, work, ENV);
      assert.notEqual(nat.exit, 0, 'the native qezpack refuses');
      const web = await wasm(['qezpack', ...args], { 'QEZSFX.EXE': MODULE, ...tree }, { env: ENV });
      same(web, nat, `qezpack ${args.join(' ')}`);
      assert.equal(web.fs.analyzePath('/work/OUT.EXE').exists, false);
      assert.deepEqual(web.fs.readdir('/work').filter((n) => n.startsWith('.')), ['.', '..'], 'no temporary file left');
    });
  }
});
