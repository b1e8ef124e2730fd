// SPDX-License-Identifier: GPL-2.0-or-later
// The server of the browser build (scripts/serve-web.mjs): the types and
// headers browsers need for the page, its WebAssembly, its manifest and its
// service worker, the validators that spare a second download, requests it
// must refuse without falling over, links that lead out of its folder, a
// burst of requests beyond its file handles, and the port it is given.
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
// Links: to a file inside, to a file and a folder outside, and the folder
// itself reached through a link.
fs.symlinkSync('keilo.js', path.join(site, 'inside.js'));
fs.symlinkSync('../secret.js', path.join(site, 'outside.js'));
fs.symlinkSync(root, path.join(site, 'up'));
fs.symlinkSync('site', path.join(root, 'site-link'));

// A request with its path sent exactly as given.
function request(port, urlPath, method = 'GET', headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method, headers, agent: false }, (response) => {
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
  ['/inside.js', 'GET', 200, JS, 'keilo.js'],
  ['/outside.js', 'GET', 404],
  ['/up/secret.js', 'GET', 404],
  // out through a link and back in: inside once the links are resolved
  ['/up/site/keilo.js', 'GET', 200, JS, 'keilo.js'],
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
      assert.match(got.headers.etag, /^"[^"]+"$/);
      assert.ok(Date.parse(got.headers['last-modified']) > 0, `Last-Modified: ${got.headers['last-modified']}`);
    });
  }
  // Still serving after every malformed request.
  const after = await request(port, '/');
  check('serving after the malformed requests', () => assert.equal(after.status, 200));

  // A copy the browser has already is confirmed with headers only; a
  // changed file is sent again. The entity tag decides over the date.
  const first = await request(port, '/keilo.wasm');
  const { etag = '"none"', 'last-modified': modified = 'none' } = first.headers;
  const revalidations = [
    // the request's validators, and whether the copy is still good
    [{ 'If-None-Match': etag }, true],
    [{ 'If-None-Match': `"other", W/${etag}` }, true],
    [{ 'If-None-Match': '*' }, true],
    [{ 'If-None-Match': '"other"' }, false],
    [{ 'If-Modified-Since': modified }, true],
    [{ 'If-Modified-Since': new Date(Date.parse(modified) - 1000).toUTCString() }, false],
    [{ 'If-Modified-Since': 'no date' }, false],
    [{ 'If-None-Match': '"other"', 'If-Modified-Since': modified }, false],
  ];
  for (const [headers, good] of revalidations) {
    const got = await request(port, '/keilo.wasm', 'GET', headers);
    check(`GET /keilo.wasm with ${JSON.stringify(headers)}`, () => {
      assert.equal(got.status, good ? 304 : 200);
      assert.equal(got.body, good ? '' : 'contents of keilo.wasm');
      assert.equal(got.headers.etag, etag);
      assert.equal(got.headers['cache-control'], 'no-cache');
    });
  }
  fs.writeFileSync(path.join(site, 'keilo.wasm'), 'contents of keilo.wasm, rebuilt');
  const rebuilt = await request(port, '/keilo.wasm', 'GET', { 'If-None-Match': etag });
  check('a rebuilt file with the last entity tag', () => {
    assert.equal(rebuilt.status, 200);
    assert.equal(rebuilt.body, 'contents of keilo.wasm, rebuilt');
    assert.notEqual(rebuilt.headers.etag, etag);
  });
  fs.writeFileSync(path.join(site, 'keilo.wasm'), 'contents of keilo.wasm');
} finally {
  server.close();
}

// The folder named through a link serves its own files.
const linked = await serveDirectory(path.join(root, 'site-link'));
try {
  const got = await request(linked.address().port, '/keilo.js');
  check('the folder through a link', () => assert.equal(got.body, 'contents of keilo.js'));
} finally {
  linked.close();
}

// A port nobody listens on (the system's next free one, given back).
async function freePort() {
  const probe = http.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port: free } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return free;
}

