// The page's worker: runs qezx and qezpack (WebAssembly) one command at a
// time, off the page's thread, and builds the .zip files.
//
// Messages in: { id, op, ...arguments }; out: { id, progress } while it
// works, then { id, result } or { id, error }.
import * as qez from '../qez-run.js';
import { zipSync } from './fflate.js';
import { hexBytes } from './cp437.js';

const decoder = new TextDecoder();
const text = (bytes) => decoder.decode(bytes);

let sfxModule;  // QEZSFX.EXE, fetched once
async function dosModule() {
  if (!sfxModule) {
    const response = await fetch(new URL('../QEZSFX.EXE', import.meta.url));
    if (!response.ok)
      throw new Error(`QEZSFX.EXE: ${response.status} ${response.statusText}`);
    sfxModule = new Uint8Array(await response.arrayBuffer());
  }
  return sfxModule;
}

// Each installer sits in /in under its own name, which qezx's lines then
// carry as they do natively.
function inFile(name, bytes) {
  return { ['/in/' + name]: bytes };
}

// A name that begins with "-" is not taken for an option: qezx's own
// options end at "--", and the installer's command line after the file
// gets the name as "./-NAME", as a shell user would write it.
const plainName = (name) => (name.startsWith('-') ? './' + name : name);

function passwordArgs(password) {
  return password ? ['--password=' + password] : [];
}

// Every file below dir, as [path relative to dir, bytes].
function walk(FS, dir, prefix = '', found = []) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..')
      continue;
    const full = dir + '/' + name;
    const { mode } = FS.stat(full);
    if (FS.isDir(mode))
      walk(FS, full, prefix + name + '/', found);
    else
      found.push([prefix + name, FS.readFile(full)]);
  }
  return found;
}

function withCrLf(bytes) {
  let lf = 0;
  for (const b of bytes)
    if (b === 10)
      lf++;
  const out = new Uint8Array(bytes.length + lf);
  let at = 0;
  for (const b of bytes) {
    if (b === 10)
      out[at++] = 13;
    out[at++] = b;
  }
  return out;
}

// A date for the zip's entry (DOS dates begin in 1980).
function zipDate(entry) {
  const iso = entry && entry.date_time && entry.date_time.iso;
  const d = iso ? new Date(iso) : null;
  return d && !isNaN(d) && d.getFullYear() >= 1980 && d.getFullYear() <= 2099 ? d : new Date(1980, 0, 1);
}

