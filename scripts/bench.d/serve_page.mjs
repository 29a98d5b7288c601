// The catalogue page over a whole library in headless chromium: the time
// from asking for the page to its first view (the first hundred rows, the
// filters and the empty figure drawn), and what the server holds, started,
// after that view, after every entry's JSON has been asked for once, and
// after matches on both match workers (one alone makes the first worker's
// matcher; several at once keep it busy, so the second makes its own).
//
// Usage: node serve_page.mjs LITVIS LIBRARY [RUNS]
// Prints "skipped" with the reason when chromium or puppeteer-core is
// missing (tests/browser: npm ci).
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const [litvisArg, library, runsArg] = process.argv.slice(2);
const litvis = resolve(litvisArg);
const runs = Number(runsArg || 5);
const here = dirname(fileURLToPath(import.meta.url));
const puppeteerPath = join(here, '../../tests/browser/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js');
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((path) => existsSync(path));
if (!chromium || !existsSync(puppeteerPath)) {
  console.log(`serve page: skipped (${chromium ? 'no puppeteer-core: npm ci in tests/browser' : 'no chromium'})`);
  process.exit(0);
}
const puppeteer = (await import(puppeteerPath)).default;

function resident(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)[1]) / 1024;
  return `${field('VmRSS').toFixed(1)} MiB resident (peak ${field('VmHWM').toFixed(1)} MiB)`;
}

const started = performance.now();
const server = spawn(litvis, ['serve', '--library', library, '--listen', '127.0.0.1:0', '--access-log', 'off'],
  { stdio: ['ignore', 'pipe', 'ignore'] });
const url = await new Promise((done, fail) => {
  createInterface({ input: server.stdout }).once('line', (line) => done(line.trim()));
  server.once('exit', (code) => fail(new Error(`the server ended with ${code}`)));
});
const startup = performance.now() - started;
console.log(`serve page: ${library}`);
console.log(`serve page: the server answers ${(startup / 1000).toFixed(2)} s after it starts, ${resident(server.pid)}`);

const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
try {
  const times = [];
  let total = 0;
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    const asked = performance.now();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === '1', { polling: 'raf', timeout: 60000 });
    times.push(performance.now() - asked);
    total = await page.evaluate(async () => (await (await fetch('/api/catalog?limit=1')).json()).total);
    await page.close();
  }
  times.sort((a, b) => a - b);
  console.log(`serve page: first view of ${total} entries in ${(times[Math.floor(times.length / 2)] / 1000).toFixed(3)} s ` +
    `(median of ${runs}; fastest ${(times[0] / 1000).toFixed(3)} s, slowest ${(times[times.length - 1] / 1000).toFixed(3)} s)`);
  console.log(`serve page: after the first views, ${resident(server.pid)}`);
  const page = await browser.newPage();
  await page.goto(url);
  const fetched = performance.now();
  const bytes = await page.evaluate(async (count) => {
    let sum = 0;
    for (let n = 1; n <= count; n++) sum += (await (await fetch(`/api/entries/${n}`)).arrayBuffer()).byteLength;
    return sum;
  }, total);
  console.log(`serve page: every entry's JSON once (${(bytes / 2 ** 20).toFixed(0)} MiB in all) in ` +
    `${((performance.now() - fetched) / 1000).toFixed(1)} s, then ${resident(server.pid)}`);
  const matched = await page.evaluate(async () => {
    const upload = await (await fetch('/api/entries/1/spectrum.csv')).arrayBuffer();
    const match = async () => {
      const asked = performance.now();
      const answer = await fetch('/api/match?name=unknown.csv', { method: 'POST', body: upload });
      await answer.arrayBuffer();
      return [answer.status, performance.now() - asked];
    };
    return [await match()];
  });
  const oneWorker = resident(server.pid);
  matched.push(...await page.evaluate(async () => {
    const upload = await (await fetch('/api/entries/1/spectrum.csv')).arrayBuffer();
    const match = async () => {
      const asked = performance.now();
      const answer = await fetch('/api/match?name=unknown.csv', { method: 'POST', body: upload });
      await answer.arrayBuffer();
      return [answer.status, performance.now() - asked];
    };
    return Promise.all(Array.from({ length: 8 }, match));
  }));
  const statuses = [...new Set(matched.map(([status]) => status))].join(', ');
  console.log(`serve page: first match ${(matched[0][1] / 1000).toFixed(2)} s, then ${oneWorker}; 8 at once in ` +
    `${(Math.max(...matched.slice(1).map(([, ms]) => ms)) / 1000).toFixed(2)} s (status ${statuses}); ` +
    `after matches on both workers, ${resident(server.pid)}`);
} finally {
  await browser.close();
  server.kill('SIGTERM');
}
