// The page in real browsers, against the native tools of the same build:
// what it lists, tests, extracts, salvages and makes is what qezx and
// qezpack give for the same files, and it asks nothing of any other host.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import {
  serve, launch, openPage, foreign, shot, shots, linkBytes, run, scratch, browserNames,
  qezx, qezpack, top, rm, readFile, writeFile, mkdir, join,
} from './harness.mjs';
import { makeFixtures, myapp, big, EPOCH } from './fixtures.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { unzipSync } = require('fflate');

let server, dir, names, bigFile;

before(async () => {
  server = await serve();
  dir = await scratch();
  names = await makeFixtures(dir);
  bigFile = await big(dir);
});

after(async () => {
  await server.close();
  await rm(dir, { recursive: true, force: true });
});

// Every file below root, as { relative path: bytes }; qezx writes the
// names' DOS characters in UTF-8.
async function tree(root, prefix = '') {
  const found = {};
  const rootBytes = Buffer.isBuffer(root) ? root : Buffer.from(root);
  for (const e of await readdir(rootBytes, { withFileTypes: true, encoding: 'buffer' })) {
    const p = Buffer.concat([rootBytes, Buffer.from('/'), e.name]);
    const name = e.name.toString('utf8');
    if (e.isDirectory())
      Object.assign(found, await tree(p, prefix + name + '/'));
    else
      found[prefix + name] = await readFile(p);
  }
  return found;
}

function unzip(bytes) {
  const files = unzipSync(new Uint8Array(bytes));
  const out = {};
  for (const [name, data] of Object.entries(files))
    if (!name.endsWith('/'))
      out[name] = Buffer.from(data);
  return out;
}

function assertSameFiles(actual, expected) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort());
  for (const name of Object.keys(expected))
    assert.ok(Buffer.from(actual[name]).equals(Buffer.from(expected[name])), `${name} differs`);
}

// A line as a screen shows it, each backspace moving back over what was
// written.
function overtype(line) {
  const cells = [];
  let at = 0;
  for (const ch of line) {
    if (ch === '\b')
      at = Math.max(0, at - 1);
    else
      cells[at++] = ch;
  }
  return cells.join('').trimEnd();
}

const fixturePaths = () => names.map((n) => join(dir, n));

// Opens the fixtures in the page and waits for a verdict on each.
async function openAll(page, files = fixturePaths()) {
  const before = await page.$$eval('#verdicts li', (lis) => lis.length);
  await page.setInputFiles('#open-files', files);
  await page.waitForFunction((n) => [...document.querySelectorAll('#verdicts li')].filter((li) => !li.textContent.endsWith('…')).length >= n, before + files.length);
}

async function pick(page, name) {
  await page.selectOption('#archive-pick', { label: name });
  await page.waitForFunction((n) => document.getElementById('inside-name').textContent === n, name);
}

const cp437 = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const dosText = (bytes) => [...bytes].map((b) => (b < 128 ? String.fromCharCode(b) : cp437[b - 128])).join('');

// A browser for a suite of tests, and fresh pages in it whose requests
// are checked when the suite ends: none may leave 127.0.0.1.
function browserFor(browserName) {
  const tabs = [];
  const suite = { browser: null };
  before(async () => {
    suite.browser = await launch(browserName);
  });
  after(async () => {
    for (const t of tabs)
      assert.deepEqual(foreign(t.requests, server.url), [], 'requests outside 127.0.0.1');
    await suite.browser.close();
  });
  suite.fresh = async () => {
    const t = await openPage(suite.browser, server.url);
    tabs.push(t);
    return t;
  };
  return suite;
}

