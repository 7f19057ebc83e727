// What the page's browser tests share: the page's folder served on
// 127.0.0.1, the browsers (Debian's Chromium and Firefox ESR through
// playwright-core), a record of every request the page makes, the native
// tools of the host build, and the screenshots kept in the build folder.
//
// Environment: QEZ_SITE the page's folder (made by scripts/web.sh),
// QEZ_BUILD the host build (qezpack, qezx, QEZSFX.EXE), QEZ_WEB_SHOTS where
// the screenshots go, QEZ_BROWSERS the browsers to run (chromium,firefox).
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { readFile, mkdir, writeFile, mkdtemp, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { execFileSync, spawnSync } from 'node:child_process';
import { join, resolve, extname, dirname } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

export const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(join(top, 'web/package.json'));
const pw = require('playwright-core');

export const site = resolve(process.env.QEZ_SITE || join(top, 'build-web/site'));
export const build = resolve(process.env.QEZ_BUILD || join(top, 'build'));
export const shots = resolve(process.env.QEZ_WEB_SHOTS || join(site, '..', 'shots'));
export const qezpack = join(build, 'tools/qezpack');
export const qezx = join(build, 'tools/qezx/qezx');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// A static server of the page's folder, as any static host serves it.
export async function serve() {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = resolve(site, '.' + (path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(site)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      if (process.env.QEZ_WEB_DEBUG)
        console.error('404', path);
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, close: () => new Promise((ok) => server.close(ok)) };
}

export const browserNames = (process.env.QEZ_BROWSERS || 'chromium,firefox').split(',').filter(Boolean);

// dark: Firefox in dark mode (its driver does not take the page's colour
// scheme from the context, as Chromium's does).
export async function launch(name, { dark = false } = {}) {
  if (name === 'chromium')
    return pw.chromium.launch({
      executablePath: process.env.QEZ_CHROMIUM || '/usr/bin/chromium',
      args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
  if (name === 'firefox')
    return pw.firefox.launch({
      channel: 'moz-firefox',
      executablePath: process.env.QEZ_FIREFOX || '/usr/bin/firefox-esr',
      firefoxUserPrefs: dark ? { 'layout.css.prefers-color-scheme.content-override': 0 } : {},
    });
  throw new Error('no such browser: ' + name);
}

// A page of its own for each test, in the UTC time zone (the native tools
// run with TZ=UTC), with every request it makes recorded.
export async function openPage(browser, url) {
  const context = await browser.newContext({ timezoneId: 'UTC', acceptDownloads: true, viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  context.on('request', (r) => requests.push(r.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => document.readyState === 'complete');
  return { context, page, requests, errors };
}

// Requests that left 127.0.0.1 (blob: and data: stay in the page).
export function foreign(requests, url) {
  return [...new Set(requests)].filter((r) => !r.startsWith(url) && !/^(blob|data):/.test(r));
}

export async function shot(page, name) {
  await mkdir(shots, { recursive: true });
  await page.screenshot({ path: join(shots, name + '.png'), fullPage: true });
}

// The bytes behind a download link of the page (read from the page, which
// works the same in both browsers).
export async function linkBytes(page, selector) {
  const b64 = await page.$eval(selector, async (a) => {
    const buf = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    let s = '';
    for (let i = 0; i < buf.length; i += 0x8000)
      s += String.fromCharCode(...buf.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(b64, 'base64');
}

export function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { env: { ...process.env, TZ: 'UTC', ...(options.env || {}) }, cwd: options.cwd, input: options.input });
  return { exit: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

export async function scratch() {
  return mkdtemp(join(tmpdir(), 'qez-web-'));
}

export { rm, writeFile, readFile, mkdir, existsSync, execFileSync, join };
