// The page: opens installers, shows what is inside, tests and extracts
// them, makes new ones, and runs them in DOS on request. All the work runs
// in the worker (worker.js); this module keeps the page.
import { fromCp437, hexBytes } from './cp437.js';

const $ = (id) => document.getElementById(id);
// The largest file the page takes: the worker holds it, and what it
// extracts, in its memory.
const MAX_BYTES = 512 * 1024 * 1024;

// ---- the worker, with progress and cancel --------------------------------

let worker = null;
let nextId = 1;
const pending = new Map();

function startWorker() {
  worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = (event) => {
    const { id, progress, result, error } = event.data;
    const job = pending.get(id);
    if (!job)
      return;
    if (progress) {
      showProgress(job.label, progress);
      return;
    }
    pending.delete(id);
    if (error !== undefined)
      job.reject(new Error(error));
    else
      job.resolve(result);
    if (pending.size === 0)
      $('busy').hidden = true;
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const job of pending.values())
      job.reject(new Error(event.message || 'the worker failed'));
    pending.clear();
    $('busy').hidden = true;
    worker.terminate();
    worker = null;
  };
  worker.postMessage({ id: 0, op: 'warm' });
}

function showProgress(label, progress) {
  const busy = $('busy');
  busy.hidden = false;
  $('busy-what').textContent = progress && progress.what ? `${label}: ${progress.what}` : label;
  const bar = $('busy-bar');
  if (progress && progress.total) {
    bar.max = progress.total;
    bar.value = progress.done;
  } else {
    bar.removeAttribute('value');
  }
}

class Cancelled extends Error {}

function call(op, args, label, transfer = []) {
  if (!worker)
    startWorker();
  const id = nextId++;
  showProgress(label, null);
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, label });
    worker.postMessage({ id, op, ...args }, transfer);
  });
}

// Cancel (the button, or Escape) ends the worker, whatever it is doing;
// the next request starts a fresh one.
function cancel() {
  if (pending.size === 0)
    return;
  worker.terminate();
  worker = null;
  for (const job of pending.values())
    job.reject(new Cancelled('cancelled'));
  pending.clear();
  $('busy').hidden = true;
}
$('cancel-btn').addEventListener('click', cancel);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && !$('busy').hidden)
    cancel();
});

// ---- downloads ------------------------------------------------------------

// Offers bytes as a file: a link that stays on the page (to save it again)
// and a click on it now.
function offer(where, name, bytes, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.className = 'download';
  a.textContent = `Save ${name} (${bytes.length.toLocaleString('en')} bytes)`;
  where.replaceChildren(a);
  a.click();
  return a;
}

function say(where, message, bad = false) {
  where.textContent = message;
  where.classList.toggle('error', bad);
}

async function readFile(file) {
  return new Uint8Array(await file.arrayBuffer());
}

// ---- open -----------------------------------------------------------------

const archives = [];  // { name, bytes, info, verdict, listing, li }
let current = null;

function verdictClass(info, exit) {
  if (exit === 0)
    return 'ok';
  if (info && info.status === 'ok')
    return 'locked';
  return 'bad';
}

async function openFiles(fileList) {
  for (const file of fileList) {
    const li = document.createElement('li');
    $('verdicts').append(li);
    if (file.size > MAX_BYTES) {
      li.className = 'bad';
      li.textContent = `${file.name}: too large for the memory this page allows (at most ${MAX_BYTES / 1048576} MB)`;
      continue;
    }
    li.textContent = `${file.name}: …`;
    let bytes;
    try {
      bytes = await readFile(file);
    } catch (e) {
      li.className = 'bad';
      li.textContent = `${file.name}: cannot be read (${e.message})`;
      continue;
    }
    let r;
    try {
      r = await call('open', { name: file.name, bytes }, `Opening ${file.name}`);
    } catch (e) {
      li.className = 'bad';
      li.textContent = e instanceof Cancelled ? `${file.name}: cancelled` : `${file.name}: ${e.message}`;
      continue;
    }
    li.className = verdictClass(r.info, r.testExit);
    const line = document.createElement('span');
    line.className = 'verdict';
    line.textContent = r.verdict || `${file.name}: ${r.testErr.trim()}`;
    li.replaceChildren(line);
    const a = { name: file.name, bytes, info: r.info, json: r.json, verdict: r.verdict, listing: r.listing, li };
    if (r.info && r.info.entries && r.info.entries.length + (r.info.archive ? 1 : 0) > 0 && r.info.status !== 'no archive') {
      const look = document.createElement('button');
      look.textContent = 'Look inside';
      look.addEventListener('click', () => show(a));
      li.append(look);
      archives.push(a);
      addPick(a);
      show(a);
    }
  }
}

