// Figures of the browser build in headless chromium on localhost: the size
// of what the page loads, the time from navigation to the first complete
// table frame, and the CPU the tab takes while the game waits for a key.
// Usage: node bench/web_bench.mjs WEB_BUILD_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '../build-web'));
const LOADS = 7;
const IDLE_SECONDS = 5;
// The picture counts as complete once it has stayed unchanged this long.
const SETTLED_MS = 500;

const kb = (bytes) => (bytes / 1024).toFixed(1).padStart(7) + ' KB';
let rawTotal = 0;
let gzipTotal = 0;
console.log('size           raw     gzip -9');
for (const name of ['index.html', 'keilo.js', 'keilo.wasm']) {
  const data = fs.readFileSync(path.join(buildDir, name));
  const packed = zlib.gzipSync(data, { level: 9 }).length;
  rawTotal += data.length;
  gzipTotal += packed;
  console.log(`${name.padEnd(11)} ${kb(data.length)} ${kb(packed)}`);
}
console.log(`${'total'.padEnd(11)} ${kb(rawTotal)} ${kb(gzipTotal)}`);

const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium || true'], { encoding: 'utf8' }).trim();
if (!chromiumPath) {
  console.log('chromium is not installed: no browser figures');
  process.exit(0);
}
const { chromium } = await import(pathToFileURL(path.join(here, '../tests/web/node_modules/playwright-core/index.mjs')));
const { serveDirectory } = await import(pathToFileURL(path.join(here, '../scripts/serve-web.mjs')));
const server = await serveDirectory(buildDir);
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  // Fresh pages, the files served from memory-cached disk, no HTTP cache.
  const first = [];
  const settled = [];
  for (let i = 0; i < LOADS; ++i) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction((quiet) => window.keiloLastFrameMs !== undefined &&
      performance.now() - window.keiloLastFrameMs > quiet, SETTLED_MS, { polling: 50 });
    const times = await page.evaluate(() => {
      const canvas = document.getElementById('keilo-screen');
      const pixel = (x, y) => Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)).join();
      return { first: window.keiloFirstFrameMs, last: window.keiloLastFrameMs, frames: window.keiloFrames,
        table: pixel(300, 120) === '0,170,0' && pixel(104, 343) === '255,255,85' };
    });
    if (!times.table) throw new Error('the settled picture is not the table');
    first.push(times.first);
    settled.push(times.last);
    await context.close();
  }
  console.log(`first frame after navigation: median ${median(first).toFixed(1)} ms of ${LOADS} loads ` +
    `(${Math.min(...first).toFixed(1)}..${Math.max(...first).toFixed(1)})`);
  console.log(`complete table frame (last change before ${SETTLED_MS} ms unchanged): median ` +
    `${median(settled).toFixed(1)} ms (${Math.min(...settled).toFixed(1)}..${Math.max(...settled).toFixed(1)})`);

  // The tab's CPU while the game waits at the table: the renderer process's
  // CPU time and the page's main-thread task time over a stretch of idling,
  // before any key (no sound yet) and after one (the sound output running).
  const context = await browser.newContext();
  const page = await context.newPage();
  const client = await context.newCDPSession(page);
  await client.send('Performance.enable');
  const browserClient = await browser.newBrowserCDPSession();
  const rendererCpu = async () => {
    const { processInfo } = await browserClient.send('SystemInfo.getProcessInfo');
    return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
  };
  const taskSeconds = async () => (await client.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value;
  const idle = async (what) => {
    const cpu0 = await rendererCpu();
    const task0 = await taskSeconds();
    const frames0 = await page.evaluate(() => window.keiloFrames || 0);
    await page.waitForTimeout(IDLE_SECONDS * 1000);
    const cpu = (await rendererCpu() - cpu0) / IDLE_SECONDS * 100;
    const task = (await taskSeconds() - task0) / IDLE_SECONDS * 100;
    const frames = await page.evaluate(() => window.keiloFrames || 0) - frames0;
    console.log(`idle, ${what}: renderer CPU ${cpu.toFixed(2)} %, main-thread tasks ` +
      `${task.toFixed(2)} %, ${frames} frames presented, over ${IDLE_SECONDS} s`);
  };
  await page.setContent('<canvas width="640" height="480"></canvas>');
  await page.waitForTimeout(1000);
  await idle('for comparison, an empty page');
  await page.goto(url);
  await page.waitForFunction(() => window.keiloFrames > 0);
  await page.waitForTimeout(1000);
  await idle('no key yet');
  // The sound output runs from the first key and pauses after a second of
  // silence.
  await page.keyboard.press('p');
  await page.waitForTimeout(2000);
  await idle('after a key');

  // From a key's event to the first frame presented after it, the menu
  // opening and closing in turn while the game dozes between polls.
  await page.evaluate(() => window.addEventListener('keydown', (event) => { window.benchKeyAt = event.timeStamp; }));
  const latencies = [];
  for (let i = 0; i < 10; ++i) {
    const frames = await page.evaluate(() => window.keiloFrames);
    await page.keyboard.press('Escape');
    await page.waitForFunction((before) => window.keiloFrames > before, frames, { polling: 10 });
    latencies.push(await page.evaluate(() => window.keiloLastFrameMs - window.benchKeyAt));
    await page.waitForTimeout(300);
  }
  console.log(`key to frame (ESC, menu open and closed): median ${median(latencies).toFixed(1)} ms ` +
    `(${Math.min(...latencies).toFixed(1)}..${Math.max(...latencies).toFixed(1)})`);
} finally {
  await browser.close();
  server.close();
}
