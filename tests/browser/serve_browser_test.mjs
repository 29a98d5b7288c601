// litvis serve in a real browser (Debian's chromium, headless, driven by
// puppeteer-core): the screen page typed to an entry's graph and its canvas
// compared dot for dot with the --screenshots picture of the same screen;
// the catalogue page searched, an entry opened, a second overlaid, and the
// readout under the pointer compared with the values export writes.
//
// Usage: node serve_browser_test.mjs LITVIS [CASE...]
// Exit 77 (skipped) with the reason when the browser cannot start, or 1
// when LITVIS_REQUIRE_TOOLS=1 says the tools were installed.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const SKIP = 77;
const litvis = resolve(process.argv[2]);
const only = process.argv.slice(3);
const scratch = mkdtempSync(join(tmpdir(), 'litvis-browser-'));

function skip(why) {
  const required = process.env.LITVIS_REQUIRE_TOOLS === '1';
  console.log(required ? `FAIL: ${why} (LITVIS_REQUIRE_TOOLS=1: the tool is required)` : `SKIP: ${why}`);
  rmSync(scratch, { recursive: true, force: true });
  process.exit(required ? 1 : SKIP);
}

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (error) {
  skip(`puppeteer-core is not installed (run npm ci in tests/browser): ${error.message}`);
}
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((path) => existsSync(path));
if (!chromium) skip('there is no chromium (apt-get install chromium)');

