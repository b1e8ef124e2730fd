// SPDX-License-Identifier: GPL-2.0-or-later
// Figures of the browser build in headless chromium on localhost: the size
// of everything the page loads, the time from navigation to the first
// complete table frame (on a desktop page, and on a phone with the CPU
// slowed four times: against a blank page that draws one rectangle, loads of
// the two taking turns, and offline from the service worker's cache), the
// sound (key to the first sample of its cue handed to the output, and gaps
// over a session), the CPU the tab takes while the game waits for a key, and
// the time from a key or a tap to the frame that shows what it did.
// The start on a desktop page is measured in Firefox and WebKit as well.
// Usage: node bench/web_bench.mjs WEB_BUILD_DIR [size|start|engines|sound|idle|input ...]
// (the parts named, or all of them).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { workerBuild } from '../tests/web/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '../build-web'));
const parts = process.argv.slice(3);
const runs = (part) => parts.length === 0 || parts.includes(part);
const LOADS = 7;
// Loads of the game and of the blank page each, taking turns.
const PAIRED_LOADS = 15;
const START_RATIO_LIMIT = 1.5;
const SIZE_LIMIT_KB = 60;
// Bet cues typed this far apart find the tone generator still running.
const BET_KEY_INTERVAL_MS = 80;
const BET_KEYS = 40;
const SESSION_CUES = 100;
const KEY_TO_SOUND_LIMIT_MS = 30;
const IDLE_SECONDS = 10;
// The picture counts as complete once it has stayed unchanged this long.
const SETTLED_MS = 500;
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };
// A mid-range phone's CPU, as DevTools emulates it.
const PHONE_SLOWDOWN = 4;
const TAPS = 10;

// The page, and every file its service worker fetches: all that a visit
// loads.
const files = ['sw.js', ...workerBuild(buildDir).files.map((file) => file.path)];
const kb = (bytes) => (bytes / 1024).toFixed(1).padStart(7) + ' KB';
let rawTotal = 0;
let gzipTotal = 0;
console.log('size                      raw     gzip -9');
for (const name of files) {
  const data = fs.readFileSync(path.join(buildDir, name));
  const packed = zlib.gzipSync(data, { level: 9 }).length;
  rawTotal += data.length;
  gzipTotal += packed;
  console.log(`${name.padEnd(22)} ${kb(data.length)} ${kb(packed)}`);
}
console.log(`${'total'.padEnd(22)} ${kb(rawTotal)} ${kb(gzipTotal)}` +
  ` (limit ${SIZE_LIMIT_KB} KB gzip: ${gzipTotal <= SIZE_LIMIT_KB * 1024 ? 'met' : 'NOT MET'})`);
if (parts.length > 0 && parts.every((part) => part === 'size')) process.exit(0);

const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium || true'], { encoding: 'utf8' }).trim();
if (!chromiumPath) {
  console.log('chromium is not installed: no browser figures');
  process.exit(0);
}
const { chromium } = await import(pathToFileURL(path.join(here, '../tests/web/node_modules/playwright-core/index.mjs')));
const { serveDirectory } = await import(pathToFileURL(path.join(here, '../scripts/serve-web.mjs')));
const server = await serveDirectory(buildDir);
const url = `http://127.0.0.1:${server.address().port}/index.html`;
// The floor of a start: a page with the game's viewport that draws one
// 640x480 rectangle into a canvas, from a server of its own.
const blankDir = fs.mkdtempSync(path.join(os.tmpdir(), 'keilo-blank-'));
fs.writeFileSync(path.join(blankDir, 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<style>html, body { margin: 0; background: #000; }</style></head>
<body><canvas id="keilo-screen" width="640" height="480"></canvas><script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false });
context.fillStyle = '#00aa00';
context.fillRect(0, 0, 640, 480);
window.keiloFirstFrameMs = window.keiloLastFrameMs = performance.now();
</script></body></html>
`);
const blankServer = await serveDirectory(blankDir);
const blankUrl = `http://127.0.0.1:${blankServer.address().port}/index.html`;
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `median ${median(values).toFixed(1)} ms of ${values.length} ` +
  `(${Math.min(...values).toFixed(1)}..${Math.max(...values).toFixed(1)})`;

// Loads the game in `page` and waits for the picture to settle: the times of
// the program's first frame and of its complete table, and of the first
// paint of a complete table (the page's picture of it, shown while the
// program loads, or else the program's), from navigation; for the blank
// page, the paint of its rectangle.
async function loadTimes(page, slowdown = 1, target = url) {
  if (slowdown !== 1) {
    const client = await page.context().newCDPSession(page);
    await client.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
  }
  await page.goto(target);
  await page.waitForFunction((quiet) => window.keiloLastFrameMs !== undefined &&
    performance.now() - window.keiloLastFrameMs > quiet, SETTLED_MS, { polling: 50 });
  const times = await page.evaluate(() => {
    const canvas = document.getElementById('keilo-screen');
    const pixel = (x, y) => Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)).join();
    return { first: window.keiloFirstFrameMs, last: window.keiloLastFrameMs,
      // Painted: the first contentful paint, once the page has handed the
      // complete table over.
      shown: Math.max(performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? 0,
        Math.min(window.keiloStartPictureMs ?? Infinity, window.keiloLastFrameMs)),
      painted: performance.getEntriesByName('first-contentful-paint').length > 0,
      table: pixel(300, 120) === '0,170,0' && pixel(104, 343) === '255,255,85' };
  });
  if (!times.table && target === url) throw new Error('the settled picture is not the table');
  return times;
}

