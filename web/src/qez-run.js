// Runs qezx or qezpack, compiled to WebAssembly (qez.js and qez.wasm, built
// by scripts/web.sh), in a fresh instance for one command, as a shell runs
// the native tool:
//
//   import { runTool } from './qez-run.js';
//   const r = await runTool(['qezx', '--test', '/in/SETUP.EXE'],
//                           { '/in/SETUP.EXE': bytes });
//   // r.exit: the exit code; r.stdout: standard output, byte for byte
//   // (a Uint8Array: code page 437 texts arrive as they were written);
//   // r.stderr: standard error as text; r.fs: the instance's file system,
//   // to read what the tool wrote (r.fs.readFile('/out/A.TXT'), readdir,
//   // stat).
//
// argv is the command line with the tool's name first ("qezx" or
// "qezpack"); the same command lines as native give the same outputs:
//   qezx --test F | qezx --json F | qezx F -v | qezx --extract=/out F
//   qezx --salvage F -x -y /out/
//   qezpack --dos [options] -C /in /out/SETUP.EXE
// files: { path: Uint8Array }, written before the run (folders are made
// as needed; relative paths are below the current folder, "/").
// options (all optional):
//   folders     [path]: folders to make before the run (e.g. '/out' for an
//               output folder that qezpack expects to exist).
//   stdin       Uint8Array or string: what standard input holds (answers to
//               questions, e.g. "y\r\n"); empty by default, so a question
//               reads end of input.
//   env         { NAME: value }: the environment (e.g. SOURCE_DATE_EPOCH
//               for qezpack's dates). Local times are the JavaScript
//               engine's time zone (the browser's; under node, its TZ).
//   mtimes      { path: seconds since 1970 }: modification times of files,
//               set after they are written (qezpack dates entries by them).
//   cwd         the current folder of the run ("/" by default).
//   wasmBinary  the bytes of qez.wasm, when the caller has them already;
//               else qez.wasm is fetched beside qez.js (read from disk
//               under node). It is compiled once: preload() does that
//               ahead of the first command.
//   moduleUrl   where qez.js is, when not beside this file.
//
// qezpack --dos takes the DOS module from beside qezpack; the page's
// qezpack has no file of its own and looks in its current folder: pass the
// served QEZSFX.EXE as '/QEZSFX.EXE' (with cwd, in that folder), or name any
// path with --sfx=PATH.

// The program is compiled once (the first call, or preload()) and each
// command gets an instance of its own.
let loaded;  // a promise of { createQez, wasmModule }

async function load(options) {
  const url = options.moduleUrl || new URL('./qez.js', import.meta.url).href;
  const { default: createQez } = await import(url);
  let bytes = options.wasmBinary;
  if (!bytes) {
    const wasmUrl = new URL('qez.wasm', url);
    if (typeof process === 'object' && process.versions && process.versions.node && wasmUrl.protocol === 'file:') {
      const { readFile } = await import('node:fs/promises');
      bytes = await readFile(wasmUrl);
    } else {
      const response = await fetch(wasmUrl);
      if (!response.ok)
        throw new Error(`${wasmUrl}: ${response.status} ${response.statusText}`);
      bytes = new Uint8Array(await response.arrayBuffer());
    }
  }
  return { createQez, wasmModule: await WebAssembly.compile(bytes) };
}

// Loads and compiles the program ahead of the first command (options as
// runTool's: moduleUrl, wasmBinary).
export function preload(options = {}) {
  if (options.moduleUrl || options.wasmBinary)
    return load(options);
  if (!loaded)
    loaded = load(options).catch((e) => { loaded = undefined; throw e; });
  return loaded;
}

function bytesOf(data) {
  if (data === undefined || data === null)
    return new Uint8Array(0);
  if (typeof data === 'string')
    return new TextEncoder().encode(data);
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

function makeFolders(FS, path) {
  const parts = path.split('/').filter(Boolean);
  let at = path.startsWith('/') ? '' : '.';
  for (const part of parts.slice(0, -1)) {
    at += '/' + part;
    try { FS.mkdir(at); } catch (e) { /* already there */ }
  }
}

export async function runTool(argv, files = {}, options = {}) {
  const { createQez, wasmModule } = await preload(options);
  const input = bytesOf(options.stdin);
  let inputAt = 0;
  let out = new Uint8Array(1 << 16), outLength = 0;
  const errBytes = [];
  const decoder = new TextDecoder();
  const putOut = (b) => {
    if (outLength === out.length) {
      const grown = new Uint8Array(out.length * 2);
      grown.set(out);
      out = grown;
    }
    out[outLength++] = b;
  };
  const Module = await createQez({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
    thisProgram: argv[0],
    noInitialRun: true,
    print: () => {},
    printErr: () => {},
    preRun: [(M) => {
      M.FS.init(
        () => (inputAt < input.length ? input[inputAt++] : null),
        (b) => { if (b !== null) putOut(b & 0xFF); },
        (b) => { if (b !== null) errBytes.push(b & 0xFF); });
      if (options.env)
        Object.assign(M.ENV || {}, options.env);
    }],
  });
  const FS = Module.FS;
  for (const folder of options.folders || []) {
    makeFolders(FS, folder + '/');
    try { FS.mkdir(folder); } catch (e) { /* already there */ }
  }
  for (const [path, data] of Object.entries(files)) {
    makeFolders(FS, path);
    FS.writeFile(path, bytesOf(data));
  }
  for (const [path, seconds] of Object.entries(options.mtimes || {}))
    FS.utime(path, seconds * 1000, seconds * 1000);
  if (options.cwd)
    FS.chdir(options.cwd);
  let exit;
  try {
    exit = Module.callMain(argv.slice(1));
  } catch (e) {
    if (e && typeof e.status === 'number')
      exit = e.status;
    else
      throw e;
  }
  return {
    exit,
    stdout: out.slice(0, outLength),
    stderr: decoder.decode(new Uint8Array(errBytes)),
    fs: FS,
  };
}
