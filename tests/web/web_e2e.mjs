// The browser build in Debian's chromium: the table on the canvas, keys that
// stay in the page, the menu over the table and back, a deal whose dice are
// the generator's for the page's time of day, and the end of the program.
// Usage: node web_e2e.mjs WEB_BUILD_DIR
// Exits 77 (skipped) where chromium, playwright-core or the build is missing,
// except under CI, where that is a failure.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '../../build-web'));

class Failure extends Error {}

function fail(message) {
  throw new Failure(message);
}

function skip(reason) {
  if (process.env.CI) {
    console.error(`FAIL: ${reason} (under CI the browser test must run)`);
    process.exit(1);
  }
  console.log(`SKIP: ${reason}`);
  process.exit(SKIP);
}

function findOnPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

const chromiumPath = findOnPath('chromium');
if (!chromiumPath) skip('chromium is not installed');
for (const file of ['index.html', 'keilo.js', 'keilo.wasm']) {
  if (!fs.existsSync(path.join(buildDir, file))) skip(`no ${file} in ${buildDir} (make web builds it)`);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (scripts/install-deps installs it)');
}
const { serveDirectory } = await import(path.join(here, '../../scripts/serve-web.mjs'));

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
function wins([a, b, c]) {
  const straight = b === a + 1 && c === b + 1;
  return (a === b && b === c) || straight || (a === 6 && b === 6) || c === 6;
}

// The first tick after noon whose deal wins nothing, so that the turn stays
// at the deal afterwards; the page starts 1 ms into it, leaving the program
// the rest of the tick (55 ms) to read the clock at start-up.
let tick = ticksAt(43200000) + 1n;
while (wins(diceForTick(tick, 3))) ++tick;
const expectedDice = diceForTick(tick, 3);
const timeOfDay = tickStartMs(tick) + 1;

// The cues in Web Audio's buffers, as the music reader's tests know them:
// the bet cue is F in octave 2 (timer divisor 13559 >> 2), the die cue C in
// octave 0 (18078), each sounding for 21 tone steps of 2048 timer counts; a
// note is a square wave of the desktop's amplitude that starts high, and the
// silent steps after it are zero.
const CUE_BET = { name: 'bet cue', divisor: 13559 >> 2, steps: 21 };
const CUE_DIE = { name: 'die cue', divisor: 18078, steps: 21 };
const SQUARE_WAVE_AMPLITUDE = 3000;

// The notes among the samples: the stretches between zeros.
function notesHeard({ rate, samples }) {
  const notes = [];
  for (let i = 0; i < samples.length;) {
    if (samples[i] === 0) {
      ++i;
      continue;
    }
    let end = i;
    while (end < samples.length && samples[end] !== 0) ++end;
    notes.push(samples.slice(i, end));
    i = end;
  }
  return { rate, notes };
}

function expectNote(rate, note, cue, what) {
  if (note === undefined) fail(`${what}: no ${cue.name} heard`);
  if (note.some((v) => Math.abs(v) !== SQUARE_WAVE_AMPLITUDE) || note[0] !== SQUARE_WAVE_AMPLITUDE) {
    fail(`${what}: not a square wave of amplitude ${SQUARE_WAVE_AMPLITUDE} starting high`);
  }
  const wantSamples = cue.steps * 2048 / Number(TIMER_HZ) * rate;
  if (Math.abs(note.length - wantSamples) > 1.5) {
    fail(`${what}: ${note.length} samples at ${rate} Hz, expected ${wantSamples.toFixed(1)} for the ${cue.name}`);
  }
  const halfPeriod = rate * cue.divisor / (2 * Number(TIMER_HZ));
  const runs = [];
  for (let i = 0, start = 0; i <= note.length; ++i) {
    if (i === note.length || note[i] !== note[start]) {
      runs.push(i - start);
      start = i;
    }
  }
  if (runs.slice(0, -1).some((run) => run < Math.floor(halfPeriod) || run > Math.ceil(halfPeriod))) {
    fail(`${what}: half periods of ${runs.join(', ')} samples, expected ${halfPeriod.toFixed(2)} for the ${cue.name}`);
  }
}