// Starts the server of the command line and resolves once it listens.
function startServer(args, shell) {
  return new Promise((resolve, reject) => {
    const command = shell ? ['sh', ['-c', `${shell} && exec "$0" "$@"`, process.execPath, script, ...args]]
      : [process.execPath, [script, ...args]];
    const child = spawn(...command, { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', (data) => {
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(String(data));
      if (found) resolve({ child, port: Number(found[1]) });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the server exited with ${code}`)));
  });
}

// From the command line: the folder and the port given, on 127.0.0.1.
const givenPort = await freePort();
const listening = await startServer([site, String(givenPort)]);
try {
  const got = await request(listening.port, '/keilo.wasm');
  check('the command line serves the folder', () => {
    assert.equal(listening.port, givenPort);
    assert.equal(got.body, 'contents of keilo.wasm');
  });
} finally {
  listening.child.kill();
}

// Out of file handles: a burst of requests beyond them is answered 503 or
// refused, never 404 for a file that is there, and the server goes on.
const limited = await startServer([site, String(await freePort())], 'ulimit -n 128');
try {
  const answers = await Promise.all(Array.from({ length: 500 }, () =>
    request(limited.port, '/keilo.wasm').then((got) => got.status, (error) => error.code)));
  const counts = {};
  for (const answer of answers) counts[answer] = (counts[answer] ?? 0) + 1;
  const again = await request(limited.port, '/keilo.wasm');
  check(`500 requests at 128 file handles (${JSON.stringify(counts)})`, () => {
    assert.deepEqual(Object.keys(counts).filter((answer) => !['200', '503', 'ECONNRESET'].includes(answer)), []);
    assert.notEqual(counts[200], 500, 'the burst did not reach the limit');
    assert.equal(again.status, 200);
  });
} finally {
  limited.child.kill();
}

// What the command line refuses: any port but a decimal 1 to 65535, more
// arguments than the folder and the port, and a port that is taken; each
// with one line and a status that is not 0.
const refusedWith = (args) => new Promise((resolve) => {
  const child = spawn(process.execPath, [script, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (data) => { stdout += data; });
  child.stderr.on('data', (data) => { stderr += data; });
  // A server that listens after all is stopped: the status is then null.
  const stop = setTimeout(() => child.kill(), 5000);
  child.on('exit', (code) => {
    clearTimeout(stop);
    resolve({ code, stdout, stderr });
  });
});
const taken = http.createServer();
await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
const refusals = [
  ['eighty'], ['0x50'], ['1e3'], [''], [' '], ['1 2'], ['1', '2'], ['0'], ['65536'], ['-1'], ['80.0'], ['+80'],
  [String(taken.address().port)],
];
try {
  for (const args of refusals) {
    const got = await refusedWith([site, ...args]);
    check(`the port ${JSON.stringify(args)}`, () => {
      assert.ok(got.code !== 0 && got.code !== null, `exit status ${got.code}`);
      assert.equal(got.stdout, '');
      assert.match(got.stderr, /^serve-web: [^\n]+\n$/);
    });
  }
} finally {
  taken.close();
}

// --help and -h print the usage and serve nothing; any other option is
// refused, not taken for a folder.
for (const [args, code, stdout, stderr] of [
  [['--help'], 0, /^usage: serve-web\.mjs \[DIRECTORY \[PORT\]\]\n.+\n$/, /^$/],
  [['-h'], 0, /^usage: serve-web\.mjs/, /^$/],
  [[site, '8000', '--help'], 0, /^usage: serve-web\.mjs/, /^$/],
  [['--port=8000'], 2, /^$/, /^serve-web: no option "--port=8000": usage: [^\n]+\n$/],
]) {
  const got = await refusedWith(args);
  check(`the command line ${JSON.stringify(args)}`, () => {
    assert.equal(got.code, code);
    assert.match(got.stdout, stdout);
    assert.match(got.stderr, stderr);
  });
}

fs.rmSync(root, { recursive: true, force: true });
if (failures > 0) process.exit(1);
console.log(`server: ${cases.length} requests, the validators, links, a burst and ${refusals.length} refused ports as expected`);
