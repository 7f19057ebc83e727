// Try in DOS: runs an installer in the DOS emulator (js-dos's emulators
// engine, GPL-2.0, loaded from js-dos/ only when the person asks), as
// D:\SETUP.EXE with an empty drive C: as the current drive, shows the DOS
// screen live and takes the person's keys; at the end it shows the
// ERRORLEVEL and the files made on C: with their sizes.
import { screenText, learnFont } from './screen.js';

const $ = (id) => document.getElementById(id);
const base = new URL('../js-dos/', import.meta.url).href;

let loading = null;
function loadEmulators() {
  if (!loading) {
    loading = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = base + 'emulators.js';
      script.onload = () => {
        window.emulators.pathPrefix = base;
        resolve(window.emulators);
      };
      script.onerror = () => {
        loading = null;
        reject(new Error('js-dos/emulators.js could not be loaded'));
      };
      document.head.append(script);
    });
  }
  return loading;
}

// The emulator's key codes for what a person types.
const KEY_ENTER = 257, KEY_BACKSPACE = 259, KEY_ESCAPE = 256, KEY_TAB = 258, KEY_SHIFT = 340;
const plainKeys = { ' ': 32, "'": 39, ',': 44, '-': 45, '.': 46, '/': 47, ';': 59, '=': 61, '[': 91, '\\': 92, ']': 93, '`': 96 };
const shiftedKeys = { ':': 59, '?': 47, '_': 45, '+': 61, '"': 39, '!': 49, '@': 50, '#': 51, '$': 52, '%': 53, '^': 54, '&': 55, '*': 56, '(': 57, ')': 48 };

// [code, shifted] for one character, or null.
function keyOf(ch) {
  if (/^[a-z]$/.test(ch))
    return [ch.toUpperCase().charCodeAt(0), false];
  if (/^[A-Z]$/.test(ch))
    return [ch.charCodeAt(0), true];
  if (/^[0-9]$/.test(ch))
    return [ch.charCodeAt(0), false];
  if (ch in plainKeys)
    return [plainKeys[ch], false];
  if (ch in shiftedKeys)
    return [shiftedKeys[ch], true];
  return null;
}

const namedKeys = { Enter: KEY_ENTER, Backspace: KEY_BACKSPACE, Escape: KEY_ESCAPE, Tab: KEY_TAB, Shift: KEY_SHIFT };

function keyOfEvent(event) {
  if (event.key in namedKeys)
    return namedKeys[event.key];
  const k = keyOf(event.key.length === 1 ? event.key.toLowerCase() : '');
  return k ? k[0] : null;
}

const dosBytes = (s) => new TextEncoder().encode(s.replace(/\n/g, '\r\n'));

// The batch: shows the characters the screen reader learns, waits for a key,
// runs the installer, then writes its exact ERRORLEVEL (IF ERRORLEVEL n
// holds for n and above, so the test goes down from 255), then DONE.TXT.
function batch(commandLine) {
  let b = '@ECHO OFF\nCLS\nTYPE D:\\FONT.TXT\nPAUSE >NUL\nCLS\n' + commandLine + '\n';
  for (let n = 255; n >= 1; n--)
    b += `IF ERRORLEVEL ${n} GOTO L${n}\n`;
  b += 'ECHO 0 >D:\\LEVEL.TXT\nGOTO END\n';
  for (let n = 1; n <= 255; n++)
    b += `:L${n}\nECHO ${n} >D:\\LEVEL.TXT\nGOTO END\n`;
  b += ':END\nECHO done >D:\\DONE.TXT\n';
  return dosBytes(b);
}

export const FONT_LINE = Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join('');

const conf = `[sdl]
autolock=false
[dosbox]
memsize=16
machine=svga_s3
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c c
mount d d
c:
call D:\\RUN.BAT
`;

function findNode(node, path) {
  for (const part of path) {
    if (!node || !node.nodes)
      return null;
    node = node.nodes.find((n) => n.name === part);
  }
  return node || null;
}

// The files and folders below a node, as qez-try-dos lists them.
function listing(node, prefix = '', lines = []) {
  const children = [...(node.nodes || [])].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const n of children) {
    if (n.name === '.keep' && !prefix)
      continue;
    const path = prefix + n.name;
    if (n.nodes) {
      lines.push(`${''.padStart(10)}  ${path}\\`);
      listing(n, path + '\\', lines);
    } else {
      lines.push(`${String(n.size ?? 0).padStart(10)}  ${path}`);
    }
  }
  return lines;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let running = null;

