// SPDX-License-Identifier: GPL-2.0-or-later
// The page's key texts (platform/host/web/page.js): what each keydown event hands
// to the program, the same texts as the desktop's, and which keys stay with
// the browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = fs.readFileSync(path.join(here, '../../platform/host/web/page.js'), 'utf8');
const sandbox = {};
vm.runInNewContext(source + '\nthis.KeiloPage = KeiloPage;', sandbox);
const { keyText } = sandbox.KeiloPage;

const event = (key, extra = {}) => ({ key, ...extra, getModifierState: (name) => name === 'AltGraph' && !!extra.altGraph });
const codes = (text) => ({ codes: text });
const text = (character) => ({ text: character });

const cases = [
  ['Escape', event('Escape'), codes('\x1b')],
  ['Enter', event('Enter'), codes('\r')],
  ['keypad Enter', event('Enter', { code: 'NumpadEnter' }), codes('\r')],
  ['Space', event(' '), codes(' ')],
  ['Backspace', event('Backspace'), codes('\b')],
  ['Tab', event('Tab'), codes('\t')],
  ['Up', event('ArrowUp'), codes('\0H')],
  ['Down', event('ArrowDown'), codes('\0P')],
  ['Left', event('ArrowLeft'), codes('\0K')],
  ['Right', event('ArrowRight'), codes('\0M')],
  ['Home', event('Home'), codes('\0G')],
  ['End', event('End'), codes('\0O')],
  ['PgUp', event('PageUp'), codes('\0I')],
  ['PgDn', event('PageDown'), codes('\0Q')],
  ['Ins', event('Insert'), codes('\0R')],
  ['Del', event('Delete'), codes('\0S')],
  ['F1', event('F1'), codes('\0;')],
  ['F5', event('F5'), codes('\0?')],
  ['F10', event('F10'), codes('\0D')],
  ['a letter', event('p'), text('p')],
  ['a shifted letter', event('P', { shiftKey: true }), text('P')],
  ['a letter of the layout', event('ä'), text('ä')],
  ['a digit (keypad with NumLock on)', event('8', { code: 'Numpad8' }), text('8')],
  ['AltGr on Windows, seen as Ctrl+Alt', event('@', { ctrlKey: true, altKey: true, altGraph: true }), text('@')],
  ['a character outside the BMP', event('\u{1F600}'), text('\u{1F600}')],
  ['Alt+Enter', event('Enter', { altKey: true }), { fullScreen: true }],
  ['F11', event('F11'), null],
  ['F12', event('F12'), null],
  ['Ctrl+R', event('r', { ctrlKey: true }), null],
  ['Ctrl+Tab', event('Tab', { ctrlKey: true }), null],
  ['Meta+L', event('l', { metaKey: true }), null],
  ['Alt+F', event('f', { altKey: true }), null],
  ['Shift alone', event('Shift', { shiftKey: true }), null],
  ['a dead key', event('Dead'), null],
  ['an unknown key', event('Unidentified'), null],
  ['during composition', event('a', { isComposing: true }), null],
];

let failures = 0;
for (const [name, keydown, expected] of cases) {
  try {
    assert.deepEqual(JSON.parse(JSON.stringify(keyText(keydown))), expected);
  } catch {
    ++failures;
    console.error(`FAIL: ${name}: got ${JSON.stringify(keyText(keydown))}, expected ${JSON.stringify(expected)}`);
  }
}
if (failures > 0) process.exit(1);
console.log('key texts: every key as expected');
