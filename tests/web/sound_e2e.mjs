// SPDX-License-Identifier: GPL-2.0-or-later
// The sound output of the browser build: an audio worklet where the browser
// has worklets, a script processor where it has none, and either hands out
// the bet cue whole, on time and without gaps, played into the null sink of
// a PipeWire server the test starts; a sound server of the caller's (one
// the test starts too, named by XDG_RUNTIME_DIR and PULSE_SERVER as a
// desktop session names its own) never hears the browser.
// Usage: node sound_e2e.mjs WEB_BUILD_DIR [chromium|firefox|webkit]
// Exits 77 (skipped) where the browser, its npm package, the sound servers
// or the build is missing, except under CI, where that is a failure.
import { awaitCanvas, fail, isTable, openBrowser, runChecks, skip } from './browser.mjs';
import { has, lacks } from './engines.mjs';
import { CUE_BET, awaitNoteEnded, expectNote, heardNotes, listenToSound, watchSoundOutput } from './sound.mjs';
import { soundServerMissing, startSoundServer } from './sound-server.mjs';

for (const server of ['pipewire', 'pulseaudio']) {
  const missing = soundServerMissing(server);
  if (missing) skip(`${server}: ${missing}`);
}
const own = await startSoundServer('pipewire');
const callers = await startSoundServer('pulseaudio');
process.env.XDG_RUNTIME_DIR = callers.runtimeDir;
process.env.PULSE_SERVER = `unix:${callers.runtimeDir}/pulse/native`;
const { buildDir, engine, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm'],
  { runtimeDir: own.runtimeDir });
const server = await serveDirectory(buildDir);

// Two bet cues typed on a page without the worklets when `worklets` is
// false: the output that played them, what it handed out, and the page's
// errors and warnings about its sound (Chromium's deprecation warning for
// the script processor is expected where there is nothing else).
async function betCues(worklets) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    const text = message.text();
    if (/worklet|ScriptProcessor|deprecat/i.test(text) && (worklets || !/ScriptProcessorNode is deprecated/.test(text))) {
      problems.push(text);
    }
  });
  if (!worklets) await page.addInitScript(() => { delete window.AudioWorkletNode; });
  await watchSoundOutput(page);
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await awaitCanvas(page, 'the table', isTable);
  await listenToSound(page);
  await page.keyboard.press('p');
  // The second P once the first cue has played, so that the two stay apart
  // however late the output opens. The gaps counted are those of the
  // output in play, from then on: WebKit's main thread stalls for up to a
  // quarter of a second as its output opens on a loaded machine, which the
  // first cue, checked whole below, has played before.
  await awaitNoteEnded(page);
  const gapsBefore = await page.evaluate(() => KeiloPage.soundGaps());
  await page.keyboard.press('p');
  await page.waitForTimeout(500);
  // The output still runs: it pauses after a second of silence.
  const streams = { own: (await own.streams()).length, callers: (await callers.streams()).length };
  const result = {
    streams,
    outputs: await page.evaluate(() => window.soundOutputs.join()),
    gaps: await page.evaluate(() => KeiloPage.soundGaps()) - gapsBefore,
    heard: await heardNotes(page),
    problems,
  };
  await page.close();
  return result;
}

// Troubles the output meets, each on a page of its own: what is done before
// the page's scripts, what happens after the first cue, the outputs the page
// then has played through, and the warnings it may give. A second cue after
// the trouble is heard whole.
const troubles = [
  ['an audio context closed behind the page', () => {
    const Context = window.AudioContext;
    window.audioContexts = [];
    window.AudioContext = class extends Context {
      constructor(...args) {
        super(...args);
        window.audioContexts.push(this);
      }
    };
  }, (page) => page.evaluate(() => window.audioContexts[0].close()), 'worklet,worklet', []],
  ['a worklet module that never loads', () => {
    AudioWorklet.prototype.addModule = () => new Promise(() => {});
  }, (page) => page.waitForFunction(() => window.soundOutputs.length > 0, null, { timeout: 10000 }), 'script processor',
  [/^Keilo: no audio worklet: not loaded in \d+ ms$/, /ScriptProcessorNode is deprecated/]],
];

async function cueAfter(setUp, trouble, allowed) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (['error', 'warning'].includes(message.type()) && !allowed.some((text) => text.test(message.text()))) {
      problems.push(message.text());
    }
  });
  await page.addInitScript(setUp);
  await watchSoundOutput(page);
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await awaitCanvas(page, 'the table', isTable);
  await page.keyboard.press('p');
  await page.waitForTimeout(300);
  await trouble(page);
  // What is left of the first cue plays out.
  await page.waitForTimeout(500);
  await listenToSound(page);
  await page.keyboard.press('p');
  await page.waitForTimeout(500);
  // The program pauses its output after a second without notes.
  await page.waitForTimeout(1500);
  const result = { outputs: await page.evaluate(() => window.soundOutputs.join()), heard: await heardNotes(page), problems };
  await page.close();
  return result;
}

await runChecks(async () => {
  const note = has(engine, 'consoleEarly') ? '' : `${lacks(engine, 'consoleEarly', 'the warnings from the page\'s load')}\n`;
  for (const [what, setUp, trouble, want, allowed] of troubles) {
    const { outputs, heard, problems } = await cueAfter(setUp, trouble, allowed);
    if (outputs !== want) fail(`${what}: the page played through ${outputs || 'nothing'}, expected ${want}`);
    if (problems.length) fail(`${what}: ${problems.join(' | ')}`);
    if (heard.notes.length !== 1) fail(`${what}: ${heard.notes.length} notes heard after the next P, expected a bet cue`);
    expectNote(heard.rate, heard.notes[0], CUE_BET, `${what}, the next cue`);
  }
  for (const [worklets, want] of [[true, 'worklet'], [false, 'script processor']]) {
    const { streams, outputs, gaps, heard, problems } = await betCues(worklets);
    const what = `the ${want} output`;
    if (outputs !== want) fail(`${what}: the page played through ${outputs || 'nothing'}`);
    if (streams.callers !== 0) fail(`${what}: ${streams.callers} streams into the caller's sound server`);
    if (streams.own === 0) fail(`${what}: no stream into the test's own sound server`);
    if (problems.length) fail(`${what}: ${problems.join(' | ')}`);
    if (gaps !== 0) fail(`${what}: ${gaps} gaps while it played the second cue`);
    if (heard.notes.length !== 2) fail(`${what}: ${heard.notes.length} notes heard after two P, expected two bet cues`);
    heard.notes.forEach((note, i) => expectNote(heard.rate, note, CUE_BET, `${what}, cue ${i + 1}`));
  }
  return `${note}sound (${engine}): the worklet and the script processor each hand out whole bet cues, without gaps, ` +
    `to the test's own sound server alone; a cue whole after ${troubles.map(([what]) => what).join(' and after ')}`;
}, async () => {
  await browser.close();
  server.close();
  await own.stop();
  await callers.stop();
});
