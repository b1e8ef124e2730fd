// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser tests share: finding the browser engine, its npm package
// and the web build (or skipping), the server, reading the canvas, and the
// dice the generator gives for a time of day.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));

export class Failure extends Error {}

// What a service worker of the build keeps: its version and its files with
// their hashes, as the writer put them into `sw.js` in `folder`.
export function workerBuild(folder) {
  const source = fs.readFileSync(path.join(folder, 'sw.js'), 'utf8');
  return JSON.parse(/const BUILD\s*=\s*(\{.*?\}\]\});/.exec(source)[1]);
}

export function fail(message) {
  throw new Failure(message);
}

// Exits 77 (skipped) for something missing, except under CI, where the
// browser tests must run.
export function skip(reason) {
  if (process.env.CI) {
    console.error(`FAIL: ${reason} (under CI the browser test must run)`);
    process.exit(1);
  }
  console.log(`SKIP: ${reason}`);
  process.exit(SKIP);
}

// The build directory of the command line (or build-web/) and its browser
// engine (chromium without one), once the engine, the npm packages and the
// build's `files` are all there: the browser started headless, or on an X
// server of its own, in an environment of its own (engines.mjs).
// `runtimeDir` is where a sound server the test started runs;
// `backForwardCache` keeps chromium's.
export async function openBrowser(files, { runtimeDir = null, firefoxPrefs, backForwardCache } = {}) {
  const buildDir = path.resolve(process.argv[2] || path.join(here, '../../build-web'));
  const engine = process.argv[3] || 'chromium';
  const { ENGINES, launchEngine, missingFor } = await import('./engines.mjs');
  if (!ENGINES.includes(engine)) {
    console.error(`FAIL: no browser engine ${engine}: one of ${ENGINES.join(', ')}`);
    process.exit(2);
  }
  const missing = missingFor(engine);
  if (missing) skip(missing);
  for (const file of files) {
    if (!fs.existsSync(path.join(buildDir, file))) skip(`no ${file} in ${buildDir} (make web builds it)`);
  }
  const npmPackage = engine === 'firefox' ? 'puppeteer-core' : 'playwright-core';
  if (engine !== 'webkit' && !fs.existsSync(path.join(here, 'node_modules', npmPackage))) {
    skip(`${npmPackage} is not installed (scripts/install-deps installs it)`);
  }
  const { serveDirectory } = await import(path.join(here, '../../scripts/serve-web.mjs'));
  const browser = await launchEngine(engine, { runtimeDir, firefoxPrefs, backForwardCache });
  return { buildDir, engine, browser, serveDirectory };
}

// Runs the checks of `test` and exits 0 when all pass; `done` closes what
// the test opened.
export async function runChecks(test, done) {
  let status = 0;
  try {
    console.log(await test());
  } catch (error) {
    console.error(`FAIL: ${error instanceof Failure ? error.message : error.stack}`);
    status = 1;
  } finally {
    await done();
  }
  process.exit(status);
}