// From an input's event to the first frame presented after it, the menu
// opening and closing in turn while the game dozes between polls. `press`
// gives the input; `eventType` is the event whose time counts.
async function inputToFrame(page, eventType, press) {
  await page.evaluate((type) => window.addEventListener(type, (event) => { window.benchInputAt = event.timeStamp; }, true),
    eventType);
  const latencies = [];
  for (let i = 0; i < TAPS; ++i) {
    const frames = await page.evaluate(() => window.keiloFrames);
    await press();
    await page.waitForFunction((before) => window.keiloFrames > before, frames, { polling: 10 });
    latencies.push(await page.evaluate(() => window.keiloLastFrameMs - window.benchInputAt));
    await page.waitForTimeout(300);
  }
  return latencies;
}

// A phone that has the game installed, offline.
async function installedPhone() {
  const installed = await browser.newContext(PHONE);
  const visit = await installed.newPage();
  await visit.goto(url);
  await visit.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await visit.close();
  await installed.setOffline(true);
  return installed;
}

// The page's sound from now on: when each key went down, and when each note
// began in the blocks handed to the output (the first non-zero sample after
// silence); then the gaps the output has played.
async function recordSound(page) {
  await page.evaluate(() => {
    window.benchKeys = [];
    window.benchOnsets = [];
    window.addEventListener('keydown', (event) => window.benchKeys.push(event.timeStamp), true);
    const render = KeiloPage.renderSound;
    let silent = true;
    KeiloPage.renderSound = (frames, rate) => {
      const block = render(frames, rate);
      for (const value of block) {
        if (value !== 0 && silent) window.benchOnsets.push(performance.now());
        silent = value === 0;
      }
      return block;
    };
  });
}

// For each key, the time to the first note that began after it.
function keyToSound({ keys, onsets }) {
  return keys.map((key) => onsets.find((onset) => onset >= key) - key).filter((ms) => !Number.isNaN(ms));
}

