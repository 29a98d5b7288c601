// litvis serve in a real browser (Debian's chromium, headless, driven by
// puppeteer-core): the screen page typed to an entry's graph and its canvas
// compared dot for dot with the --screenshots picture of the same screen;
// the catalogue page's first view, its search (and where each row's text
// was found), an entry opened and others overlaid, the legend and the
// values under the pointer against what export writes, a match's verdict,
// minerals, features and mixture beside the figure, and a library of the
// whole reference library's size paged, sorted, filtered and searched.
//
// Usage: node serve_browser_test.mjs LITVIS [CASE...]
// Exit 77 (skipped) with the reason when the browser cannot start, or 1
// when LITVIS_REQUIRE_TOOLS=1 says the tools were installed.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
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
async function startServer(args = []) {
  const server = spawn(litvis, ['serve', '--listen', '127.0.0.1:0', '--access-log', 'off', ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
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

// Ends a server as Ctrl-C would; its exit status.
async function stopServer(started) {
  const ended = new Promise((resolve) => started.server.once('exit', (code) => resolve(code)));
  started.server.kill('SIGTERM');
  return ended;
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

  // The first view: the catalogue, a figure that says what to do, a
  // search box whose hint is whole, an icon, and nothing the page asks for
  // missing.
  async firstViewSaysWhatToDo(browser, url) {
    const page = await browser.newPage();
    const failures = [];
    page.on('response', (response) => { if (response.status() >= 400) failures.push(`${response.status()} ${response.url()}`); });
    page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
    await page.goto(url);
    await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');
    const hint = await page.$eval('#figure', (figure) => {
      const text = figure.querySelector('#figure-hint');
      return text ? text.textContent : '';
    });
    check(/Choose an entry in the table/.test(hint) && /identify a spectrum file/.test(hint),
      `the empty figure says "${hint}"`);
    const count = JSON.parse(run(['list', '--format', 'json'])).length;
    check(await page.$eval('#found', (out) => out.textContent) === `${count} entries`, 'the catalogue count is not shown');
    check(Number(await page.$eval('body', (body) => body.dataset.rows)) === count, 'not every entry is listed');
    // The placeholder in the input's own font fits inside its text area.
    const fit = await page.$eval('#find', (input) => {
      const style = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d');
      context.font = `${style.fontSize} ${style.fontFamily}`;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { text: context.measureText(input.placeholder).width, room };
    });
    check(fit.text <= fit.room, `the search hint needs ${fit.text}px and has ${fit.room}px`);
    const icon = await page.evaluate(async () => {
      const response = await fetch('/favicon.ico');
      const bytes = new Uint8Array(await response.arrayBuffer());
      return { status: response.status, type: response.headers.get('content-type'), head: [...bytes.slice(0, 4)] };
    });
    check(icon.status === 200 && icon.type === 'image/x-icon' && icon.head.join() === '0,0,1,0',
      `the icon is ${JSON.stringify(icon)}`);
    // Opening an entry replaces the hint with its curve.
    await page.click('#entries tbody tr[data-number="1"] td:nth-child(3)');
    await until(page, () => document.querySelectorAll('#figure path.curve').length === 1 &&
      !document.getElementById('figure-hint'), null, 'the hint stays over the curve');
    check(failures.length === 0, `the page met ${failures.join('; ')}`);
    await page.close();
  },

  // Search, open, overlay; the legend, band marks, band table and the
  // values under the pointer.
  async catalogueSearchOpenOverlayReadout(browser, url) {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
    await page.goto(url);
    await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');

    // Each row a search finds says where: "found in FIELD: ...text...",
    // the text it found marked, as list --find reports it; full-width
    // letters find and mark their ASCII forms.
    for (const [term, marks] of [['vergo', 'vergo'], ['kaolinite', 'kaolinite'], ['ＶＥＲＧＯ', 'vergo']]) {
      const listed = JSON.parse(run(['list', '--find', term, '--format', 'json']));
      await page.$eval('#find', (input) => { input.value = ''; });
      await page.type('#find', term);
      await page.click('#search button[type=submit]');
      await until(page, (count) => document.querySelectorAll('#entries tbody tr[data-number]').length === count &&
        document.querySelectorAll('#entries tr.found-row').length === count, listed.length, `the search for ${term} shows another number of rows`);
      const shown = await page.$$eval('#entries tbody tr[data-number]', (rows) => rows.map((row) => {
        const found = row.nextElementSibling;
        return {
          number: Number(row.dataset.number),
          field: found.querySelector('.found-field').textContent,
          marked: (found.querySelector('mark') || {}).textContent,
          title: row.title,
        };
      }));
      check(JSON.stringify(shown.map((row) => row.number)) === JSON.stringify(listed.map((entry) => entry.number)),
        `search ${term} shows ${shown.map((row) => row.number)}`);
      shown.forEach((row, i) => {
        check(row.field === `found in ${listed[i].found_in}: `, `row ${row.number} says "${row.field}"`);
        check(row.marked && row.marked.toLowerCase() === marks, `row ${row.number} marks "${row.marked}"`);
        check(row.title === `found in ${listed[i].found_in}: ${listed[i].found_text}`, `row ${row.number}'s title is "${row.title}"`);
      });
    }
    const expected = JSON.parse(run(['list', '--find', 'kaolinite', '--format', 'json'])).map((entry) => entry.number);
    const [first, second] = expected;
    await page.click(`#entries tbody tr[data-number="${first}"] td:nth-child(3)`);
    await until(page, () => !document.getElementById('entry').hidden, null, 'the entry never opened');
    const groups = await page.$$eval('#records h3', (heads) => heads.map((head) => head.textContent));
    check(groups.length === 5, `the entry shows ${groups.length} record groups`);
    const links = await page.$$eval('#downloads a', (anchors) => anchors.map((a) => a.getAttribute('href')));
    check(links.length === 6, `the entry offers ${links.length} files`);
    await page.click(`#entries tbody tr[data-number="${second}"] input[type=checkbox]`);
    await until(page, () => document.querySelectorAll('#figure path.curve').length === 2, null, 'no second curve');

    // The bands: a mark at each centre, and the table at the precision
    // the measurement has (centres to 3 decimals, depths to 1).
    const entry = JSON.parse((await page.evaluate(async (n) => (await fetch(`/api/entries/${n}`)).text(), first)));
    const marks = await page.$$eval('#figure .band-mark', (lines) => lines.map((line) => Number(line.dataset.centre)));
    check(JSON.stringify(marks) === JSON.stringify(entry.bands.map((band) => band.wavelength_um)),
      `the figure marks bands at ${marks}`);
    const bandRows = await page.$$eval('#bands tr', (rows) => rows.slice(1).map((row) => [...row.cells].map((cell) => cell.textContent)));
    entry.bands.forEach((band, i) => {
      check(bandRows[i][2] === band.wavelength_um.toFixed(3) && bandRows[i][3] === band.depth_percent.toFixed(1),
        `band ${band.rank} is shown as ${bandRows[i]}`);
    });

    // The legend: one entry a curve, its key in the curve's colour, all of
    // it outside the plot.
    const legend = await page.evaluate(() => {
      const plot = document.getElementById('plot-area').getBoundingClientRect();
      const box = document.getElementById('legend').getBoundingClientRect();
      const curves = [...document.querySelectorAll('#figure path.curve')].map((path) => [path.dataset.curve, path.getAttribute('stroke')]);
      const keys = [...document.querySelectorAll('#legend li')].map((item) => [item.dataset.curve, item.querySelector('.key line').getAttribute('stroke')]);
      const overlaps = box.left < plot.right && box.right > plot.left && box.top < plot.bottom && box.bottom > plot.top;
      return { curves, keys, overlaps };
    });
    check(JSON.stringify(legend.keys) === JSON.stringify(legend.curves), `the legend keys ${JSON.stringify(legend.keys)} for curves ${JSON.stringify(legend.curves)}`);
    check(new Set(legend.keys.map((key) => key[1])).size === 2, 'two curves share a colour');
    check(!legend.overlaps, 'the legend lies over the plot');

    // The pointer over each curve in turn: the readout is the curve nearest
    // it, exactly as export writes its point, and the legend gives every
    // curve's value at that wavelength.
    await page.$eval('#figure', (figure) => figure.scrollIntoView());
    const box = await (await page.$('#figure')).boundingBox();
    const seen = new Set();
    for (const number of [first, second]) {
      const target = await page.evaluate((n, fraction) => {
        const path = document.querySelector(`#figure path.curve[data-number="${n}"]`);
        const figure = document.getElementById('figure');
        const point = path.getPointAtLength(path.getTotalLength() * fraction);
        const scale = figure.getBoundingClientRect().width / 760;
        return { x: point.x * scale, y: point.y * scale };
      }, number, 0.45);
      await page.mouse.move(box.x + target.x, box.y + target.y);
      await until(page, (n) => document.getElementById('readout').dataset.entry === String(n), number,
        `the readout is not of entry ${number} under the pointer`);
      const readout = await page.$eval('#readout', (out) => ({ ...out.dataset }));
      seen.add(readout.entry);
      const folder = join(scratch, `export-${number}`);
      run(['export', '--entry', String(number), '--format', 'csv', '--out', folder]);
      const csvName = readdirSync(folder).find((name) => name.endsWith('.spectrum.csv'));
      const rows = readFileSync(join(folder, csvName), 'utf8').trim().split('\n').map((line) => line.split(','));
      const row = rows.find((cells) => cells[0] === readout.point);
      check(row, `export has no point ${readout.point}`);
      const shownValues = [readout.wavelength, readout.reflectance, readout.hull, readout.continuumRemoved].map(Number);
      const exported = row.slice(1, 5).map(Number);
      check(JSON.stringify(shownValues) === JSON.stringify(exported),
        `the readout shows ${shownValues}, export wrote ${exported} for point ${readout.point}`);
      const values = await page.$$eval('#legend li .value', (spans) => spans.map((span) => span.textContent));
      check(values.length === 2 && values.every((text) => /^\d+(\.\d+)? %$/.test(text)), `the legend reads ${values}`);
      check(values[[first, second].indexOf(number)] === `${readout.reflectance} %`, `the legend's ${values} miss ${readout.reflectance}`);
    }
    check(seen.size === 2, 'the readout did not follow the pointer from curve to curve');

    // Filtered by a mineral the catalogue detects: the rows that name it.
    await page.click('#clear-search');
    const all = JSON.parse(run(['list', '--format', 'json']));
    const withAnatase = all.filter((e) => e.detected_minerals.some((m) => m.toLowerCase() === 'anatase')).map((e) => e.number);
    await page.select('#mineral', 'Anatase');
    await until(page, (count) => document.querySelectorAll('#entries tbody tr[data-number]').length === count,
      withAnatase.length, 'the mineral filter shows another number of rows');
    const filtered = await page.$$eval('#entries tbody tr[data-number]', (rows) => rows.map((row) => Number(row.dataset.number)));
    check(JSON.stringify(filtered) === JSON.stringify(withAnatase), `the filter keeps ${filtered}, not ${withAnatase}`);

    // The continuum-removed switch redraws the same entries.
    await page.click('input[name=view][value=continuum]');
    await until(page, () => document.querySelectorAll('#figure path.hull').length === 0 &&
      document.querySelectorAll('#figure path.curve').length === 2, null, 'the switch did not redraw');
    await page.close();
  },

  // A spectrum file identified in the form, Mixtures ticked: the verdict,
  // minerals, features and mixture litvis match gives, beside the figure
  // that draws the unknown (in the legend), the best three, the features'
  // windows and centres, and the mixture.
  async matchShowsVerdictMineralsFeaturesMixture(browser, url) {
    const folder = join(scratch, 'match');
    // A mixture of two entries' spectra, so that a mixture is found.
    run(['export', '--entry', '1', '--format', 'csv', '--out', folder]);
    run(['export', '--entry', '30', '--format', 'csv', '--out', folder, '--replace']);
    const exported = readdirSync(folder).filter((file) => file.endsWith('.spectrum.csv')).sort();
    const read = (name) => readFileSync(join(folder, name), 'utf8').trim().split('\n').slice(1).map((line) => line.split(',').map(Number));
    const [a, b] = exported.map(read);
    const mixed = a.map((row) => {
      const w = row[1];
      let nearest = b[0];
      for (const other of b) if (Math.abs(other[1] - w) < Math.abs(nearest[1] - w)) nearest = other;
      return `${w},${(0.6 * row[2] + 0.4 * nearest[2]).toFixed(4)}`;
    });
    const name = 'mixed.csv';
    writeFileSync(join(folder, name), `wavelength_um,reflectance_percent\n${mixed.join('\n')}\n`);
    const result = JSON.parse(spawnSync(litvis, ['match', '--format', 'json', '--top', '10', '--mixtures', name], { cwd: folder })
      .stdout.toString())[0];
    check(result.mixture && result.mixture.entries.length === 2, `litvis match finds no mixture: ${JSON.stringify(result.mixture)}`);

    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(url);
    await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');
    const input = await page.$('#match-file');
    await input.uploadFile(join(folder, name));
    await page.click('#match-mixtures');
    await page.click('#match button');
    await until(page, () => document.body.dataset.matched !== undefined, null, 'no ranking shown');
    const shown = await page.$$eval('#match-table tr[data-entry]', (rows) => rows.map((row) => Number(row.dataset.entry)));
    const ranked = result.matches.map((row) => row.entry);
    check(JSON.stringify(shown) === JSON.stringify(ranked), `the page ranks ${shown}, litvis match ${ranked}`);

    const v = result.verdict;
    const verdict = await page.$eval('#verdict', (box) => [box.textContent, box.className]);
    const words = { identified: `Identified: ${v.mineral}`, ambiguous: `Ambiguous: ${v.mineral} or ${v.second_mineral}`, unidentified: 'Unidentified' }[v.status];
    check(verdict[0].startsWith(words) && verdict[1] === v.status, `the verdict reads "${verdict[0]}" for ${JSON.stringify(v)}`);
    const minerals = await page.$$eval('#mineral-table tr', (rows) => rows.slice(1).map((row) => [...row.cells].map((cell) => cell.textContent)));
    check(minerals.length === result.minerals.length, `${minerals.length} minerals shown of ${result.minerals.length}`);
    result.minerals.forEach((m, i) => {
      check(minerals[i][1] === m.mineral && minerals[i][3] === m.best_score.toFixed(3) &&
        minerals[i][4] === m.score.toFixed(3) && minerals[i][5] === m.confidence.toFixed(2),
        `mineral ${m.rank} is shown as ${minerals[i]}`);
    });
    const best = result.matches[0];
    const features = await page.$$eval('#feature-table tr', (rows) => rows.slice(1).map((row) => [...row.cells].map((cell) => cell.textContent)));
    check(features.length === best.features.length && best.features.length > 0, `${features.length} features shown of ${best.features.length}`);
    best.features.forEach((f, i) => {
      check(features[i][0] === f.wavelength_um.toFixed(3) && features[i][1] === f.depth_percent.toFixed(1) &&
        features[i][2] === f.unknown_depth_percent.toFixed(1), `feature ${i + 1} is shown as ${features[i]}`);
    });
    const marked = await page.evaluate(() => ({
      windows: [...document.querySelectorAll('#figure .feature-window')].map((w) => Number(w.dataset.centre)),
      dots: [...document.querySelectorAll('#figure .feature-dot')].map((d) => d.dataset.curve),
    }));
    check(JSON.stringify(marked.windows) === JSON.stringify(best.features.map((f) => f.wavelength_um)), `the windows shaded are at ${marked.windows}`);
    check(marked.dots.filter((curve) => curve === 'unknown').length === best.features.length &&
      marked.dots.filter((curve) => curve === `entry-${best.entry}`).length === best.features.length,
    `the feature centres are marked on ${marked.dots}`);

    const mixture = await page.$eval('#mixture', (line) => line.textContent);
    result.mixture.entries.forEach((entry, k) => {
      check(mixture.includes(`${result.mixture.fractions[k].toFixed(3)} × ${entry} `), `the mixture line "${mixture}" misses entry ${entry}`);
    });
    const legend = await page.$$eval('#legend li', (items) => items.map((item) => [item.dataset.curve, item.querySelector('.label').textContent]));
    const curveIds = await page.$$eval('#figure path.curve', (paths) => paths.map((path) => path.dataset.curve));
    check(legend.some(([id, label]) => id === 'unknown' && label.includes(name)), `the unknown is not in the legend: ${legend}`);
    check(legend.some(([id]) => id === 'mixture') && curveIds.includes('mixture'), 'the mixture is not drawn');
    check(curveIds.filter((id) => id.startsWith('entry-')).length === 3, `the figure shows ${curveIds}, not the best three`);

    // Beside the figure: the result starts in the figure's column, right
    // under the figure, above the entry's records.
    const where = await page.evaluate(() => {
      const figure = document.getElementById('figure').getBoundingClientRect();
      const verdictBox = document.getElementById('verdict').getBoundingClientRect();
      const catalogue = document.getElementById('catalogue-area').getBoundingClientRect();
      return { figureLeft: figure.left, figureBottom: figure.bottom, left: verdictBox.left, top: verdictBox.top, catalogueRight: catalogue.right };
    });
    check(where.left >= where.figureLeft - 1 && where.left > where.catalogueRight && where.top - where.figureBottom < 250,
      `the verdict sits at ${JSON.stringify(where)}`);
    await page.close();
  },

  // A library of the whole reference library's size (2,500 spectra in five
  // chapters, made here): its first view is a page of rows, and the server
  // pages, sorts, filters and searches it.
  async matchAtSensorSaysItsBands(browser, url) {
    const folder = join(scratch, 'sensor');
    run(['export', '--entry', '2', '--format', 'csv', '--out', folder]);
    const name = readdirSync(folder).find((file) => file.endsWith('.spectrum.csv'));
    const matchOf = (args) => JSON.parse(spawnSync(litvis, ['match', '--format', 'json', '--top', '5', ...args, name], { cwd: folder })
      .stdout.toString())[0];
    const atSensor = matchOf(['--sensor', 'worldview3']);
    const plain = matchOf([]);
    check(atSensor.sensor === 'worldview3' && atSensor.sensor_bands > 0, `litvis match --sensor gives ${JSON.stringify(atSensor).slice(0, 200)}`);
    // The values it compared: the unknown's at every band (null where it has
    // none, as many numbers as sensor_bands says) and each entry's at the same.
    const known = (atSensor.bands || []).filter((b) => b.reflectance_percent !== null);
    check(known.length === atSensor.sensor_bands && atSensor.matches.every((m) => (m.bands || []).length === atSensor.bands.length),
      `litvis match --sensor gives the bands ${JSON.stringify(atSensor.bands)} and entries' ${JSON.stringify(atSensor.matches.map((m) => m.bands))}`);
    check(plain.bands === undefined && plain.matches.every((m) => m.bands === undefined), 'litvis match without a sensor gives band values');

    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(url);
    await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');
    const input = await page.$('#match-file');
    await input.uploadFile(join(folder, name));
    await page.$eval('#match-top', (box) => { box.value = '5'; });
    const shownMatch = async (sensor) => {
      await page.select('#match-sensor', sensor);
      await page.evaluate(() => { delete document.body.dataset.matched; });
      await page.click('#match button');
      await until(page, () => document.body.dataset.matched !== undefined, null, `no ranking shown at sensor "${sensor}"`);
      return page.evaluate(() => ({
        ranked: [...document.querySelectorAll('#match-table tr[data-entry]')].map((row) => Number(row.dataset.entry)),
        at: document.getElementById('match-at-sensor')?.textContent ?? null,
        verdict: document.getElementById('verdict').textContent,
        // Each curve's band points: how many, and whether all are in its colour.
        points: [...document.querySelectorAll('#figure path.curve')].map((curve) => {
          const dots = [...document.querySelectorAll(`#figure circle.sensor-point[data-curve="${curve.dataset.curve}"]`)];
          return [curve.dataset.curve, dots.length, dots.every((dot) => dot.getAttribute('fill') === curve.getAttribute('stroke'))];
        }),
      }));
    };
    // Every built-in sensor is offered, by the title litvis sensors gives.
    const offered = await page.$$eval('#match-sensor option', (options) => options.map((o) => [o.value, o.textContent]));
    // The table's rows: a name, two spaces or more, the title.
    const listed = spawnSync(litvis, ['sensors'], {}).stdout.toString().split('\n').slice(1)
      .filter((line) => /^\S+\s{2,}\S/.test(line)).map((line) => line.split(/\s{2,}/).slice(0, 2));
    check(JSON.stringify(offered) === JSON.stringify([['', 'none'], ...listed]), `the page offers ${offered}, litvis sensors lists ${listed}`);

    const shown = await shownMatch('worldview3');
    check(shown.at === `At ${atSensor.sensor_bands} WorldView-3 bands`, `the page says "${shown.at}" at the sensor`);
    check(JSON.stringify(shown.ranked) === JSON.stringify(atSensor.matches.map((m) => m.entry)),
      `at the sensor the page ranks ${shown.ranked}, litvis match --sensor ${atSensor.matches.map((m) => m.entry)}`);
    check(shown.verdict.includes(atSensor.verdict.mineral), `the verdict "${shown.verdict}" is not litvis match's ${atSensor.verdict.mineral}`);
    // The unknown and the best three overlaid each get a point in their own
    // colour at every band they have a value at.
    const expected = [
      ...atSensor.matches.slice(0, 3).map((m) => [`entry-${m.entry}`, m.bands.filter((v, i) => v !== null && atSensor.bands[i].reflectance_percent !== null).length, true]),
      ['unknown', known.length, true],
    ];
    check(JSON.stringify([...shown.points].sort()) === JSON.stringify([...expected].sort()),
      `at the sensor the page draws band points ${JSON.stringify(shown.points)}, litvis match gives ${JSON.stringify(expected)}`);
    // Back to none: whole spectra again, and no word of a sensor.
    const again = await shownMatch('');
    check(again.at === null && again.points.every(([, count]) => count === 0) && JSON.stringify(again.ranked) === JSON.stringify(plain.matches.map((m) => m.entry)),
      `with no sensor the page shows ${JSON.stringify(again)}`);
    await page.close();
  },

  // An ENVI library is two files: chosen together, they are sent
  // together, and the page ranks what litvis match ranks for the pair.
  async matchSendsALibraryWithItsHeader(browser, url) {
    const folder = join(scratch, 'pair');
    mkdirSync(folder, { recursive: true });
    const fixtures = resolve(fileURLToPath(import.meta.url), '..', '..', 'fixtures', 'sources', 'envi');
    const names = ['beckman_le.sli', 'beckman_le.hdr'];
    for (const name of names) writeFileSync(join(folder, name), readFileSync(join(fixtures, name)));
    const result = JSON.parse(spawnSync(litvis, ['match', '--format', 'json', '--top', '5', names[0]], { cwd: folder })
      .stdout.toString())[0];
    check(result.matches && result.matches.length > 0, `litvis match ranks nothing for the pair: ${JSON.stringify(result).slice(0, 200)}`);

    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(url);
    await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');
    const input = await page.$('#match-file');
    // The header first: the page finds the spectrum file itself.
    await input.uploadFile(join(folder, names[1]), join(folder, names[0]));
    await page.$eval('#match-top', (box) => { box.value = '5'; });
    await page.click('#match button');
    await until(page, () => document.body.dataset.matched !== undefined ||
      document.getElementById('match-result').textContent.includes('could not'), null, 'no ranking shown');
    const shown = await page.evaluate(() => ({
      ranked: [...document.querySelectorAll('#match-table tr[data-entry]')].map((row) => Number(row.dataset.entry)),
      said: document.getElementById('match-result').textContent.slice(0, 300),
    }));
    check(JSON.stringify(shown.ranked) === JSON.stringify(result.matches.map((m) => m.entry)),
      `for the pair the page ranks ${shown.ranked} ("${shown.said}"), litvis match ${result.matches.map((m) => m.entry)}`);

    // The header alone is refused with the reason.
    await input.uploadFile(join(folder, names[1]));
    await page.evaluate(() => { delete document.body.dataset.matched; });
    await page.click('#match button');
    await until(page, () => document.getElementById('match-result').textContent.includes('could not'), null,
      'a header alone was not refused');
    const refused = await page.$eval('#match-result', (box) => box.textContent);
    check(refused.includes('beckman_le.hdr') && refused.includes('spectrum file'), `a header alone reads "${refused}"`);
    await page.close();
  },

  async libraryOfThousands(browser) {
    const library = join(scratch, 'library');
    const chapters = ['ChapterA_Artificial', 'ChapterM_Minerals', 'ChapterS_Soils', 'ChapterV_Vegetation', 'ChapterL_Liquids'];
    const names = ['Kaolinite', 'Alunite', 'Calcite', 'Gypsum', 'Hematite', 'Muscovite', 'Talc', 'Dolomite'];
    for (const chapter of chapters) mkdirSync(join(library, chapter), { recursive: true });
    for (let i = 0; i < 2500; i++) {
      const centre = 1.4 + (i % 17) * 0.06;
      const lines = ['wavelength_um,reflectance'];
      for (let k = 0; k < 120; k++) {
        const w = 0.4 + k * 0.018;
        lines.push(`${w.toFixed(4)},${(0.3 + (0.2 * w) / 2.6 - 0.15 * Math.exp(-(((w - centre) / 0.04) ** 2))).toFixed(5)}`);
      }
      writeFileSync(join(library, chapters[i % 5], `${names[i % 8]}_S${i + 1}.csv`), `${lines.join('\n')}\n`);
    }
    const listed = JSON.parse(run(['list', '--library', library, '--format', 'json']));
    check(listed.length === 2500, `the library lists ${listed.length} spectra`);
    const server = await startServer(['--library', library]);
    const page = await browser.newPage();
    let ended;
    try {
      await page.goto(server.url);
      await until(page, () => document.body.dataset.ready === '1', null, 'the page never became ready');
      const first = await page.evaluate(() => ({
        rows: [...document.querySelectorAll('#entries tbody tr[data-number]')].map((row) => Number(row.dataset.number)),
        found: document.getElementById('found').textContent,
        pages: document.getElementById('page-of').textContent,
        chapters: [...document.querySelectorAll('#chapter option')].map((option) => option.value),
      }));
      check(JSON.stringify(first.rows) === JSON.stringify(listed.slice(0, 100).map((e) => e.number)), `the first view lists ${first.rows.length} rows`);
      check(first.found === '2,500 entries' && first.pages === 'page 1 of 25 (rows 1–100)', `the first view says "${first.found}", "${first.pages}"`);
      check(JSON.stringify(first.chapters) === JSON.stringify(['', ...[...chapters].sort()]), `the chapters offered are ${first.chapters}`);

      const rowsShown = () => page.$$eval('#entries tbody tr[data-number]', (rows) => rows.map((row) => row.cells[2].textContent));
      const natural = (x, y) => x.localeCompare(y, 'en', { numeric: true, sensitivity: 'base' });
      const byId = listed.map((e) => e.sample_id).sort(natural);
      // Sorted by a column (twice: the other way), then the next page.
      await page.click('#entries th[data-key="sample_id"]');
      await until(page, (want) => document.querySelector('#entries tbody tr[data-number] td:nth-child(3)').textContent === want,
        byId[0], 'the table did not sort by sample ID');
      check(JSON.stringify(await rowsShown()) === JSON.stringify(byId.slice(0, 100)), 'the first page is not the first hundred by sample ID');
      await page.click('#pager button[data-go="next"]');
      await until(page, () => document.getElementById('page-of').textContent.startsWith('page 2 of 25'), null, 'no second page');
      check(JSON.stringify(await rowsShown()) === JSON.stringify(byId.slice(100, 200)), 'the second page is not the next hundred');
      await page.click('#entries th[data-key="sample_id"]');
      await until(page, (want) => document.querySelector('#entries tbody tr[data-number] td:nth-child(3)').textContent === want,
        byId[byId.length - 1], 'the table did not sort the other way');
      check(await page.$eval('#entries th[data-key="sample_id"]', (th) => th.getAttribute('aria-sort')) === 'descending', 'the heading does not say the order');

      // A chapter, then a search within it, on the server.
      await page.select('#chapter', 'ChapterM_Minerals');
      await until(page, () => document.getElementById('found').textContent === '500 of 2,500 entries found', null, 'the chapter filter did not apply');
      const term = 'gypsum';
      const found = JSON.parse(run(['list', '--library', library, '--find', term, '--format', 'json']))
        .filter((e) => e.reference.startsWith('ChapterM_Minerals/'));
      await page.type('#find', term);
      await page.click('#search button[type=submit]');
      await until(page, (n) => document.getElementById('found').textContent === `${n} of 2,500 entries found`, found.length, 'the search in the chapter found another number');
      const ids = await rowsShown();
      check(JSON.stringify(ids) === JSON.stringify(found.map((e) => e.sample_id).sort(natural).reverse().slice(0, 100)),
        'the search in the chapter lists other rows');
      // An entry of the library opens and draws.
      await page.click('#entries tbody tr[data-number] td:nth-child(3)');
      await until(page, () => document.querySelectorAll('#figure path.curve').length === 1, null, 'the library entry never drew');
    } finally {
      await page.close();
      ended = await stopServer(server);
    }
    check(ended === 0, `the library's server ended with ${ended} after SIGTERM`);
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
    const code = await stopServer(server);
    if (code !== 0) {
      failed++;
      console.log(`FAILED the server ended with ${code} after SIGTERM`);
    }
  }
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
