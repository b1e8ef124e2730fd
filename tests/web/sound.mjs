// SPDX-License-Identifier: GPL-2.0-or-later
// The notes the page hands to Web Audio, and what the game's cues sound
// like there.
import { fail } from './browser.mjs';

const TIMER_HZ = 1193180;

// The cues in Web Audio's buffers, as the music reader's tests know them:
// the bet cue is F in octave 2 (timer divisor 13559 >> 2), the die cue C in
// octave 0 (18078), each sounding for 21 tone steps of 2048 timer counts. A
// note is a band-limited square wave of the desktop's amplitude that starts
// high: each edge passes half its step at its instant between samples and
// rings out within EDGE_REACH samples, and the silence between notes is zero.
export const CUE_BET = { name: 'bet cue', divisor: 13559 >> 2, steps: 21 };
export const CUE_DIE = { name: 'die cue', divisor: 18078, steps: 21 };
const SQUARE_WAVE_AMPLITUDE = 3000;
const EDGE_REACH = 10;
// Zero samples in a row that part two notes, and how far from its instant
// an edge may pass its middle, in samples.
const NOTE_GAP = 2 * EDGE_REACH + 2;
const EDGE_TOLERANCE = 0.1;

// The notes among the samples: stretches apart by NOTE_GAP zeros or more.
function notesHeard({ rate, samples }) {
  const notes = [];
  for (let i = 0; i < samples.length;) {
    if (samples[i] === 0) {
      ++i;
      continue;
    }
    let end = i;
    for (let zeros = 0; end < samples.length && zeros < NOTE_GAP; ++end) zeros = samples[end] === 0 ? zeros + 1 : 0;
    notes.push(samples.slice(Math.max(0, i - 1), end));
    i = end;
  }
  return { rate, notes };
}

// The wave between the samples at position x: their sum under a windowed
// sinc of 32 taps either side.
function waveAt(samples, x) {
  const taps = 32;
  const centre = Math.floor(x);
  let sum = 0;
  for (let k = Math.max(0, centre - taps + 1); k <= Math.min(samples.length - 1, centre + taps); ++k) {
    const t = x - k;
    const w = Math.PI * t / taps;
    const window = 0.35875 + 0.48829 * Math.cos(w) + 0.14128 * Math.cos(2 * w) + 0.01168 * Math.cos(3 * w);
    sum += samples[k] * window * (t === 0 ? 1 : Math.sin(Math.PI * t) / (Math.PI * t));
  }
  return sum;
}

// Where the wave passes `level` between samples i - 1 and i.
function crossingBefore(samples, i, level) {
  let low = i - 1;
  let high = i;
  const rising = samples[i - 1] < samples[i];
  for (let step = 0; step < 24; ++step) {
    const middle = (low + high) / 2;
    if ((waveAt(samples, middle) < level) === rising) low = middle;
    else high = middle;
  }
  return (low + high) / 2;
}

export function expectNote(rate, note, cue, what) {
  if (note === undefined) fail(`${what}: no ${cue.name} heard`);
  const half = SQUARE_WAVE_AMPLITUDE / 2;
  const first = note.findIndex((v) => Math.abs(v) >= half);
  let last = note.length - 1;
  while (last > first && Math.abs(note[last]) < half) --last;
  const peak = Math.max(...note.map(Math.abs));
  if (first < 1 || note[first] < 0 || peak > 1.25 * SQUARE_WAVE_AMPLITUDE || last + 1 >= note.length) {
    fail(`${what}: not a square wave of amplitude ${SQUARE_WAVE_AMPLITUDE} starting high (peak ${peak})`);
  }
  const start = crossingBefore(note, first, half);
  const end = crossingBefore(note, last + 1, note[last] > 0 ? half : -half);
  const wantSamples = cue.steps * 2048 / TIMER_HZ * rate;
  if (Math.abs(end - start - wantSamples) > EDGE_TOLERANCE) {
    fail(`${what}: ${(end - start).toFixed(2)} samples at ${rate} Hz, expected ${wantSamples.toFixed(2)} for the ${cue.name}`);
  }
  // A sign change every half period from the start; one closer to the end
  // than a sample merges with the end's edge.
  const halfPeriod = rate * cue.divisor / (2 * TIMER_HZ);
  const flips = [];
  let sign = first;
  for (let k = first + 1; k <= last; ++k) {
    if (note[k] === 0) continue;
    if ((note[k] > 0) !== (note[sign] > 0)) flips.push((k === sign + 1 ? crossingBefore(note, k, 0) : (sign + k) / 2) - start);
    sign = k;
  }
  const wanted = Math.ceil((end - start - 1) / halfPeriod) - 1;
  const off = flips.slice(0, wanted).findIndex((at, m) => Math.abs(at - (m + 1) * halfPeriod) > EDGE_TOLERANCE);
  if (flips.length < wanted || flips.length > wanted + 1 || off >= 0) {
    fail(`${what}: sign changes at ${flips.map((at) => at.toFixed(2)).join(', ')} samples from the start, ` +
      `expected every ${halfPeriod.toFixed(2)} for the ${cue.name}`);
  }
}

// Records every sample the page hands to its sound output from now on, and
// every pause and run of the output (1 and 0).
export async function listenToSound(page) {
  await page.evaluate(() => {
    const render = KeiloPage.renderSound;
    const pause = KeiloPage.pauseSound;
    window.soundPauses = [];
    KeiloPage.pauseSound = (paused) => {
      window.soundPauses.push(paused);
      pause(paused);
    };
    window.heardSound = { rate: 0, samples: [] };
    KeiloPage.renderSound = (frames, rate) => {
      const block = render(frames, rate);
      window.heardSound.rate = rate;
      for (const value of block) window.heardSound.samples.push(Math.round(value * 32768));
      return block;
    };
  });
}

// Waits up to 5 s for what is heard since listenToSound to end in a tenth
// of a second of silence after a note. The first key starts the output,
// which a loaded machine's browser and sound server may take a second or
// more to open; what came instead is for the caller's checks to tell.
export async function awaitNoteEnded(page) {
  await page.waitForFunction(() => {
    const { rate, samples } = window.heardSound;
    let last = samples.length - 1;
    while (last >= 0 && samples[last] === 0) --last;
    return last >= 0 && samples.length - last > rate / 10;
  }, null, { timeout: 5000 }).catch(() => {});
}

// The notes heard since listenToSound: {rate, notes}.
export async function heardNotes(page) {
  return notesHeard(await page.evaluate(() => window.heardSound));
}

// Notes, from before the page's first script on, which kind of node the page
// plays its sound through: 'worklet' or 'script processor'.
export async function watchSoundOutput(page) {
  await page.addInitScript(() => {
    window.soundOutputs = [];
    if (window.AudioWorkletNode) {
      const Worklet = window.AudioWorkletNode;
      window.AudioWorkletNode = class extends Worklet {
        constructor(...args) {
          super(...args);
          window.soundOutputs.push('worklet');
        }
      };
    }
    const createScriptProcessor = AudioContext.prototype.createScriptProcessor;
    AudioContext.prototype.createScriptProcessor = function (...args) {
      window.soundOutputs.push('script processor');
      return createScriptProcessor.apply(this, args);
    };
  });
}
