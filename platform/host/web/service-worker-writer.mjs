// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the browser build's service worker: the template with the build's
// files, their hashes (as subresource integrity) and a version made from
// them, so that any change to a file makes a new worker and a new cache.
// Usage: node service-worker-writer.mjs TEMPLATE OUTPUT FILE...
// The files are named relative to OUTPUT's folder, as the page loads them.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const PLACEHOLDER = 'KEILO_BUILD';

const [template, output, ...files] = process.argv.slice(2);
if (!template || !output || files.length === 0) {
  console.error('usage: node service-worker-writer.mjs TEMPLATE OUTPUT FILE...');
  process.exit(2);
}
const source = fs.readFileSync(template, 'utf8');
if (source.split(PLACEHOLDER).length !== 2) {
  console.error(`${template}: expected ${PLACEHOLDER} exactly once`);
  process.exit(1);
}
const folder = path.dirname(output);
const version = createHash('sha256').update(source);
const build = {
  version: '',
  files: files.map((file) => {
    if (path.isAbsolute(file) || file.split(/[\\/]/).includes('..')) {
      console.error(`${file}: not a file of ${folder}`);
      process.exit(1);
    }
    const data = fs.readFileSync(path.join(folder, file));
    const integrity = `sha256-${createHash('sha256').update(data).digest('base64')}`;
    version.update(`${file}\n${integrity}\n`);
    return { path: file, integrity };
  }),
};
build.version = version.digest('hex').slice(0, 16);
fs.writeFileSync(output, source.replace(PLACEHOLDER, JSON.stringify(build)));
