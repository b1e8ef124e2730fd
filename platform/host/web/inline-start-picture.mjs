// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the start picture into the page: index.html's one reference to
// keilo-start.webp becomes a data URL, so that the picture comes with the
// document and needs no request of its own.
// Usage: node inline-start-picture.mjs INDEX_HTML PICTURE OUTPUT
import fs from 'node:fs';

const [page, picture, output] = process.argv.slice(2);
const html = fs.readFileSync(page, 'utf8');
const references = html.split('keilo-start.webp').length - 1;
if (references !== 1) {
  console.error(`inline-start-picture: ${page} names keilo-start.webp ${references} times, expected once`);
  process.exit(1);
}
const url = `data:image/webp;base64,${fs.readFileSync(picture).toString('base64')}`;
fs.writeFileSync(output, html.replace('keilo-start.webp', url));