const ops = {
  // One installer: its verdict line, its entries and its own listing.
  async open({ name, bytes }, progress) {
    const files = inFile(name, bytes);
    const options = { cwd: '/in' };
    progress(0, 3, 'testing');
    const test = await qez.runTool(['qezx', '--test', '--', name], files, options);
    progress(1, 3, 'listing');
    const json = await qez.runTool(['qezx', '--json', '--', name], files, options);
    progress(2, 3, 'listing');
    const listing = await qez.runTool(['qezx', plainName(name), '-v'], files, options);
    let info = null;
    try {
      info = JSON.parse(text(json.stdout));
    } catch (e) {
      info = null;
    }
    return {
      verdict: text(test.stdout).replace(/\n$/, ''),
      testExit: test.exit,
      testErr: test.stderr,
      json: text(json.stdout),
      info,
      listing: listing.stdout,
      listingErr: listing.stderr,
    };
  },

  async test({ name, bytes, password }) {
    const r = await qez.runTool(['qezx', '--test', ...passwordArgs(password), '--', name], inFile(name, bytes), { cwd: '/in' });
    return { verdict: text(r.stdout).replace(/\n$/, ''), exit: r.exit, stderr: r.stderr };
  },

  // The entries extracted as qezx --extract writes them (or, salvaging, as
  // qezx --salvage does), in a .zip or, for one file, as it is.
  async extract({ name, bytes, password, salvage, paths, crlf, entries, single }, progress) {
    progress(0, 3, salvage ? 'salvaging' : 'extracting');
    const argv = salvage
      ? ['qezx', '--salvage', ...passwordArgs(password), plainName(name), '-x', '-y', '/out/']
      : ['qezx', ...passwordArgs(password), '--extract=/out', '--', name];
    const r = await qez.runTool(argv, inFile(name, bytes), { cwd: '/in', folders: ['/out'] });
    progress(1, 3, 'collecting');
    let found = walk(r.fs, '/out');
    if (!salvage) {
      // --extract puts each installer into a folder of its name.
      found = found.map(([p, b]) => [p.replace(/^[^/]*\//, ''), b]);
    }
    const byFsName = new Map();
    for (const e of entries || []) {
      if (e.directory)
        continue;
      // qezx writes a name's code page 437 characters in UTF-8, as the
      // JSON's path gives them; a part that was UTF-8 of a character the
      // code page lacks stays as its bytes.
      byFsName.set(e.path.replace(/\\/g, '/'), e);
      byFsName.set(decoder.decode(hexBytes(e.path_hex)).replace(/\\/g, '/'), e);
    }
    const wanted = paths ? new Set(paths) : null;
    const out = [];
    for (const [fsName, data] of found) {
      const entry = byFsName.get(fsName);
      if (wanted && !(entry && wanted.has(entry.path)))
        continue;
      const zipName = entry ? entry.path.replace(/\\/g, '/') : fsName;
      out.push({ name: zipName, data: crlf && entry && entry.text ? withCrLf(data) : data, entry });
    }
    progress(2, 3, 'zipping');
    const log = text(r.stdout) + r.stderr;
    const stderr = r.stderr;
    if (single && out.length === 1) {
      const file = out[0];
      return { exit: r.exit, log, stderr, file: { name: file.name.replace(/.*\//, ''), data: file.data }, count: 1 };
    }
    const tree = {};
    for (const f of out)
      tree[f.name] = [f.data, { mtime: zipDate(f.entry) }];
    const zip = zipSync(tree, { level: 6 });
    return { exit: r.exit, log, stderr, zip, count: out.length, names: out.map((f) => f.name) };
  },

  // qezpack --dos over the files given, as the native tool makes it.
  async pack({ files, args, outName, epoch, dryRun }, progress) {
    progress(0, 2, dryRun ? 'checking' : 'packing');
    const input = { '/QEZSFX.EXE': await dosModule() };
    const mtimes = {};
    for (const f of files) {
      input['/in/' + f.path] = f.data;
      mtimes['/in/' + f.path] = f.mtime;
    }
    // Run in /out with the bare name, so that its lines name the file as
    // the person gave it.
    const argv = ['qezpack', '--dos', ...args, ...(dryRun ? ['--dry-run'] : []), '-C', '/in', outName];
    const options = { folders: ['/in', '/out'], mtimes, cwd: '/out' };
    if (epoch !== undefined && epoch !== null && epoch !== '')
      options.env = { SOURCE_DATE_EPOCH: String(epoch) };
    const r = await qez.runTool(argv, input, options);
    progress(1, 2, 'reading');
    let output = null;
    if (!dryRun && r.exit === 0) {
      try {
        output = r.fs.readFile('/out/' + outName);
      } catch (e) {
        output = null;
      }
    }
    return { exit: r.exit, stdout: text(r.stdout), stderr: r.stderr, output };
  },

  async warm() {
    // Compiles the program ahead of the first command, where the runner can.
    if (qez.preload)
      await qez.preload();
    return true;
  },
};

self.onmessage = async (event) => {
  const { id, op } = event.data;
  const progress = (done, total, what) => self.postMessage({ id, progress: { done, total, what } });
  try {
    if (!ops[op])
      throw new Error('unknown request ' + op);
    const result = await ops[op](event.data, progress);
    const transfer = [];
    for (const v of [result.zip, result.output, result.file && result.file.data])
      if (v && v.buffer && v.byteOffset === 0 && v.byteLength === v.buffer.byteLength)
        transfer.push(v.buffer);
    self.postMessage({ id, result }, transfer);
  } catch (e) {
    const memory = e instanceof RangeError || /memory|Cannot enlarge|OOM/i.test(String(e && e.message));
    self.postMessage({ id, error: memory ? 'too large for the memory this page allows' : String((e && e.message) || e) });
  }
};