for (const browserName of browserNames) {
  describe(`the page in ${browserName}`, () => {
    const { fresh } = browserFor(browserName);

    it('gives each file the verdict line of qezx --test, and lists each as qezx --json does', async () => {
      const { page, errors } = await fresh();
      await openAll(page);
      const lines = await page.$$eval('#verdicts li .verdict', (s) => s.map((e) => e.textContent));
      const native = run(qezx, ['--test', '--', ...names], { cwd: dir }).stdout.toString().trimEnd().split('\n');
      assert.deepEqual(lines, native);
      await shot(page, `${browserName}-1-open`);

      for (const name of names.filter((n) => !['notes.txt', 'EMPTY.EXE'].includes(n))) {
        await pick(page, name);
        const json = JSON.parse(run(qezx, ['--json', '--', name], { cwd: dir }).stdout.toString());
        const rows = await page.$$eval('#entries tbody tr', (trs) => trs.map((tr) => [...tr.children].slice(1).map((td) => td.textContent)));
        const expected = json.entries.map((e) => [
          e.path, e.size.toLocaleString('en'), e.compressed_size.toLocaleString('en'),
          (e.size ? e.compressed_size / e.size : 0).toFixed(3), e.date_time.iso.replace('T', ' '),
          e.crc32, e.attributes.text, e.text ? 'text' : 'binary', e.scrambled ? 'yes' : 'no']);
        assert.deepEqual(rows, expected, name);
        const comment = await page.textContent('#comment');
        assert.equal(comment, dosText(Buffer.from(json.archive.comment_hex, 'hex')), name);
        const builtIn = await page.textContent('#built-in');
        if (json.archive.built_in)
          assert.ok(builtIn.includes(`Built-in command line: ${json.archive.built_in} `), builtIn);
        else
          assert.ok(await page.isHidden('#built-in'));
        await page.click('#listing-box summary');
        const listing = await page.textContent('#listing');
        const plain = name.startsWith('-') ? './' + name : name;
        assert.equal(listing, dosText(run(qezx, [plain, '-v'], { cwd: dir }).stdout), name);
      }
      await pick(page, 'MIXED.EXE');
      assert.match(await page.textContent('#comment'), /^Café ░▒▓ ╔═╗\n2nd\n$/);
      await shot(page, `${browserName}-2-inside`);
      // The README's picture: the verdicts and the table of entries.
      await page.locator('#listing-box summary').click();
      await page.evaluate(() => scrollTo(0, 0));
      const from = await page.locator('#open').boundingBox();
      const to = await page.locator('#entries').boundingBox();
      await page.screenshot({ path: join(shots, `${browserName}-readme.png`), fullPage: true,
        clip: { x: from.x, y: from.y, width: from.width, height: to.y + to.height - from.y + 8 } });
      assert.deepEqual(errors, []);
    });

    it('takes installers dropped on it', async () => {
      const { page } = await fresh();
      const files = await Promise.all(['SETUP.EXE', 'notes.txt'].map(async (n) => [n, [...await readFile(join(dir, n))]]));
      await page.evaluate((files) => {
        const dt = new DataTransfer();
        for (const [name, bytes] of files)
          dt.items.add(new File([new Uint8Array(bytes)], name));
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, files);
      await page.waitForFunction(() => document.querySelectorAll('#verdicts li .verdict').length === 2);
      assert.deepEqual(await page.$$eval('#verdicts li .verdict', (s) => s.map((e) => e.textContent)),
        run(qezx, ['--test', 'SETUP.EXE', 'notes.txt'], { cwd: dir }).stdout.toString().trimEnd().split('\n'));
    });

    it('cancels long work with its line said, and goes on working', async () => {
      const { page } = await fresh();
      await page.setInputFiles('#open-files', bigFile);
      await page.waitForSelector('#busy:not([hidden])');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.querySelector('#verdicts li')?.textContent === 'BIG.EXE: cancelled');
      assert.ok(await page.isHidden('#busy'));
      await openAll(page, [join(dir, 'SETUP.EXE'), join(dir, 'BIG.EXE')]);
      assert.deepEqual((await page.$$eval('#verdicts li .verdict', (s) => s.map((e) => e.textContent))).slice(-2),
        run(qezx, ['--test', 'SETUP.EXE', 'BIG.EXE'], { cwd: dir }).stdout.toString().trimEnd().split('\n'));
    });

    it('sorts the entries by a heading chosen with the keyboard, both ways', async () => {
      const { page } = await fresh();
      await openAll(page, [join(dir, 'MIXED.EXE')]);
      const column = async (i) => page.$$eval('#entries tbody tr', (trs, i) => trs.map((tr) => tr.children[i].textContent), i);
      const sizes = async () => (await column(2)).map((s) => Number(s.replace(/,/g, '')));
      await page.focus('#entries th button[data-key="size"]');
      await page.keyboard.press('Enter');
      const up = await sizes();
      assert.deepEqual(up, [...up].sort((a, b) => a - b));
      await page.keyboard.press('Enter');
      const down = await sizes();
      assert.deepEqual(down, [...up].sort((a, b) => b - a));
      assert.equal(await page.getAttribute('#entries th:nth-child(3)', 'aria-sort'), 'descending');
    });

    it('extracts into a .zip what qezx --extract writes, with the line ends chosen, and single files and selections', async () => {
      const { page } = await fresh();
      await openAll(page, ['SETUP.EXE', 'MIXED.EXE', 'LOCKED.EXE', 'ACCENT.EXE'].map((n) => join(dir, n)));
      const out = join(dir, `unpacked-${browserName}`);
      for (const name of ['SETUP.EXE', 'MIXED.EXE', 'ACCENT.EXE']) {
        assert.equal(run(qezx, [`--extract=${out}`, name], { cwd: dir }).exit, 0);
        const expected = await tree(join(out, name.replace(/\.EXE$/, '')));
        await pick(page, name);
        await page.selectOption('#line-ends', 'lf');
        await page.click('#zip-all-btn');
        await page.waitForSelector('#extract-result a.download');
        assertSameFiles(unzip(await linkBytes(page, '#extract-result a.download')), expected);

        // CR LF: the text entries get a CR before each LF, the rest is as it was.
        const json = JSON.parse(run(qezx, ['--json', name], { cwd: dir }).stdout.toString());
        const text = new Set(json.entries.filter((e) => e.text).map((e) => e.path.replace(/\\/g, '/')));
        await page.selectOption('#line-ends', 'crlf');
        await page.click('#zip-all-btn');
        await page.waitForFunction(() => document.querySelector('#extract-result a.download') && !document.getElementById('busy').hidden === false);
        const crlf = unzip(await linkBytes(page, '#extract-result a.download'));
        for (const [p, data] of Object.entries(expected))
          assert.ok(crlf[p].equals(text.has(p) ? Buffer.from(data.toString('latin1').replace(/\n/g, '\r\n'), 'latin1') : data), p);
        assert.ok(text.size > 0);
      }

      // One file as it is; a selection as a .zip of only those.
      await pick(page, 'MIXED.EXE');
      await page.selectOption('#line-ends', 'lf');
      const expected = await tree(join(out, 'MIXED'));
      await page.click('#entries tbody tr[data-path="DATA\\\\NOISE.BIN"] button.link');
      await page.waitForFunction(() => document.querySelector('#extract-result a.download')?.download === 'NOISE.BIN');
      assert.ok((await linkBytes(page, '#extract-result a.download')).equals(expected['DATA/NOISE.BIN']));
      await page.check('#entries tbody tr[data-path="LOG.TXT"] .pick');
      await page.check('#entries tbody tr[data-path="DATA\\\\ZERO.DAT"] .pick');
      await page.click('#zip-sel-btn');
      await page.waitForFunction(() => document.querySelector('#extract-result a.download')?.download === 'MIXED.zip');
      assertSameFiles(unzip(await linkBytes(page, '#extract-result a.download')),
        { 'LOG.TXT': expected['LOG.TXT'], 'DATA/ZERO.DAT': expected['DATA/ZERO.DAT'] });

      // Locked: without the password nothing comes out and the line says so;
      // with it, the files are those of the plain installer.
      await pick(page, 'LOCKED.EXE');
      await page.click('#test-btn');
      await page.waitForFunction(() => document.getElementById('extract-result').textContent !== '');
      assert.equal(await page.textContent('#extract-result'), 'LOCKED.EXE: locked: password needed');
      await page.click('#zip-all-btn');
      await page.waitForFunction(() => !document.getElementById('extract-log').hidden);
      const locked = run(qezx, [`--extract=${join(dir, 'nopass')}`, 'LOCKED.EXE'], { cwd: dir });
      assert.equal(locked.exit, 4);  // locked: its own status
      assert.equal(await page.textContent('#extract-log'), (locked.stderr || locked.stdout.toString()).trimEnd().replaceAll(join(dir, 'nopass'), '/out'));
      assert.ok(await page.isHidden('#extract-result a.download'));
      await page.fill('#password', 'SESAME');
      await page.click('#test-btn');
      await page.waitForFunction(() => document.getElementById('extract-result').textContent.endsWith('OK, 2 entries'));
      assert.equal(await page.textContent('#verdicts li:nth-child(3) .verdict'),
        run(qezx, ['--test', '--password=SESAME', 'LOCKED.EXE'], { cwd: dir }).stdout.toString().trim());
      await page.click('#zip-all-btn');
      await page.waitForFunction(() => document.querySelector('#extract-result a.download')?.download === 'LOCKED.zip');
      run(qezx, ['--password=SESAME', `--extract=${out}`, 'LOCKED.EXE'], { cwd: dir });
      assertSameFiles(unzip(await linkBytes(page, '#extract-result a.download')), await tree(join(out, 'LOCKED')));
      await shot(page, `${browserName}-3-extract`);
    });

    it('salvages a damaged installer as qezx --salvage does, showing each skipped range', async () => {
      const { page } = await fresh();
      for (const name of ['HURT.EXE', 'CUT.EXE']) {
        await openAll(page, [join(dir, name)]);
        await pick(page, name);
        assert.ok(await page.isVisible('#salvage-btn'));
        const saved = join(dir, `saved-${browserName}-${name}`);
        const native = run(qezx, ['--salvage', name, '-x', '-y', saved + '/'], { cwd: dir });
        assert.equal(native.exit, 1);
        await page.click('#salvage-btn');
        await page.waitForFunction(() => !!document.querySelector('#extract-result a.download'));
        assertSameFiles(unzip(await linkBytes(page, '#extract-result a.download')), await tree(saved));
        const log = await page.textContent('#extract-log');
        const skipped = native.stderr.split('\n').filter((l) => /skipped offsets/.test(l));
        assert.ok(skipped.length > 0);
        for (const l of skipped)
          assert.ok(log.includes(l.replace(saved + '/', '/out/')), `${l} in\n${log}`);
        // Plain extraction stops where qezx --extract stops, and says so.
        const whole = join(dir, `whole-${browserName}-${name}`);
        const plain = run(qezx, [`--extract=${whole}`, name], { cwd: dir });
        assert.equal(plain.exit, 1);
        const said = (plain.stderr || plain.stdout.toString()).trimEnd().replaceAll(whole, '/out');
        await page.click('#zip-all-btn');
        await page.waitForFunction((said) => document.getElementById('extract-log').textContent === said, said);
        await shot(page, `${browserName}-4-salvage-${name}`);
      }
    });
  });
}