$('open-files').addEventListener('change', async (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  await openFiles(files);
});

function dropZone(zone, onDrop) {
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    onDrop(event.dataTransfer);
  });
}
dropZone($('drop'), (dt) => openFiles([...dt.files]));

// ---- look inside ------------------------------------------------------------

function addPick(a) {
  const option = document.createElement('option');
  option.value = String(archives.length - 1);
  option.textContent = a.name;
  $('archive-pick').append(option);
}

$('archive-pick').addEventListener('change', (event) => show(archives[Number(event.target.value)]));

const sortState = { key: null, down: false };

function ratioOf(e) {
  return e.size ? e.compressed_size / e.size : 0;
}

function sortValue(e, key) {
  switch (key) {
    case 'ratio': return ratioOf(e);
    case 'date': return e.date_time ? e.date_time.iso || '' : '';
    case 'attributes': return e.attributes ? e.attributes.text : '';
    case 'path': return e.path;
    default: return e[key];
  }
}

function fmtDate(e) {
  return e.date_time && e.date_time.iso ? e.date_time.iso.replace('T', ' ') : '';
}

function show(a) {
  current = a;
  const info = a.info;
  $('inside').hidden = false;
  $('inside-name').textContent = a.name;
  $('archive-pick').value = String(archives.indexOf(a));
  const facts = $('archive-facts');
  facts.replaceChildren();
  const fact = (k, v) => {
    const dt = document.createElement('dt');
    dt.textContent = k;
    const dd = document.createElement('dd');
    dd.textContent = v;
    facts.append(dt, dd);
  };
  fact('Kind', info.kind || '');
  if (info.archive) {
    fact('Archive name', info.archive.name);
    fact('Archive date', info.archive.date_time ? info.archive.date_time.iso.replace('T', ' ') : '');
    fact('Archive at offset', String(info.archive.offset));
  }
  fact('Entries', String(info.entries.length));
  fact('Verdict', a.verdict);
  const comment = info.archive && info.archive.comment_hex ? fromCp437(hexBytes(info.archive.comment_hex)) : '';
  $('comment-box').hidden = !comment;
  $('comment').textContent = comment;
  const builtIn = info.archive && info.archive.built_in;
  $('built-in').hidden = !builtIn;
  $('built-in').textContent = builtIn
    ? `Built-in command line: ${builtIn} (the installer takes it when run without arguments; this page does not apply it)`
    : '';
  $('listing').textContent = fromCp437(a.listing);
  const damaged = info.status === 'damaged';
  $('salvage-btn').hidden = !damaged;
  $('extract-log').hidden = true;
  say($('extract-result'), '');
  $('dos-btn').disabled = false;
  dosTarget = { name: a.name, bytes: a.bytes };
  $('dos-target').textContent = a.name;
  renderEntries();
}

function renderEntries() {
  const entries = [...current.info.entries];
  if (sortState.key) {
    entries.sort((x, y) => {
      const a = sortValue(x, sortState.key), b = sortValue(y, sortState.key);
      const c = a < b ? -1 : a > b ? 1 : 0;
      return sortState.down ? -c : c;
    });
  }
  for (const th of document.querySelectorAll('#entries th')) {
    const b = th.querySelector('button');
    if (b)
      th.setAttribute('aria-sort', b.dataset.key === sortState.key ? (sortState.down ? 'descending' : 'ascending') : 'none');
  }
  const body = document.querySelector('#entries tbody');
  body.replaceChildren();
  for (const e of entries) {
    const tr = document.createElement('tr');
    tr.dataset.path = e.path;
    const cell = (value, num = false) => {
      const td = document.createElement('td');
      td.textContent = value;
      if (num)
        td.className = 'num';
      tr.append(td);
      return td;
    };
    const pick = document.createElement('input');
    pick.type = 'checkbox';
    pick.className = 'pick';
    pick.setAttribute('aria-label', `Select ${e.path}`);
    cell('').append(pick);
    const name = cell('');
    if (e.directory) {
      name.textContent = e.path;
    } else {
      const b = document.createElement('button');
      b.className = 'link';
      b.textContent = e.path;
      b.title = `Download ${e.path}`;
      b.addEventListener('click', () => extract({ paths: [e.path], single: true }));
      name.append(b);
    }
    cell(e.size.toLocaleString('en'), true);
    cell(e.compressed_size.toLocaleString('en'), true);
    cell(ratioOf(e).toFixed(3), true);
    cell(fmtDate(e));
    cell(e.crc32);
    cell(e.attributes ? e.attributes.text : '');
    cell(e.text ? 'text' : 'binary');
    cell(e.scrambled ? 'yes' : 'no');
    body.append(tr);
  }
  $('select-all').checked = false;
}