try {
  if (runs('start')) {
    // Fresh pages, the files served from memory-cached disk, no HTTP cache
    // and no service worker yet.
    const first = [];
    const settled = [];
    for (let i = 0; i < LOADS; ++i) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
      const times = await loadTimes(await context.newPage());
      first.push(times.first);
      settled.push(times.last);
      await context.close();
    }
    console.log(`desktop page, first frame after navigation: ${spread(first)}`);
    console.log(`desktop page, complete table frame (last change before ${SETTLED_MS} ms unchanged): ${spread(settled)}`);

    // The phone's first visits from the network, a fresh profile each, the
    // game's loads and the blank page's taking turns.
    const phoneFirst = [];
    const phoneProgram = [];
    const blank = [];
    for (let i = 0; i < PAIRED_LOADS; ++i) {
      for (const target of [url, blankUrl]) {
        const context = await browser.newContext(PHONE);
        const times = await loadTimes(await context.newPage(), PHONE_SLOWDOWN, target);
        if (target === url) {
          phoneFirst.push(times.shown);
          phoneProgram.push(times.last);
        } else {
          blank.push(times.shown);
        }
        await context.close();
      }
    }
    const phone = `phone ${PHONE.viewport.width}x${PHONE.viewport.height}, CPU ${PHONE_SLOWDOWN}x slower`;
    const ratio = median(phoneFirst) / median(blank);
    console.log(`${phone}, first complete table picture, first visit: ${spread(phoneFirst)}`);
    console.log(`${phone}, the program's own complete table frame, first visit: ${spread(phoneProgram)}`);
    console.log(`${phone}, a blank page's one rectangle, loads taking turns with the game's: ${spread(blank)}`);
    console.log(`${phone}, start against the blank page: ${ratio.toFixed(2)}x ` +
      `(limit ${START_RATIO_LIMIT}x: ${ratio <= START_RATIO_LIMIT ? 'met' : 'NOT MET'})`);
    const installed = await installedPhone();
    const phoneOffline = [];
    for (let i = 0; i < LOADS; ++i) {
      const page = await installed.newPage();
      phoneOffline.push((await loadTimes(page, PHONE_SLOWDOWN)).last);
      await page.close();
    }
    console.log(`${phone}, complete table frame, offline: ${spread(phoneOffline)}`);
    await installed.close();
  }

  if (runs('engines')) {
    // The other engines, which slow no CPU: a desktop page's first visits,
    // the game's loads and the blank page's taking turns, a fresh profile
    // each.
    const { launchEngine, missingFor } = await import(pathToFileURL(path.join(here, '../tests/web/engines.mjs')));
    for (const engine of ['firefox', 'webkit']) {
      if (missingFor(engine)) {
        console.log(`${engine}: ${missingFor(engine)}: no figures`);
        continue;
      }
      const other = await launchEngine(engine);
      const picture = [];
      const program = [];
      const blank = [];
      let painted = true;
      try {
        for (let i = 0; i < PAIRED_LOADS; ++i) {
          for (const target of [url, blankUrl]) {
            const context = await other.newContext({ viewport: { width: 1280, height: 1000 } });
            const times = await loadTimes(await context.newPage(), 1, target);
            painted &&= times.painted;
            if (target === url) {
              picture.push(times.shown);
              program.push(times.last);
            } else {
              blank.push(times.shown);
            }
            await context.close();
          }
        }
      } finally {
        await other.close();
      }
      const how = painted ? 'first contentful paint' : 'the page\'s time of drawing (no paint timing)';
      console.log(`${engine}, desktop page, first complete table picture (${how}): ${spread(picture)}`);
      console.log(`${engine}, desktop page, the program's own complete table frame: ${spread(program)}`);
      console.log(`${engine}, desktop page, a blank page's one rectangle, loads taking turns: ${spread(blank)}`);
      console.log(`${engine}, desktop page, start against the blank page: ${(median(picture) / median(blank)).toFixed(2)}x`);
    }
  }

  if (runs('sound')) {
    // On the phone: bet cues typed a moment apart, the first of which also
    // starts the output; then a session of bets and deals, each deal
    // collected or passed with V, until it has played its cues.
    const context = await browser.newContext(PHONE);
    const page = await context.newPage();
    const warnings = [];
    page.on('console', (message) => {
      if (message.type() === 'warning' || message.type() === 'error') warnings.push(message.text());
    });
    await loadTimes(page, PHONE_SLOWDOWN);
    await recordSound(page);
    for (let i = 0; i < BET_KEYS; ++i) {
      await page.keyboard.press('p');
      await page.waitForTimeout(BET_KEY_INTERVAL_MS);
    }
    await page.waitForTimeout(500);
    const bets = keyToSound(await page.evaluate(() => ({ keys: window.benchKeys, onsets: window.benchOnsets })));
    const running = bets.slice(1);
    console.log(`phone, CPU ${PHONE_SLOWDOWN}x slower, first key to its first sample handed to the output ` +
      `(the output starting, the generator waiting for its clock tick): ${bets[0].toFixed(1)} ms`);
    console.log(`phone, CPU ${PHONE_SLOWDOWN}x slower, key to its first sample handed to the output ` +
      `(bet cues ${BET_KEY_INTERVAL_MS} ms apart): ${spread(running)} ` +
      `(limit ${KEY_TO_SOUND_LIMIT_MS} ms: ${median(running) <= KEY_TO_SOUND_LIMIT_MS ? 'met' : 'NOT MET'})`);
    const onsets = () => page.evaluate(() => window.benchOnsets.length);
    const start = await onsets();
    while (await onsets() - start < SESSION_CUES) {
      for (let i = 0; i < 5; ++i) {
        await page.keyboard.press('p');
        await page.waitForTimeout(BET_KEY_INTERVAL_MS);
      }
      const beforeDeal = await onsets();
      await page.keyboard.press('Space');
      await page.waitForFunction((count) => window.benchOnsets.length >= count + 3, beforeDeal, { polling: 50 });
      await page.waitForTimeout(2500);
      await page.keyboard.press('v');
      await page.waitForTimeout(1500);
    }
    const cues = await onsets() - start;
    const gaps = await page.evaluate(() => KeiloPage.soundGaps());
    console.log(`phone, CPU ${PHONE_SLOWDOWN}x slower, a session of ${cues} cues: ${gaps} gaps in the output ` +
      `(limit none: ${gaps === 0 ? 'met' : 'NOT MET'})`);
    console.log(`page warnings during the session: ${warnings.length ? warnings.join(' | ') : 'none'}`);
    await context.close();
  }

  if (runs('input') || runs('idle')) {
  const installed = await installedPhone();
  // Taps on VALIKKO, from the finger's landing to the frame.
  const tapPage = await installed.newPage();
  await loadTimes(tapPage, PHONE_SLOWDOWN);
  const valikko = await tapPage.getByRole('button', { name: 'VALIKKO (ESC)', exact: true }).boundingBox();
  const touch = await installed.newCDPSession(tapPage);
  const point = { x: valikko.x + valikko.width / 2, y: valikko.y + valikko.height / 2 };
  const taps = await inputToFrame(tapPage, 'pointerdown', async () => {
    await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  });
  console.log(`phone, CPU ${PHONE_SLOWDOWN}x slower, tap to frame (VALIKKO, menu open and closed): ${spread(taps)}`);
  await installed.close();

  // The tab while the game waits at the table, against an empty page with a
  // canvas in the same run: the renderer processes' CPU (the scheduler's run
  // time of their threads, from /proc: the DevTools figure counts in 10 ms
  // steps), the page's main-thread task time, the wake-ups of the renderers'
  // threads (their voluntary context switches) and the timers the page
  // starts; before any key (no sound yet), and after one (the sound output
  // runs, and pauses after a second of silence): from two seconds on, while
  // the browser still compiles and tidies up after the first sound, and from
  // twenty seconds on, once it has settled.
  const context = await browser.newContext();
  await context.addInitScript(() => {
    let started = 0;
    const setTimer = window.setTimeout.bind(window);
    window.setTimeout = (...args) => {
      ++started;
      return setTimer(...args);
    };
    window.benchTimersStarted = () => started;
  });
  const page = await context.newPage();
  const client = await context.newCDPSession(page);
  await client.send('Performance.enable');
  const browserClient = await browser.newBrowserCDPSession();
  // The run time and the count of sleeps woken from of each thread of the
  // renderers that run now.
  const rendererThreads = async () => {
    const threads = new Map();
    const { processInfo } = await browserClient.send('SystemInfo.getProcessInfo');
    for (const { id } of processInfo.filter((p) => p.type === 'renderer')) {
      let tasks = [];
      try {
        tasks = fs.readdirSync(`/proc/${id}/task`);
      } catch {
        continue;
      }
      for (const task of tasks) {
        try {
          const status = fs.readFileSync(`/proc/${id}/task/${task}/status`, 'utf8');
          const runNs = Number(fs.readFileSync(`/proc/${id}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
          threads.set(`${id}/${task}`, { runNs, wakeups: Number(/^voluntary_ctxt_switches:\s*(\d+)/m.exec(status)[1]) });
        } catch {
          // The thread has ended.
        }
      }
    }
    return threads;
  };
  const taskSeconds = async () => (await client.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value;
  const idle = async (what) => {
    const threads0 = await rendererThreads();
    const task0 = await taskSeconds();
    const { frames: frames0, timers: timers0 } = await page.evaluate(() =>
      ({ frames: window.keiloFrames || 0, timers: window.benchTimersStarted() }));
    await page.waitForTimeout(IDLE_SECONDS * 1000);
    let runNs = 0;
    let wakeups = 0;
    for (const [thread, now] of await rendererThreads()) {
      const before = threads0.get(thread);
      if (!before) continue;
      runNs += now.runNs - before.runNs;
      wakeups += now.wakeups - before.wakeups;
    }
    const task = (await taskSeconds() - task0) / IDLE_SECONDS * 100;
    const { frames, timers } = await page.evaluate(() =>
      ({ frames: window.keiloFrames || 0, timers: window.benchTimersStarted() }));
    console.log(`idle, ${what}: renderer CPU ${(runNs / IDLE_SECONDS / 1e7).toFixed(3)} %, main-thread tasks ` +
      `${task.toFixed(3)} %, ${wakeups} wake-ups of the renderers' threads, ${timers - timers0} timers started, ` +
      `${frames - frames0} frames presented, over ${IDLE_SECONDS} s`);
  };
  await page.setContent('<canvas width="640" height="480"></canvas>');
  await page.waitForTimeout(1000);
  await idle('for comparison, an empty page');
  await page.goto(url);
  await page.waitForFunction(() => window.keiloFrames > 0);
  await page.waitForTimeout(1000);
  await idle('no key yet');
  await page.keyboard.press('p');
  await page.waitForTimeout(2000);
  await idle('after a key, from 2 s on');
  await page.waitForTimeout(20000 - (2000 + IDLE_SECONDS * 1000));
  await idle('after a key, from 20 s on');

  const keys = await inputToFrame(page, 'keydown', () => page.keyboard.press('Escape'));
  console.log(`desktop page, key to frame (ESC, menu open and closed): ${spread(keys)}`);
  }
} finally {
  await browser.close();
  server.close();
  blankServer.close();
  fs.rmSync(blankDir, { recursive: true, force: true });
}
