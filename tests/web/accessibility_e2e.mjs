// SPDX-License-Identifier: GPL-2.0-or-later
// The browser build as a screen reader meets it, read from Chromium's
// accessibility tree through the DevTools protocol: the game's area an
// application, the canvas an image labelled with the state in one line, the
// Finnish live region with what the screen says, step by step through a
// whole game (a win, a double-up won and one lost, deals without a win, the
// menu, game over, the exit), and the key pad's buttons with their names.
// Usage: node accessibility_e2e.mjs WEB_BUILD_DIR
// Exits 77 (skipped) where chromium, playwright-core or the build is missing,
// except under CI, where that is a failure.
import { dealsFor, fail, holdClockThroughStart, openBrowser, runChecks, wins } from './browser.mjs';

const { buildDir, browser, serveDirectory } = await openBrowser(['index.html', 'keilo.js', 'keilo.wasm']);

// A win, a big pair, a pair that is not big, three deals without a win: at
// bet 5 the third of those leaves nothing, which is game over.
const big = (a, b) => a + b > 6;
const { timeOfDay, dice: d } = dealsFor(16, (x) => wins(x.slice(0, 3)) && big(x[3], x[4]) && !big(x[5], x[6]) &&
  !wins(x.slice(7, 10)) && !wins(x.slice(10, 13)) && !wins(x.slice(13, 16)));

// The message of a winning deal and its multiplier, as the pay table has it.
function winOf([a, b, c]) {
  if (a === 6 && b === 6 && c === 6) return ['PÄÄVOITTO !', 40];
  if (a === b && b === c) return ['KOLME SAMAA !', 12];
  if (b === a + 1 && c === b + 1) return ['SUORA !', 3];
  if (a === 6 && b === 6) return ['KAKSI KUUTOSTA !', 5];
  return ['KUUTONEN !', 1];
}
const [winName, multiplier] = winOf(d.slice(0, 3));
const win = 5 * multiplier;
const diceLine = (from, count) => `(${d.slice(from, from + count).join(', ')})`;
const dealt = (from) => [String(d[from]), String(d[from + 1]), String(d[from + 2]), diceLine(from, 3)];
const PROMPT = 'Tuplaus / Voitonmaksu ?';
const GUESS = 'Pieni(1 - 5) / Suuri(7 - 12)';
const MENU = ['- VALIKKO -', 'ALOITA UUSI PELI'];