for (const browserName of browserNames) {
  describe(`making installers in ${browserName}`, () => {
    const { fresh } = browserFor(browserName);

    // The page's date field, for the fixtures' date (the page runs in UTC).
    const dateField = new Date(EPOCH * 1000).toISOString().slice(0, 19);

    // Firefox's driver gives no folder to a folder input: there the files
    // of a flat folder go in through the files input.
    const byFiles = browserName === 'firefox';
    async function source(work) {
      const app = await myapp(work);
      if (byFiles) {
        await rm(join(app, 'DOCS'), { recursive: true });
        await writeFile(join(app, 'GUIDE.TXT'), 'How to use MYAPP.\n');
      }
      return app;
    }

    async function makeIn(page, folder, fields) {
      // Choosing files makes the page check them at once: that check ends
      // before the fields change, so that its lines are not taken for
      // those of the click that follows.
      await page.evaluate(() => {
        document.getElementById('make-result').textContent = '';
      });
      if (byFiles)
        await page.setInputFiles('#make-files', (await readdir(folder)).map((n) => join(folder, n)));
      else
        await page.setInputFiles('#make-folder', folder);
      await page.waitForFunction(() => document.getElementById('make-result').textContent !== '');
      await page.fill('#out-name', fields.name || 'SETUP.EXE');
      await page.setChecked('#make-text', !!fields.text);
      await page.fill('#make-comment', fields.comment || '');
      await page.fill('#make-cmdline', fields.cmdline || '');
      await page.fill('#make-password', fields.password || '');
      await page.selectOption('#make-names', fields.names || '');
      await page.fill('#make-level', String(fields.level || 3));
      await page.fill('#make-date', dateField);
    }

    // What the page's qezpack printed, and what it made when it made one.
    async function result(page, button) {
      await page.evaluate(() => {
        document.getElementById('make-log').textContent = '';
        document.getElementById('make-result').textContent = '';
      });
      await page.click(button);
      await page.waitForFunction(() => document.getElementById('make-result').textContent !== '');
      const log = await page.textContent('#make-log');
      const link = await page.$('#make-result a.download');
      return { log, bytes: link ? await linkBytes(page, '#make-result a.download') : null };
    }

    it('makes the installer qezpack --dos makes from the same files, options and date, and shows its plan', async () => {
      const { page } = await fresh();
      const work = join(dir, `make-${browserName}`);
      await mkdir(work, { recursive: true });
      const app = await source(work);
      const long = byFiles ? app : join(app, 'Long folder name');
      await mkdir(long, { recursive: true });
      await writeFile(join(long, 'Release notes.txt'), 'notes\n');
      const cases = [
        { fields: { text: true, cmdline: '-m', comment: 'MYAPP 1.0 installer', names: '--dos-names' },
          args: ['--text', '--dos-names', '--comment=MYAPP 1.0 installer', '--command-line=-m'] },
        { fields: { name: 'LOCKED.EXE', password: 'SESAME', cmdline: '-gSESAME -y', comment: 'two\nlines \\ here', level: 9, names: '--long-names' },
          args: ['--long-names', '--comment=two\\nlines \\\\ here', '--command-line=-gSESAME -y', '--password=SESAME', '--level=9'] },
      ];
      for (const { fields, args } of cases) {
        const name = fields.name || 'SETUP.EXE';
        const native = run(qezpack, ['--dos', ...args, '-C', app, join(work, name)], { env: { SOURCE_DATE_EPOCH: String(EPOCH) } });
        assert.equal(native.exit, 0, native.stderr);
        await makeIn(page, app, fields);
        const plan = await result(page, '#plan-btn');
        const nativePlan = run(qezpack, ['--dos', '--dry-run', ...args, '-C', app, name], { cwd: work, env: { SOURCE_DATE_EPOCH: String(EPOCH) } });
        const lines = (s) => s.split('\n').filter((l) => l && !l.startsWith('module: '));
        assert.deepEqual(lines(plan.log), lines(nativePlan.stdout.toString() + nativePlan.stderr));
        const made = await result(page, '#make-btn');
        assert.ok(made.bytes, made.log);
        assert.ok(made.bytes.equals(await readFile(join(work, name))), `${name} differs from qezpack's`);
      }
      await shot(page, `${browserName}-5-make`);

      // The installer just made runs in DOS from where it was made.
      assert.equal(await page.textContent('#dos-target'), 'LOCKED.EXE (made here)');
      await page.fill('#dos-args', '-y -gSESAME C:\\APP\\');
      await page.click('#dos-btn');
      await page.waitForFunction(() => /== ERRORLEVEL/.test(document.getElementById('dos-result').textContent), null, { timeout: 120000 });
      const shown = (await page.textContent('#dos-result')).split('\n');
      assert.equal(shown[0], '== LOCKED.EXE -y -gSESAME C:\\APP\\');
      assert.ok(shown.includes('== ERRORLEVEL 0'), shown.join('\n'));
      const files = shown.slice(shown.indexOf('== made on C:') + 1);
      assert.ok(files.includes(`${String(32).padStart(10)}  APP\\README.TXT`), files.join('\n'));
    });

    it("refuses what qezpack refuses, with qezpack's own message", async () => {
      const { page } = await fresh();
      const work = join(dir, `refuse-${browserName}`);
      await mkdir(work, { recursive: true });
      const app = await source(work);
      await writeFile(join(app, 'Release notes.txt'), 'notes\n');
      const cases = [
        { fields: {}, args: [] },
        { fields: { names: '--dos-names', cmdline: '-m C:\\MYAPP' }, args: ['--dos-names', '--command-line=-m C:\\MYAPP'] },
        { fields: { names: '--dos-names', password: 'SESAME', cmdline: '-y' }, args: ['--dos-names', '--password=SESAME', '--command-line=-y'] },
      ];
      for (const { fields, args } of cases) {
        const native = run(qezpack, ['--dos', ...args, '-C', app, 'SETUP.EXE'], { cwd: work });
        assert.equal(native.exit, 1);
        await makeIn(page, app, fields);
        const made = await result(page, '#make-btn');
        assert.equal(made.bytes, null);
        assert.equal(made.log, native.stderr.trimEnd().replaceAll(app, '/in'));
        assert.match(await page.textContent('#make-result'), /qezpack refused \(exit 1\)/);
      }
      await shot(page, `${browserName}-6-refused`);
    });
  });
}