const server = await serveDirectory(buildDir);
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const errors = [];
let status = 0;
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1100 } });
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?timeOfDay=${timeOfDay}`);

  // The canvas as RGBA bytes.
  const canvasPixels = async () => Buffer.from(await page.evaluate(() => {
    const canvas = document.getElementById('keilo-screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64');
  const rgbAt = (pixels, x, y) => {
    const i = (y * 640 + x) * 4;
    return pixels.subarray(i, i + 3).toString('hex');
  };
  const countRgb = (pixels, x0, y0, width, height, rgb) => {
    let count = 0;
    for (let y = y0; y < y0 + height; ++y) {
      for (let x = x0; x < x0 + width; ++x) if (rgbAt(pixels, x, y) === rgb) ++count;
    }
    return count;
  };
  const digest = (pixels) => createHash('sha256').update(pixels).digest('hex');
  // Reads the canvas until `ready` accepts it, for up to `seconds`.
  const awaitCanvas = async (what, ready, seconds = 5) => {
    const giveUp = Date.now() + seconds * 1000;
    for (;;) {
      const pixels = await canvasPixels();
      if (ready(pixels)) return pixels;
      if (Date.now() > giveUp) fail(`${what}: not on the canvas after ${seconds} s`);
      await page.waitForTimeout(50);
    }
  };
  const expectRgb = (pixels, what, x, y, want) => {
    const got = rgbAt(pixels, x, y);
    if (got !== want) fail(`${what} at (${x}, ${y}): #${got}, expected #${want}`);
  };

  // The table with its panels; the money figure "20" is yellow.
  const moneyYellow = (pixels) => countRgb(pixels, 96, 336, 16, 16, 'ffff55');
  const table = await awaitCanvas('the table', (p) => rgbAt(p, 300, 120) === '00aa00' && moneyYellow(p) > 0);
  expectRgb(table, 'felt frame, corner', 3, 3, 'ffffff');
  expectRgb(table, 'felt frame, top', 300, 3, 'ffffff');
  expectRgb(table, 'felt frame, left', 3, 120, 'ffffff');
  expectRgb(table, 'felt', 619, 239, '00aa00');
  expectRgb(table, 'status panel', 100, 440, '000000');
  // The canvas scaled crisply: the largest whole-number scale that fits over
  // the status line, else the largest 4:3 box.
  for (const [width, height, want] of [[1400, 1100, '1280x960 pixelated'], [1000, 700, '640x480 pixelated'],
    [500, 400, '500x375 pixelated']]) {
    await page.setViewportSize({ width, height });
    const got = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
      const canvas = document.getElementById('keilo-screen');
      const box = canvas.getBoundingClientRect();
      resolve(`${box.width}x${box.height} ${getComputedStyle(canvas).imageRendering}`);
    })));
    if (got !== want) fail(`the canvas in a ${width}x${height} page is ${got}, expected ${want}`);
  }
  const firstFrame = await page.evaluate(() => window.keiloFirstFrameMs);
  if (!(firstFrame > 0)) fail(`window.keiloFirstFrameMs is ${firstFrame} after the first frame`);

  // Keys the game reads keep their default (scrolling, focus, reloading)
  // from the page; the browser's own shortcuts and F11 keep theirs.
  const prevented = (init) => page.evaluate((eventInit) => {
    const event = new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, eventInit));
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  }, init);
  for (const key of ['ArrowDown', 'PageDown', 'Tab', 'Backspace', 'F5', 'End']) {
    if (!await prevented({ key })) fail(`${key} was left to the browser during the game`);
  }
  for (const init of [{ key: 'F11' }, { key: 'r', ctrlKey: true }, { key: 'l', metaKey: true }]) {
    if (await prevented(init)) fail(`${JSON.stringify(init)} was taken from the browser`);
  }
  await page.waitForTimeout(200);
  if (digest(await canvasPixels()) !== digest(table)) fail('keys the table ignores changed the picture');

  // P (typed text, in either case) steps the bet 1, 2, .., 5 and round to
  // 1 again.
  const betFigure = (p) => digest(Buffer.concat(Array.from({ length: 16 }, (_, y) => {
    const i = ((400 + y) * 640 + 96) * 4;
    return p.subarray(i, i + 16 * 4);
  })));
  await page.evaluate(() => {
    const fill = KeiloPage.fillSound;
    const pause = KeiloPage.pauseSound;
    window.soundPauses = [];
    KeiloPage.pauseSound = (paused) => {
      window.soundPauses.push(paused);
      pause(paused);
    };
    window.heardSound = { rate: 0, samples: [] };
    KeiloPage.fillSound = (buffer) => {
      fill(buffer);
      window.heardSound.rate = buffer.sampleRate;
      for (const value of buffer.getChannelData(0)) window.heardSound.samples.push(Math.round(value * 32768));
    };
  });
  await page.keyboard.press('p');
  await awaitCanvas('the bet raised to 2', (p) => betFigure(p) !== betFigure(table));
  await page.waitForTimeout(500);
  const afterBet = notesHeard(await page.evaluate(() => window.heardSound));
  if (afterBet.notes.length !== 1) fail(`${afterBet.notes.length} notes heard after P, expected the bet cue`);
  expectNote(afterBet.rate, afterBet.notes[0], CUE_BET, 'the first P');
  for (const key of ['P', 'p', 'P', 'p']) await page.keyboard.press(key);
  await awaitCanvas('the bet back at 1', (p) => digest(p) === digest(table));

  // The menu opens over the table with its yellow band and closes back to
  // exactly the same picture.
  await page.keyboard.press('Escape');
  const menu = await awaitCanvas('the menu', (p) => rgbAt(p, 152, 102) === 'ffff55');
  for (const [x, y] of [[150, 100], [155, 250], [445, 250], [300, 395], [450, 400]]) {
    expectRgb(menu, 'the menu band', x, y, 'ffff55');
  }
  for (const [x, y] of [[156, 250], [300, 106], [444, 394]]) expectRgb(menu, 'inside the menu', x, y, '000000');
  await page.keyboard.press('Escape');
  await awaitCanvas('the table after the menu', (p) => digest(p) === digest(table));

  // The sound output pauses after a second of silence.
  await page.waitForFunction(() => window.soundPauses.length > 0, null, { timeout: 5000 });

  // SPACE deals: three dice land in their slots, white squares with 16
  // black pixels per pip, the faces the generator gives for the time of day.
  await page.keyboard.press('Space');
  const slots = [190, 290, 390];
  const landed = (p, x) => countRgb(p, x, 101, 31, 31, 'ffffff') + countRgb(p, x, 101, 31, 31, '000000') === 31 * 31;
  const dealt = await awaitCanvas('three landed dice', (p) => slots.every((x) => landed(p, x)), 10);
  const faces = slots.map((x) => countRgb(dealt, x, 101, 31, 31, '000000') / 16);
  if (faces.join() !== expectedDice.join()) {
    fail(`dice at time of day ${timeOfDay} ms: ${faces.join(', ')}, expected ${expectedDice.join(', ')}`);
  }
  for (const x of slots) expectRgb(dealt, 'felt above a landed die', x + 15, 60, '00aa00');
  // The turn is judged once the third die has landed: the message line
  // under the felt changes, and the next key clears the table.
  const messageLine = (p) => digest(p.subarray(250 * 640 * 4, 276 * 640 * 4));
  await awaitCanvas('the judgement of the deal', (p) => messageLine(p) !== messageLine(table));
  // Four more bet cues, then a die cue after each die: the first die cue has
  // set the paused sound going again.
  const heard = notesHeard(await page.evaluate(() => window.heardSound));
  const pauses = await page.evaluate(() => window.soundPauses.join(''));
  if (!pauses.startsWith('10')) fail(`the sound paused and ran as ${pauses}, expected a pause (1) and a run (0)`);
  [CUE_BET, CUE_BET, CUE_BET, CUE_BET, CUE_BET, CUE_DIE, CUE_DIE, CUE_DIE].forEach((cue, i) =>
    expectNote(heard.rate, heard.notes[i], cue, `note ${i + 1} of the bets and the deal`));
  await page.keyboard.press('Enter');
  await awaitCanvas('the table cleared for the next deal', (p) => slots.every((x) => rgbAt(p, x + 15, 116) === '00aa00'));

  // The menu's exit item (Up wraps round to it) leads to the exit text on
  // the canvas; a key then ends the program and the page says so.
  await page.keyboard.press('Escape');
  await awaitCanvas('the menu before leaving', (p) => rgbAt(p, 152, 102) === 'ffff55');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  const exitScreen = await awaitCanvas('the exit text screen',
    (p) => rgbAt(p, 300, 120) === '000000' && countRgb(p, 0, 0, 280, 24, 'aaaaaa') > 0);
  if (countRgb(exitScreen, 0, 0, 640, 480, '00aa00') !== 0) fail('felt left on the exit screen');
  const giveUp = Date.now() + 10000;
  while (await page.evaluate(() => window.keiloEnded) === undefined) {
    if (Date.now() > giveUp) fail('the exit screen did not end on a key');
    await page.keyboard.press('Space');
    await page.waitForTimeout(250);
  }
  const ended = await page.evaluate(() => ({
    status: window.keiloEnded,
    line: document.getElementById('keilo-status').textContent,
  }));
  if (ended.status !== 0) fail(`the program ended with status ${ended.status}, expected 0`);
  if (!ended.line.includes('Ohjelma on päättynyt.') || !ended.line.includes('The program has ended.')) {
    fail(`the line under the canvas reads "${ended.line}"`);
  }
  if (digest(await canvasPixels()) !== digest(exitScreen)) fail('the canvas lost the exit screen at the end');
  if (await prevented({ key: 'ArrowDown' })) fail('keys are still taken from the browser after the end');
  if (errors.length > 0) fail(`errors on the page: ${errors.join('; ')}`);
  console.log(`web: all checks passed (dice ${faces.join(', ')} at ${timeOfDay} ms, first frame at ${firstFrame.toFixed(1)} ms)`);
} catch (error) {
  console.error(`FAIL: ${error instanceof Failure ? error.message : error.stack}`);
  status = 1;
} finally {
  await browser.close();
  server.close();
}
process.exit(status);