export async function tryInDos(target, args) {
  if (running)
    await running.stop();
  const result = $('dos-result');
  $('dos-run').hidden = false;
  result.classList.remove('error');
  result.textContent = 'Loading the DOS emulator…';
  const emulators = await loadEmulators();
  const line = 'D:\\SETUP.EXE' + (args.trim() ? ' ' + args.trim() : '');
  // The emulator takes the buffers it is given (they are moved to its
  // worker): the page keeps its own bytes of the installer.
  const ci = await emulators.dosboxWorker([
    { dosboxConf: conf, jsdosConf: { version: '8.4' } },
    { path: 'c/.keep', contents: new Uint8Array(0) },
    { path: 'd/SETUP.EXE', contents: target.bytes.slice() },
    { path: 'd/FONT.TXT', contents: dosBytes(FONT_LINE + '\n') },
    { path: 'd/RUN.BAT', contents: batch(line) },
  ]);
  const canvas = $('dos-screen');
  const ctx = canvas.getContext('2d');
  let image = null;
  let last = null;  // the last frame, RGBA
  ci.events().onFrameSize((w, h) => {
    canvas.width = w;
    canvas.height = h;
    image = ctx.createImageData(w, h);
  });
  ci.events().onFrame((rgb, rgba) => {
    const w = ci.width(), h = ci.height();
    if (!image || image.width !== w || image.height !== h) {
      canvas.width = w;
      canvas.height = h;
      image = ctx.createImageData(w, h);
    }
    const d = image.data;
    if (rgba) {
      d.set(rgba.subarray(0, d.length));
    } else if (rgb) {
      for (let i = 0, j = 0; j < d.length; i += 3, j += 4) {
        d[j] = rgb[i];
        d[j + 1] = rgb[i + 1];
        d[j + 2] = rgb[i + 2];
        d[j + 3] = 255;
      }
    }
    ctx.putImageData(image, 0, 0);
    last = { width: w, height: h, data: d };
  });

  // Keys go in one at a time, each held a moment, as typed.
  let keys = Promise.resolve();
  const press = (code, shifted = false) => {
    keys = keys.then(async () => {
      if (shifted)
        ci.sendKeyEvent(KEY_SHIFT, true);
      ci.sendKeyEvent(code, true);
      await sleep(40);
      ci.sendKeyEvent(code, false);
      if (shifted)
        ci.sendKeyEvent(KEY_SHIFT, false);
      await sleep(40);
    });
    return keys;
  };
  const typeText = (text) => {
    for (const ch of text) {
      const k = keyOf(ch);
      if (k)
        press(k[0], k[1]);
    }
    return keys;
  };
  const onKey = (event) => {
    const code = keyOfEvent(event);
    if (code === null)
      return;
    event.preventDefault();
    ci.sendKeyEvent(code, event.type === 'keydown');
  };
  canvas.addEventListener('keydown', onKey);
  canvas.addEventListener('keyup', onKey);
  const send = () => {
    typeText($('dos-type').value);
    press(KEY_ENTER);
    $('dos-type').value = '';
    $('dos-type').focus();
  };
  const sendY = () => {
    typeText('y');
    press(KEY_ENTER);
  };
  const sendN = () => {
    typeText('n');
    press(KEY_ENTER);
  };
  $('dos-send').onclick = send;
  $('dos-y').onclick = sendY;
  $('dos-n').onclick = sendN;
  $('dos-type').onkeydown = (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      send();
    }
  };

  let stopped = false;
  const stop = async () => {
    stopped = true;
    canvas.removeEventListener('keydown', onKey);
    canvas.removeEventListener('keyup', onKey);
    try {
      await ci.exit();
    } catch (e) {
      /* already ended */
    }
  };
  running = { stop };
  $('dos-stop').onclick = async () => {
    await stop();
    result.textContent += '\n== stopped: DOS was ended before the installer was';
  };

  const has = async (path) => findNode(await ci.fsTree(), path);

  // The font line, then a key to go on.
  result.textContent = `Starting ${line}…`;
  let font = null;
  for (let i = 0; i < 600 && !stopped && !font; i++) {
    await sleep(100);
    if (last)
      font = learnFont(last, FONT_LINE);
  }
  if (stopped) {
    running = null;
    return;
  }
  if (!font) {
    await stop();
    throw new Error('the DOS screen did not come up');
  }
  press(KEY_ENTER);
  result.textContent = `Running ${line}: answer on the DOS screen (click it and type), or with the field below.`;
  canvas.focus();

  // The end: DONE.TXT on D: (the emulator answers a read of a file that
  // is not there never, so the folder's list is asked first).
  while (!stopped && !(await has(['d', 'DONE.TXT'])))
    await sleep(300);
  if (stopped) {
    running = null;
    return;
  }
  await sleep(200);
  const level = new TextDecoder().decode(await ci.fsReadFile('d/LEVEL.TXT')).replace(/[^0-9]/g, '');
  const tree = await ci.fsTree();
  const c = findNode(tree, ['c']);
  const made = c ? listing(c) : [];
  // The screen without the prompt the batch's end leaves there.
  const shown = last ? screenText(last, font).replace(/\n[A-Z]:\\[^\n]*>_?$/, '') : '';
  result.textContent = [
    `== ${target.name} ${args.trim()}`,
    shown,
    `== ERRORLEVEL ${level}`,
    '== made on C:',
    ...(made.length ? made : ['(nothing)']),
  ].join('\n');
  await stop();
  running = null;
}