for (const browserName of browserNames) {
  describe(`Try in DOS and the page's manners in ${browserName}`, () => {
    const suite = browserFor(browserName);

    it("runs the README's first installer in DOS: answered y, it shows its output, ERRORLEVEL 0 and the files made", async () => {
      const t = await suite.fresh();
      const { page } = t;
      await openAll(page, [join(dir, 'SETUP.EXE')]);
      assert.ok(!t.requests.some((r) => r.includes('/js-dos/')), 'the emulator is loaded only when asked for');
      await page.click('#dos-btn');
      await page.waitForFunction(() => /^Running /.test(document.getElementById('dos-result').textContent), null, { timeout: 120000 });
      await page.click('#dos-y');
      await page.waitForFunction(() => /== ERRORLEVEL/.test(document.getElementById('dos-result').textContent), null, { timeout: 120000 });
      const shown = await page.textContent('#dos-result');
      await shot(page, `${browserName}-7-dos`);
      const lines = shown.split('\n');
      assert.equal(lines[0], '== SETUP.EXE ');
      assert.ok(lines.includes('MYAPP 1.0 installer'), shown);
      assert.ok(lines.includes('Continue extraction? y'), shown);
      assert.ok(lines.includes('== ERRORLEVEL 0'), shown);
      const made = lines.slice(lines.indexOf('== made on C:') + 1);
      // What qez-try-dos shows of the same run under DOSBox, where it runs.
      const native = run('bash', [join(top, 'scripts/try-dos.sh'), 'SETUP.EXE'], { cwd: dir, input: 'y\n' });
      if (native.exit === 0) {
        const out = native.stdout.toString().split('\n');
        assert.deepEqual(made, out.slice(out.indexOf('== made on C:') + 1).filter(Boolean));
        const extracted = out.filter((l) => l.includes('Extracting')).map((l) => overtype(l.replace(/^Continue extraction\? /, '')));
        assert.deepEqual(lines.filter((l) => l.startsWith('Extracting')), extracted);
      } else {
        assert.deepEqual(made, ['            DOCS\\', '        19  DOCS\\GUIDE.TXT', '        33  README.TXT']);
      }
      assert.deepEqual(foreign(t.requests, server.url), []);
      assert.ok(t.requests.some((r) => r.endsWith('/js-dos/wdosbox.wasm')));

      // An installer left waiting for its answer is stopped with Stop DOS,
      // and the page can run it again.
      await page.click('#dos-btn');
      await page.waitForFunction(() => /^Running /.test(document.getElementById('dos-result').textContent), null, { timeout: 120000 });
      await page.click('#dos-stop');
      await page.waitForFunction(() => /== stopped/.test(document.getElementById('dos-result').textContent));
      await page.waitForFunction(() => !document.getElementById('dos-btn').disabled);
      // The installer's bytes are still the page's after two runs.
      await page.click('#test-btn');
      await page.waitForFunction(() => document.getElementById('extract-result').textContent !== '');
      assert.equal(await page.textContent('#extract-result'), 'SETUP.EXE: OK, 2 entries');
    });

    it('fits a phone 360 px wide in dark mode, with every control labelled', async () => {
      const dark = browserName === 'firefox' ? await launch(browserName, { dark: true }) : suite.browser;
      const context = await dark.newContext({ viewport: { width: 360, height: 740 }, colorScheme: 'dark', timezoneId: 'UTC' });
      const page = await context.newPage();
      const requests = [];
      page.on('request', (r) => requests.push(r.url()));
      await page.goto(server.url);
      await page.setInputFiles('#open-files', [join(dir, 'MIXED.EXE'), join(dir, 'notes.txt')]);
      await page.waitForFunction(() => document.querySelectorAll('#verdicts li .verdict').length === 2);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360), 'the page is wider than the phone');
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      const [r, g, b] = background.match(/\d+/g).map(Number);
      assert.ok(await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches));
      assert.ok(r + g + b < 150, `the background in dark mode is ${background}`);
      const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, textarea')]
        .filter((e) => e.type !== 'hidden' && !e.labels?.length && !e.getAttribute('aria-label'))
        .map((e) => e.id || e.outerHTML));
      assert.deepEqual(unlabelled, []);
      await shot(page, `${browserName}-8-phone-dark`);
      assert.deepEqual(foreign(requests, server.url), []);
      await context.close();
      if (dark !== suite.browser)
        await dark.close();
    });
  });
}