for (const b of document.querySelectorAll('#entries th button')) {
  b.addEventListener('click', () => {
    if (sortState.key === b.dataset.key)
      sortState.down = !sortState.down;
    else
      Object.assign(sortState, { key: b.dataset.key, down: false });
    renderEntries();
  });
}

$('select-all').addEventListener('change', (event) => {
  for (const c of document.querySelectorAll('#entries tbody .pick'))
    c.checked = event.target.checked;
});

// ---- test and extract -----------------------------------------------------------

$('test-btn').addEventListener('click', async () => {
  if (!current)
    return;
  try {
    const r = await call('test', { name: current.name, bytes: current.bytes, password: $('password').value }, `Testing ${current.name}`);
    say($('extract-result'), r.verdict || r.stderr.trim(), r.exit !== 0);
    current.verdict = r.verdict;
    current.li.querySelector('.verdict').textContent = r.verdict;
    current.li.className = verdictClass(current.info, r.exit);
  } catch (e) {
    say($('extract-result'), e.message, true);
  }
});

function zipName(name) {
  return name.replace(/\.[^.]*$/, '') + '.zip';
}

async function extract({ paths = null, single = false, salvage = false } = {}) {
  if (!current)
    return;
  const result = $('extract-result');
  const log = $('extract-log');
  try {
    const r = await call('extract', {
      name: current.name,
      bytes: current.bytes,
      password: $('password').value,
      crlf: $('line-ends').value === 'crlf',
      entries: current.info.entries,
      paths,
      single,
      salvage,
    }, `${salvage ? 'Salvaging' : 'Extracting'} ${current.name}`);
    // A salvage shows the whole run (each skipped range among it); other
    // runs show what qezx said on standard error when it failed.
    log.hidden = !(salvage || r.exit !== 0);
    log.textContent = (salvage ? r.log : r.stderr || r.log).trimEnd();
    if (r.file) {
      offer(result, r.file.name, r.file.data);
    } else if (r.count === 0) {
      say(result, r.exit === 0 ? 'Nothing to extract.' : 'Nothing could be extracted: see the lines above.', true);
    } else {
      const a = offer(result, (salvage ? 'SALVAGED-' : '') + zipName(current.name), r.zip, 'application/zip');
      if (r.exit !== 0) {
        const note = document.createElement('span');
        note.className = 'error';
        note.textContent = ` (${r.count} file(s); some entries could not be extracted: see the lines above)`;
        a.after(note);
      }
    }
  } catch (e) {
    if (!(e instanceof Cancelled))
      say(result, e.message, true);
  }
}

$('zip-all-btn').addEventListener('click', () => extract());
$('zip-sel-btn').addEventListener('click', () => {
  const paths = [...document.querySelectorAll('#entries tbody tr')]
    .filter((tr) => tr.querySelector('.pick').checked)
    .map((tr) => tr.dataset.path);
  if (paths.length === 0) {
    say($('extract-result'), 'Select one or more entries first.', true);
    return;
  }
  extract({ paths });
});
$('salvage-btn').addEventListener('click', () => extract({ salvage: true }));

// ---- make -----------------------------------------------------------------------

let makeFiles = [];  // { path, file }

// Paths relative to the folder chosen or dropped: a folder's own name is
// not part of them, as with qezpack -C FOLDER.
function setMakeFiles(list) {
  const tops = new Set(list.map((f) => f.path.split('/')[0]));
  if (list.length && tops.size === 1 && list.every((f) => f.path.includes('/')) && list.fromFolder)
    list = list.map((f) => ({ ...f, path: f.path.slice(f.path.indexOf('/') + 1) }));
  makeFiles = list;
  say($('make-count'), `${list.length} file(s): ${list.slice(0, 8).map((f) => f.path).join(', ')}${list.length > 8 ? ', …' : ''}`);
  plan();
}