// The server on a free loopback port; its first line is the address.
async function startServer() {
  const server = spawn(litvis, ['serve', '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  server.stderr.on('data', (chunk) => { log += chunk; });
  const lines = createInterface({ input: server.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the server gave no address: ${log}`)), 30000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line.trim()); });
    server.once('exit', (code) => reject(new Error(`the server ended with ${code}: ${log}`)));
  });
  return { server, url, log: () => log };
}

function run(args, input) {
  const result = spawnSync(litvis, args, { input });
  if (result.status !== 0) throw new Error(`litvis ${args.join(' ')}: status ${result.status}: ${result.stderr}`);
  return result.stdout.toString('utf8');
}

function check(condition, what) {
  if (!condition) throw new Error(what);
}

// Waits, polling the page, until `predicate` holds in it.
async function until(page, predicate, arg, what) {
  try {
    await page.waitForFunction(predicate, { timeout: 30000, polling: 50 }, arg);
  } catch (error) {
    throw new Error(`${what}: ${error.message}`);
  }
}

const cases = {
  // The replies that reach entry 1's graph, the same in the transcript and
  // in the page; the page's canvas at that wait against the screenshot.
  async screenMatchesScreenshot(browser, url) {
    const shots = join(scratch, 'shots');
    spawnSync('mkdir', ['-p', shots]);
    const printed = join(scratch, 'printed');
    spawnSync('mkdir', ['-p', printed]);
    const replies = ['', '1', '', ''];
    const transcript = run(['--display', 'transcript', '--screenshots', shots, '--printer', printed],
      `${replies.join('\n')}\np\n-1\n`);
    const headers = [...transcript.matchAll(/^--- screen (\d+) (text|graph)/gm)];
    const graph = headers.find((header) => header[2] === 'graph');
    check(graph, 'the transcript never reached a graph');
    const wait = Number(graph[1]);
    check(wait === replies.length + 1, `the graph is wait ${wait}, not after the replies`);
    const shot = readdirSync(shots).filter((name) => name.endsWith('.png')).sort()[wait - 1];
    const png = readFileSync(join(shots, shot)).toString('base64');

    const page = await browser.newPage();
    await page.goto(`${url}screen`);
    await until(page, () => document.getElementById('frame').dataset.wait === '1', null, 'no first screen');
    await page.focus('#frame');
    for (let i = 0; i < replies.length; i++) {
      await page.keyboard.type(replies[i]);
      await page.keyboard.press('Enter');
      await until(page, (n) => document.getElementById('frame').dataset.wait === String(n), i + 2,
        `no screen for wait ${i + 2}`);
    }
    check(await page.$eval('#frame', (frame) => frame.dataset.mode) === '87', 'the page is not in graph mode');
    const differences = await page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const reference = document.createElement('canvas');
      reference.width = image.width;
      reference.height = image.height;
      const context = reference.getContext('2d');
      context.drawImage(image, 0, 0);
      const want = context.getImageData(0, 0, 640, 400).data;
      const got = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
      if (image.width !== 640 || image.height !== 400) return -1;
      let count = 0;
      for (let i = 0; i < want.length; i += 4) if ((want[i] >= 128) !== (got[i] >= 128)) count++;
      return count;
    }, png);
    check(differences === 0, `the canvas differs from ${shot} in ${differences} dots`);
    // Shown at a whole scale, never smoothed.
    const style = await page.$eval('#screen', (canvas) => [getComputedStyle(canvas).imageRendering, canvas.style.width]);
    check(style[0] === 'pixelated' && style[1] === '1280px', `the canvas is shown as ${style}`);

    // P at the graph: the hardcopy offered is the printer's very bytes.
    await page.keyboard.type('p');
    await page.keyboard.press('Enter');
    await until(page, () => document.querySelectorAll('#hardcopy-list a').length === 2, null,
      'no hardcopy offered');
    const offered = await page.$$eval('#hardcopy-list a', (links) => links.map((a) => a.download));
    check(offered.some((name) => name.endsWith('.prn')) && offered.some((name) => name.endsWith('.png')),
      `the hardcopy offered is ${offered}`);
    // Downloaded as a person would: the link clicked, the file saved.
    const downloads = join(scratch, 'downloads');
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const prnName = offered.find((name) => name.endsWith('.prn'));
    await page.click(`#hardcopy-list a[download="${prnName}"]`);
    for (let i = 0; i < 300 && !existsSync(join(downloads, prnName)); i++) {
      await new Promise((done) => setTimeout(done, 100));
    }
    check(existsSync(join(downloads, prnName)), `${prnName} was not downloaded`);
    const prn = readFileSync(join(downloads, prnName)).toString('base64');
    const wantedPrn = readdirSync(printed).find((name) => name.endsWith('.prn'));
    check(prn === readFileSync(join(printed, wantedPrn)).toString('base64'),
      `the page's hardcopy differs from the printer's ${wantedPrn}`);
    await page.close();
  },

  // Search, open, overlay, read out.
  async catalogueSearchOpenOverlayReadout(browser, url) {
    const term = 'kaolinite';
    const expected = JSON.parse(run(['list', '--find', term, '--format', 'json'])).map((entry) => entry.number);
    check(expected.length >= 2, 'the sample catalogue has fewer than two kaolinite entries');
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
    await page.goto(url);
    await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');
    await page.type('#find', term);
    await page.click('#search button');
    await until(page, (count) => document.querySelectorAll('#entries tbody tr').length === count,
      expected.length, 'the search shows another number of entries');
    const shown = await page.$$eval('#entries tbody tr', (rows) => rows.map((row) => Number(row.dataset.number)));
    check(JSON.stringify(shown) === JSON.stringify(expected), `search shows ${shown}, list finds ${expected}`);

    const [first, second] = expected;
    await page.click(`#entries tbody tr[data-number="${first}"] td:nth-child(3)`);
    await until(page, () => !document.getElementById('entry').hidden, null, 'the entry never opened');
    const groups = await page.$$eval('#records h3', (heads) => heads.map((head) => head.textContent));
    check(groups.length === 5, `the entry shows ${groups.length} record groups`);
    const links = await page.$$eval('#downloads a', (anchors) => anchors.map((a) => a.getAttribute('href')));
    check(links.length === 6, `the entry offers ${links.length} files`);
    await page.click(`#entries tbody tr[data-number="${second}"] input[type=checkbox]`);
    await until(page, () => document.querySelectorAll('#figure path.curve').length === 2, null, 'no second curve');

    // The pointer over the figure, part of the way across.
    await page.$eval('#figure', (figure) => figure.scrollIntoView());
    const box = await (await page.$('#figure')).boundingBox();
    await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.5);
    await until(page, () => document.getElementById('readout').dataset.point !== undefined, null, 'no readout');
    const readout = await page.$eval('#readout', (out) => ({ ...out.dataset }));
    const folder = join(scratch, 'export');
    run(['export', '--entry', String(first), '--format', 'csv', '--out', folder]);
    const csvName = readdirSync(folder).find((name) => name.endsWith('.spectrum.csv'));
    const rows = readFileSync(join(folder, csvName), 'utf8').trim().split('\n').map((line) => line.split(','));
    const row = rows.find((cells) => cells[0] === readout.point);
    check(row, `export has no point ${readout.point}`);
    const shownValues = [readout.wavelength, readout.reflectance, readout.hull, readout.continuumRemoved].map(Number);
    const exported = row.slice(1, 5).map(Number);
    check(JSON.stringify(shownValues) === JSON.stringify(exported),
      `the readout shows ${shownValues}, export wrote ${exported} for point ${readout.point}`);

    // The continuum-removed switch redraws the same entries.
    await page.click('input[name=view][value=continuum]');
    await until(page, () => document.querySelectorAll('#figure path.hull').length === 0 &&
      document.querySelectorAll('#figure path.curve').length === 2, null, 'the switch did not redraw');
    await page.close();
  },

  // A spectrum file chosen in the match form: the ranking shown is litvis
  // match's, and the best three are overlaid.
  async matchFormRanksAnUpload(browser, url) {
    const folder = join(scratch, 'match');
    run(['export', '--entry', '2', '--format', 'csv', '--out', folder]);
    const name = readdirSync(folder).find((file) => file.endsWith('.spectrum.csv'));
    const ranked = JSON.parse(spawnSync(litvis, ['match', '--format', 'json', '--top', '10', name], { cwd: folder })
      .stdout.toString())[0].matches.map((row) => row.entry);
    const page = await browser.newPage();
    await page.goto(url);
    await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');
    const input = await page.$('#match-file');
    await input.uploadFile(join(folder, name));
    await page.click('#match button');
    await until(page, () => document.body.dataset.matched !== undefined, null, 'no ranking shown');
    const shown = await page.$$eval('#match-table tr[data-entry]', (rows) => rows.map((row) => Number(row.dataset.entry)));
    check(JSON.stringify(shown) === JSON.stringify(ranked), `the page ranks ${shown}, litvis match ${ranked}`);
    const curves = await page.$$eval('#figure path.curve', (paths) => paths.length);
    check(curves === 4, `the figure shows ${curves} curves, not the unknown and its best three`);
    await page.close();
  },
};

let failed = 0;
let browser;
let server;
try {
  server = await startServer();
  try {
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', `--user-data-dir=${join(scratch, 'profile')}`],
    });
  } catch (error) {
    skip(`chromium did not start: ${error.message.split('\n')[0]}`);
  }
  for (const [name, test] of Object.entries(cases)) {
    if (only.length && !only.includes(name)) continue;
    try {
      await test(browser, server.url);
      console.log(`ok ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAILED ${name}: ${error.message}`);
    }
  }
} finally {
  if (browser) await browser.close();
  if (server) {
    const ended = new Promise((resolve) => server.server.once('exit', (code) => resolve(code)));
    server.server.kill('SIGTERM');
    const code = await ended;
    if (code !== 0) {
      failed++;
      console.log(`FAILED the server ended with ${code} after SIGTERM`);
    }
  }
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
