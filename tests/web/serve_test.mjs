// The server of the browser build (scripts/serve-web.mjs): the types and
// headers browsers need for the page, its WebAssembly, its manifest and its
// service worker, and requests it must refuse without falling over.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const script = path.join(here, '../../scripts/serve-web.mjs');
const { serveDirectory } = await import(script);

// A build folder, and a file beside it that must stay unreachable.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'keilo-serve-'));
const site = path.join(root, 'site');
fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
for (const file of ['index.html', 'keilo.js', 'sw.js', 'keilo.wasm', 'keilo.webmanifest', 'icon-192.png', 'notes.txt',
  'compile_commands.json', 'sub/index.html']) {
  fs.writeFileSync(path.join(site, file), `contents of ${file}`);
}
fs.writeFileSync(path.join(root, 'secret.js'), 'not to be served');

// A request with its path sent exactly as given.
function request(port, urlPath, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method }, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

const HTML = 'text/html; charset=utf-8';
const JS = 'text/javascript; charset=utf-8';
const cases = [
  // path, method, status, and for 200 the type and the file served
  ['/', 'GET', 200, HTML, 'index.html'],
  ['/index.html?timeOfDay=5', 'GET', 200, HTML, 'index.html'],
  ['/sub/', 'GET', 200, HTML, 'sub/index.html'],
  ['/keilo.js', 'GET', 200, JS, 'keilo.js'],
  ['/sw.js', 'GET', 200, JS, 'sw.js'],
  ['/keilo.wasm', 'GET', 200, 'application/wasm', 'keilo.wasm'],
  ['/keilo.webmanifest', 'GET', 200, 'application/manifest+json', 'keilo.webmanifest'],
  ['/icon-192.png', 'GET', 200, 'image/png', 'icon-192.png'],
  ['/keilo.wasm', 'HEAD', 200, 'application/wasm', 'keilo.wasm'],
  ['/notes.txt', 'GET', 404],
  ['/compile_commands.json', 'GET', 404],
  ['/missing.js', 'GET', 404],
  ['/sub', 'GET', 404],
  ['/keilo.js', 'POST', 405],
  ['/../secret.js', 'GET', 404],
  ['/..%2fsecret.js', 'GET', 404],
  ['/%2e%2e%2fsecret.js', 'GET', 404],
  ['/sub/..%2f..%2fsecret.js', 'GET', 404],
  ['/%E0%A4%A', 'GET', 404],
  ['/keilo.js%00.html', 'GET', 404],
];

let failures = 0;
const check = (name, test) => {
  try {
    test();
  } catch (error) {
    ++failures;
    console.error(`FAIL: ${name}: ${error.message}`);
  }
};

const server = await serveDirectory(site);
const { port } = server.address();
try {
  for (const [urlPath, method, status, type, file] of cases) {
    const got = await request(port, urlPath, method);
    check(`${method} ${urlPath}`, () => {
      assert.equal(got.status, status);
      if (status !== 200) return;
      const contents = `contents of ${file}`;
      assert.equal(got.headers['content-type'], type);
      assert.equal(got.body, method === 'HEAD' ? '' : contents);
      assert.equal(got.headers['content-length'], String(contents.length));
      // Checked with the server at every load, so a new build and a new
      // service worker show at once; no type guessed.
      assert.equal(got.headers['cache-control'], 'no-cache');
      assert.equal(got.headers['x-content-type-options'], 'nosniff');
    });
  }
  // Still serving after every malformed request.
  const after = await request(port, '/');
  check('serving after the malformed requests', () => assert.equal(after.status, 200));
} finally {
  server.close();
}

// From the command line: the folder and the port given, on 127.0.0.1; a
// port that is no number is refused.
const listening = await new Promise((resolve, reject) => {
  const child = spawn(process.execPath, [script, site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  child.stdout.on('data', (data) => {
    const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(String(data));
    if (found) resolve({ child, port: Number(found[1]) });
  });
  child.on('error', reject);
  child.on('exit', (code) => reject(new Error(`the server exited with ${code}`)));
});
try {
  const got = await request(listening.port, '/keilo.wasm');
  check('the command line serves the folder', () => assert.equal(got.body, 'contents of keilo.wasm'));
} finally {
  listening.child.kill();
}
const refused = await new Promise((resolve) => {
  spawn(process.execPath, [script, site, 'eighty'], { stdio: 'ignore' }).on('exit', resolve);
});
check('a port that is no number', () => assert.equal(refused, 2));

fs.rmSync(root, { recursive: true, force: true });
if (failures > 0) process.exit(1);
console.log(`server: ${cases.length} requests and the command line as expected`);