// The canvas of `page`, read as RGBA bytes.
export async function canvasPixels(page) {
  return Buffer.from(await page.evaluate(() => {
    const canvas = document.getElementById('keilo-screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64');
}

export function rgbAt(pixels, x, y) {
  const i = (y * 640 + x) * 4;
  return pixels.subarray(i, i + 3).toString('hex');
}

export function countRgb(pixels, x0, y0, width, height, rgb) {
  let count = 0;
  for (let y = y0; y < y0 + height; ++y) {
    for (let x = x0; x < x0 + width; ++x) if (rgbAt(pixels, x, y) === rgb) ++count;
  }
  return count;
}

export function digest(pixels) {
  return createHash('sha256').update(pixels).digest('hex');
}

export function expectRgb(pixels, what, x, y, want) {
  const got = rgbAt(pixels, x, y);
  if (got !== want) fail(`${what} at (${x}, ${y}): #${got}, expected #${want}`);
}

// Reads the canvas of `page` until `ready` accepts it, for up to `seconds`.
export async function awaitCanvas(page, what, ready, seconds = 5) {
  const giveUp = Date.now() + seconds * 1000;
  for (;;) {
    const pixels = await canvasPixels(page);
    if (ready(pixels)) return pixels;
    if (Date.now() > giveUp) fail(`${what}: not on the canvas after ${seconds} s`);
    await page.waitForTimeout(50);
  }
}

// Records in window.keysTaken every key text the program takes from the page.
export function recordKeys(page) {
  return page.evaluate(() => {
    const take = KeiloPage.takeKey;
    window.keysTaken = [];
    KeiloPage.takeKey = (out, capacity) => {
      const answer = take(out, capacity);
      if (answer) window.keysTaken.push(String.fromCharCode(...HEAPU8.subarray(out, out + (answer & 0xff))));
      return answer;
    };
  });
}

// The table with its panels: green felt, the money figure "20" in yellow.
export const isTable = (pixels) => rgbAt(pixels, 300, 120) === '00aa00' && countRgb(pixels, 96, 336, 16, 16, 'ffff55') > 0;
// The menu's yellow band over the table.
export const isMenu = (pixels) => rgbAt(pixels, 152, 102) === 'ffff55';

// The dice generator, from its rules: the seed is the single-precision bits
// of the tick count in seconds, the state goes state * 134775813 + 1 modulo
// 2^32 and a die is floor(6 * (state >>> 1) / 2^31 + 1).
const TIMER_HZ = 1193180n;
const TICK_DIVISOR_MS = 65536000n;
const ticksAt = (ms) => (BigInt(ms) * TIMER_HZ) / TICK_DIVISOR_MS;
const tickStartMs = (tick) => Number((tick * TICK_DIVISOR_MS + TIMER_HZ - 1n) / TIMER_HZ);

function diceForTick(tick, count) {
  const bits = new Uint32Array(new Float32Array([Number(tick) * 65536 / 1193180]).buffer);
  let state = bits[0];
  const dice = [];
  for (let i = 0; i < count; ++i) {
    state = Number((BigInt(state) * 134775813n + 1n) % 4294967296n);
    dice.push(Math.floor(6 * (state >>> 1) / 2147483648 + 1));
  }
  return dice;
}

// Whether the pay table pays for the dice.
export function wins([a, b, c]) {
  const straight = b === a + 1 && c === b + 1;
  return (a === b && b === c) || straight || (a === 6 && b === 6) || c === 6;
}

// The first tick after noon whose first `count` dice `wanted` accepts: the
// page's time of day 1 ms into it, and the dice, which the program deals
// when its clock is held through its start (holdClockThroughStart).
export function dealsFor(count, wanted) {
  let tick = ticksAt(43200000) + 1n;
  while (!wanted(diceForTick(tick, count))) ++tick;
  return { timeOfDay: tickStartMs(tick) + 1, dice: diceForTick(tick, count) };
}

// Holds the program's clock on `page` from its start until it first waits,
// as if its start took no time; from there the clock runs on without a jump.
// The program reads its clock for the seed before that wait, 2 to 26 ms
// after the clock's start on two cores here (more on a slower machine), of
// the 55 ms of a tick: so held, it seeds at the time of day given.
export function holdClockThroughStart(page) {
  return page.addInitScript(() => {
    // page.js's `var KeiloPage` assigns through this setter.
    Object.defineProperty(window, 'KeiloPage', {
      configurable: true,
      set(keiloPage) {
        const { elapsedMs, wait } = keiloPage;
        let heldMs = null;
        keiloPage.elapsedMs = () => (heldMs === null ? 0 : elapsedMs() - heldMs);
        keiloPage.wait = (...args) => {
          if (heldMs === null) heldMs = elapsedMs();
          return wait(...args);
        };
        Object.defineProperty(window, 'KeiloPage', { value: keiloPage, writable: true, configurable: true });
      },
    });
  });
}

// The program seeds its generator as it starts, at a tick that a loaded
// machine may hold off for some ticks: a time of day whose first deal wins
// nothing at this many ticks in a row (two thirds of a second) keeps the
// turn at the deal afterwards whichever of them the program reads.
const LOSING_TICKS = 12;

// Such a time of day, 1 ms into the first tick after noon that begins the
// run, and the dice of that tick's deal.
export function losingDeal() {
  let tick = ticksAt(43200000) + 1n;
  for (let run = 0n; run < BigInt(LOSING_TICKS); ++run) {
    if (wins(diceForTick(tick + run, 3))) {
      tick += run + 1n;
      run = -1n;
    }
  }
  return { timeOfDay: tickStartMs(tick) + 1, dice: diceForTick(tick, 3) };
}

// The first deals the program on `page`, started at `timeOfDay` (a
// losingDeal's), may deal: those of each tick from the start of its clock to
// its first picture, before which it seeds the generator.
export async function seededDeals(page, timeOfDay) {
  const { start, frame } = await page.evaluate(() => ({ start: window.keiloClockStartMs, frame: window.keiloFirstFrameMs }));
  if (!(start >= 0) || !(frame >= start)) fail(`the program's clock started at ${start} ms and its first picture at ${frame} ms`);
  const first = ticksAt(timeOfDay);
  const last = ticksAt(timeOfDay + Math.ceil(frame - start));
  return Array.from({ length: Number(last - first) + 1 }, (_, i) => diceForTick(first + BigInt(i), 3));
}

// Fails unless `faces` are one of `deals`, as `what`.
export function expectDealt(faces, deals, what) {
  if (!deals.some((dice) => dice.join() === faces.join())) {
    fail(`${what}: ${faces.join(', ')}, expected ${deals.map((dice) => dice.join(', ')).join(' or ')}`);
  }
}

// Where the three dice land, and the faces they show once all have landed:
// white squares with 16 black pixels per pip.
const DIE_SLOTS = [190, 290, 390];
const landed = (p, x) => countRgb(p, x, 101, 31, 31, 'ffffff') + countRgb(p, x, 101, 31, 31, '000000') === 31 * 31;
export const diceLanded = (pixels) => DIE_SLOTS.every((x) => landed(pixels, x));
export const diceFaces = (pixels) => DIE_SLOTS.map((x) => countRgb(pixels, x, 101, 31, 31, '000000') / 16);
export const feltCleared = (pixels) => DIE_SLOTS.every((x) => rgbAt(pixels, x + 15, 116) === '00aa00');