$('make-files').addEventListener('change', (event) => {
  setMakeFiles([...event.target.files].map((file) => ({ path: file.name, file })));
  event.target.value = '';
});
$('make-folder').addEventListener('change', (event) => {
  const list = [...event.target.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
  list.fromFolder = true;
  setMakeFiles(list);
  event.target.value = '';
});

// A dropped folder is walked through its entries.
async function droppedFiles(dt) {
  const items = [...dt.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
  if (items.length === 0)
    return [...dt.files].map((file) => ({ path: file.name, file }));
  const found = [];
  const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
  const readAll = (reader) => new Promise((resolve, reject) => {
    const all = [];
    const more = () => reader.readEntries((batch) => {
      if (batch.length === 0)
        resolve(all);
      else {
        all.push(...batch);
        more();
      }
    }, reject);
    more();
  });
  async function visit(entry, prefix) {
    if (entry.isFile)
      found.push({ path: prefix + entry.name, file: await fileOf(entry) });
    else if (entry.isDirectory)
      for (const child of await readAll(entry.createReader()))
        await visit(child, prefix + entry.name + '/');
  }
  for (const entry of items)
    await visit(entry, '');
  found.fromFolder = items.length === 1 && items[0].isDirectory;
  return found;
}
dropZone($('make-drop'), async (dt) => setMakeFiles(await droppedFiles(dt)));

// qezpack's --comment takes \n for a line break and \\ for a backslash.
function commentArg(text) {
  return text.replace(/\r\n?/g, '\n').replace(/\\/g, '\\\\').replace(/\n/g, '\\n');
}

function packArgs() {
  const args = [];
  if ($('make-text').checked)
    args.push('--text');
  const names = $('make-names').value;
  if (names)
    args.push(names);
  const comment = $('make-comment').value;
  if (comment)
    args.push('--comment=' + commentArg(comment));
  const cmd = $('make-cmdline').value;
  if (cmd)
    args.push('--command-line=' + cmd);
  const password = $('make-password').value;
  if (password)
    args.push('--password=' + password);
  const level = $('make-level').value.trim();
  if (level && level !== '3')  // qezpack's own default
    args.push('--level=' + level);
  return args;
}

function packEpoch() {
  const value = $('make-date').value;
  if (!value)
    return null;
  const d = new Date(value);
  return isNaN(d) ? null : Math.floor(d.getTime() / 1000);
}

// Only the newest check or make shows its result: a check made when the
// files were chosen does not overwrite what a later click asked for.
let packSeq = 0;

async function pack(dryRun) {
  const seq = ++packSeq;
  const log = $('make-log');
  const result = $('make-result');
  if (makeFiles.length === 0) {
    say(result, 'Choose or drop the files to pack first.', true);
    return;
  }
  const outName = $('out-name').value.trim() || 'SETUP.EXE';
  if (/[\\/]/.test(outName)) {
    say(result, 'The file name is a name only, without a folder.', true);
    return;
  }
  let files;
  try {
    files = await Promise.all(makeFiles.map(async (f) => ({
      path: f.path,
      data: await readFile(f.file),
      mtime: Math.floor(f.file.lastModified / 1000),
    })));
  } catch (e) {
    say(result, `A file cannot be read: ${e.message}`, true);
    return;
  }
  const total = files.reduce((n, f) => n + f.data.length, 0);
  if (total > MAX_BYTES) {
    say(result, `too large for the memory this page allows (at most ${MAX_BYTES / 1048576} MB)`, true);
    return;
  }
  try {
    const r = await call('pack', { files, args: packArgs(), outName, epoch: packEpoch(), dryRun },
      dryRun ? 'Checking' : `Making ${outName}`);
    if (seq !== packSeq)
      return;
    log.hidden = false;
    log.textContent = (r.stdout + r.stderr).trimEnd();
    log.classList.toggle('error', r.exit !== 0);
    if (r.exit !== 0)
      say(result, `qezpack refused (exit ${r.exit}): see the lines above.`, true);
    else if (dryRun)
      say(result, 'The check passed: Make the installer writes it.');
    else if (r.output) {
      offer(result, outName, r.output);
      dosTarget = { name: outName, bytes: r.output };
      $('dos-target').textContent = outName + ' (made here)';
      $('dos-btn').disabled = false;
    }
  } catch (e) {
    if (!(e instanceof Cancelled) && seq === packSeq)
      say(result, e.message, true);
  }
}

let planTimer = null;
function plan() {
  clearTimeout(planTimer);
  planTimer = setTimeout(() => pack(true), 50);
}
$('plan-btn').addEventListener('click', () => pack(true));
$('make-btn').addEventListener('click', () => pack(false));

// ---- try in DOS ---------------------------------------------------------------

let dosTarget = null;

$('dos-btn').addEventListener('click', async () => {
  if (!dosTarget)
    return;
  $('dos-btn').disabled = true;
  try {
    const { tryInDos } = await import('./dos.js');
    await tryInDos(dosTarget, $('dos-args').value);
  } catch (e) {
    $('dos-run').hidden = false;
    say($('dos-result'), `The emulator could not run it: ${e.message}`, true);
  } finally {
    $('dos-btn').disabled = false;
  }
});

startWorker();
