// The notes the page hands to Web Audio, and what the game's cues sound
// like there.
import { fail } from './browser.mjs';

const TIMER_HZ = 1193180;

// The cues in Web Audio's buffers, as the music reader's tests know them:
// the bet cue is F in octave 2 (timer divisor 13559 >> 2), the die cue C in
// octave 0 (18078), each sounding for 21 tone steps of 2048 timer counts; a
// note is a square wave of the desktop's amplitude that starts high, and the
// silent steps after it are zero.
export const CUE_BET = { name: 'bet cue', divisor: 13559 >> 2, steps: 21 };
export const CUE_DIE = { name: 'die cue', divisor: 18078, steps: 21 };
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

export function expectNote(rate, note, cue, what) {
  if (note === undefined) fail(`${what}: no ${cue.name} heard`);
  if (note.some((v) => Math.abs(v) !== SQUARE_WAVE_AMPLITUDE) || note[0] !== SQUARE_WAVE_AMPLITUDE) {
    fail(`${what}: not a square wave of amplitude ${SQUARE_WAVE_AMPLITUDE} starting high`);
  }
  const wantSamples = cue.steps * 2048 / TIMER_HZ * rate;
  if (Math.abs(note.length - wantSamples) > 1.5) {
    fail(`${what}: ${note.length} samples at ${rate} Hz, expected ${wantSamples.toFixed(1)} for the ${cue.name}`);
  }
  const halfPeriod = rate * cue.divisor / (2 * TIMER_HZ);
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