// What is heard before each step's keys, and the canvas's label then.
const story = [
  { heard: ['RAHAT: 20', 'VOITOT: 0', 'PANOS: 1'], label: 'RAHAT: 20; VOITOT: 0; PANOS: 1', keys: ['p'] },
  { heard: ['PANOS: 2'], keys: ['P', 'p', 'P'] },
  { heard: ['PANOS: 5'], label: 'RAHAT: 20; VOITOT: 0; PANOS: 5', keys: [' '] },
  { heard: ['RAHAT: 15', ...dealt(0), `${winName} VOITIT ${win} MK !`, `VOITIT: ${win} MK`, PROMPT],
    label: `RAHAT: 15; VOITOT: 0; PANOS: 5; ${diceLine(0, 3)}; ${PROMPT}; VOITIT: ${win} MK`, keys: ['t'] },
  { heard: [GUESS, `VOITIT: ${2 * win} MK`], keys: ['s'] },
  { heard: [String(d[3]), String(d[4]), diceLine(3, 2), `OIKEIN ! VOITIT ${2 * win} MK !`, PROMPT], keys: ['t'] },
  { heard: [GUESS, `VOITIT: ${4 * win} MK`], keys: ['s'] },
  { heard: [String(d[5]), String(d[6]), diceLine(5, 2), 'VÄÄRIN !'], label: 'RAHAT: 15; VOITOT: 0; PANOS: 5',
    keys: [' '] },
  { heard: ['RAHAT: 10', ...dealt(7), 'EI VOITTOJA'],
    label: `RAHAT: 10; VOITOT: 0; PANOS: 5; ${diceLine(7, 3)}; EI VOITTOJA`, keys: ['Enter', 'Escape'] },
  { heard: MENU, label: `RAHAT: 10; VOITOT: 0; PANOS: 5; ${MENU.join('; ')}`,
    keys: ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowRight', 'ArrowRight'] },
  // Into the speed setting, which the first key leaves as it is; the first
  // cursor down leaves it, the second moves on.
  { heard: ['PALAA DOS:iin', 'JATKA PELIÄ', 'NOPEUS: 50', 'NOPEUS: 51'], keys: ['ArrowDown', 'ArrowDown'] },
  { heard: ['JATKA PELIÄ'], keys: ['Enter', ' '] },
  { heard: ['RAHAT: 5', ...dealt(10), 'EI VOITTOJA'], keys: ['x', ' '] },
  { heard: ['RAHAT: 0', ...dealt(13), 'GAME OVER !', ...MENU],
    label: `RAHAT: 0; VOITOT: 0; PANOS: 5; ${diceLine(13, 3)}; GAME OVER !; ${MENU.join('; ')}`,
    keys: ['ArrowUp', 'Enter'] },
  { heard: ['PALAA DOS:iin', 'KEILO 1.0 Keilo-kehittäjät', 'Kiitos kun pelasit !', 'E-Mail: keilo@example.org',
    'palaute@example.org', 'Internet: http://keilo.example.org'], keys: [] },
];

const server = await serveDirectory(buildDir);
await runChecks(async () => {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // The story is of one tick's dice, whatever the start takes.
  await holdClockThroughStart(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Accessibility.enable');
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?timeOfDay=${timeOfDay}`);

  // The tree as a screen reader gets it: the application, the canvas's image,
  // the live region's lines (its paragraphs' text, oldest first).
  const readTree = async () => {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const byId = new Map(nodes.map((node) => [node.nodeId, node]));
    const text = (node) => (node.role?.value === 'StaticText' ? [node.name?.value ?? ''] :
      (node.childIds ?? []).flatMap((id) => (byId.has(id) ? text(byId.get(id)) : [])));
    const roleOf = (node) => node.role?.value;
    const live = nodes.find((node) => (node.properties ?? []).some((p) => p.name === 'live' && p.value.value === 'polite') &&
      !(node.properties ?? []).some((p) => p.name === 'liveRegionRoot' && p.value.relatedNodes?.[0]?.backendDOMNodeId !== node.backendDOMNodeId));
    const lines = live ? (live.childIds ?? []).map((id) => text(byId.get(id)).join('')) : null;
    return {
      application: nodes.find((node) => roleOf(node) === 'application'),
      image: nodes.find((node) => roleOf(node) === 'image' || roleOf(node) === 'img'),
      lines,
      buttons: nodes.filter((node) => roleOf(node) === 'button').map((node) => node.name?.value),
    };
  };

  let told = 0;
  for (const [step, { heard, label, keys }] of story.entries()) {
    const giveUp = Date.now() + 20000;
    let tree;
    for (;;) {
      tree = await readTree();
      const lines = tree.lines ?? [];
      const fresh = lines.slice(Math.max(0, lines.length - heard.length));
      if (fresh.join('\n') === heard.join('\n') && (!label || tree.image?.name?.value === label)) break;
      if (Date.now() > giveUp) {
        fail(`step ${step + 1}: the live region ends ${JSON.stringify(lines.slice(-heard.length - 2))}, ` +
          `expected ${JSON.stringify(heard)}; the canvas says "${tree.image?.name?.value}"` +
          (label ? `, expected "${label}"` : ''));
      }
      await page.waitForTimeout(100);
    }
    told += heard.length;
    if (step === 0) {
      if (!tree.application || tree.application.name?.value !== 'Keilo') fail('no application named Keilo');
      const region = await page.evaluate(() => {
        const said = document.getElementById('keilo-said');
        return { lang: said.lang, live: said.getAttribute('aria-live'), hidden: said.getBoundingClientRect().width <= 1 };
      });
      if (region.lang !== 'fi' || region.live !== 'polite' || !region.hidden) {
        fail(`the live region is ${JSON.stringify(region)}, expected Finnish, polite and out of sight`);
      }
    }
    for (const key of keys) await page.keyboard.press(key === ' ' ? 'Space' : key);
  }

  // The key pad, shown as on a touch screen, keeps its buttons' names.
  await page.evaluate(() => document.documentElement.classList.add('keilo-touch'));
  const { buttons } = await readTree();
  const wanted = ['JAKO (SPACE)', 'VALIKKO (ESC)', 'PANOS (P)', 'TUPLAUS (T)', 'VOITON MAKSU (V)', 'PIENI (E)', 'SUURI (S)',
    'VASEMMALLE', 'YLÖS', 'ALAS', 'OIKEALLE', 'ENTER'];
  if (buttons.join('|') !== wanted.join('|')) fail(`the key pad's buttons are named ${JSON.stringify(buttons)}`);
  if (errors.length > 0) fail(`errors on the page: ${errors.join('; ')}`);
  return `accessibility: ${story.length} steps, ${told} lines heard in order (dice ${d.join(', ')} at ${timeOfDay} ms)`;
}, async () => {
  await browser.close();
  server.close();
});
