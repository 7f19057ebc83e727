// Runs qezx in the page's build in headless Chromium, as the loaded page
// runs it: the page's folder and FILE are served on 127.0.0.1, the program
// is compiled first, then a fresh instance gets FILE and runs
// "qezx ARGUMENT... FILE". Prints the wall seconds of that last part as
// "wall=S" (a page's CPU time cannot be read from inside it).
// Usage: node bench/webpage.mjs SITE FILE [ARGUMENT]...
// QEZ_PLAYWRIGHT: playwright-core's index.mjs (default: the page's, in
// web/node_modules); QEZ_CHROMIUM: the browser (default /usr/bin/chromium).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [siteArg, fileArg, ...args] = process.argv.slice(2);
const site = path.resolve(siteArg), file = path.resolve(fileArg);
const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const playwright = process.env.QEZ_PLAYWRIGHT || path.join(top, 'web/node_modules/playwright-core/index.mjs');
const { chromium } = await import(pathToFileURL(playwright).href);

const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  let p;
  if (url.pathname === '/') {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>bench</title>');
    return;
  }
  p = url.pathname === '/bench-input' ? file : path.join(site, path.normalize(url.pathname));
  if (!p.startsWith(site) && p !== file) {
    res.writeHead(403).end();
    return;
  }
  fs.readFile(p, (err, data) => {
    if (err) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(p)] || 'application/octet-stream' });
    res.end(data);
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
  executablePath: process.env.QEZ_CHROMIUM || '/usr/bin/chromium',
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  const page = await browser.newPage();
  await page.goto(origin + '/');
  const name = path.basename(file);
  const result = await page.evaluate(async ({ name, args }) => {
    const { runTool, preload } = await import('/qez-run.js');
    await preload();
    const bytes = new Uint8Array(await (await fetch('/bench-input')).arrayBuffer());
    const start = performance.now();
    const r = await runTool(['qezx', ...args, name], { [`/work/${name}`]: bytes }, { cwd: '/work' });
    return { seconds: (performance.now() - start) / 1000, exit: r.exit, stderr: r.stderr };
  }, { name, args });
  if (result.exit !== 0) {
    process.stderr.write(result.stderr);
    process.exitCode = result.exit;
  }
  process.stdout.write(`wall=${result.seconds.toFixed(3)}\n`);
} finally {
  await browser.close();
  server.close();
}
