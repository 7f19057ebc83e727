// Runs one command of the page's build under node, as a page that has
// loaded runs it: the program is compiled first (the page does that as it
// loads), then a fresh instance gets the files of DIR (with their
// modification times) in its /work, the current folder, and runs the
// command. Prints the CPU seconds (user + system) of that last part as
// "cpu=S"; the tool's exit code is this program's, what it printed is
// dropped.
// Usage: node bench/webrun.mjs SITE DIR TOOL [ARGUMENT]...
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [site, dir, ...argv] = process.argv.slice(2);
const { runTool, preload } = await import(pathToFileURL(path.join(site, 'qez-run.js')).href);
const files = {}, mtimes = {};
const walk = (p, rel) => {
  for (const e of fs.readdirSync(p, { withFileTypes: true })) {
    const full = path.join(p, e.name), r = `${rel}/${e.name}`;
    if (e.isDirectory()) {
      walk(full, r);
    } else {
      files[r] = fs.readFileSync(full);
      mtimes[r] = Math.floor(fs.statSync(full).mtimeMs / 1000);
    }
  }
};
walk(dir, '/work');
await preload();
const before = process.cpuUsage();
const r = await runTool(argv, files, { cwd: '/work', folders: ['/work'], mtimes, env: process.env.SOURCE_DATE_EPOCH ? { SOURCE_DATE_EPOCH: process.env.SOURCE_DATE_EPOCH } : {} });
const used = process.cpuUsage(before);
process.stdout.write(`cpu=${((used.user + used.system) / 1e6).toFixed(3)}\n`);
if (r.exit !== 0)
  process.stderr.write(r.stderr);
process.exitCode = r.exit;
