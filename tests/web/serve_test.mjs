// SPDX-License-Identifier: GPL-2.0-or-later
// The server of the browser build (scripts/serve-web.mjs): the types and
// headers browsers need for the page, its WebAssembly, its manifest and its
// service worker, the validators that spare a second download, requests it
// must refuse without falling over, links that lead out of its folder,
// files that could stall it (a FIFO, a file too large to hold, a file
// rewritten while it streams), a folder re-pointed while it serves, a burst
// of requests beyond its file handles, and the port it is given.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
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
// Files of one byte and of none, at the edges of what streams.
fs.writeFileSync(path.join(site, 'one.js'), '1');
fs.writeFileSync(path.join(site, 'empty.js'), '');
fs.writeFileSync(path.join(root, 'secret.js'), 'not to be served');
// Links: to a file inside, to a file and a folder outside, and the folder
// itself reached through a link.
fs.symlinkSync('keilo.js', path.join(site, 'inside.js'));
fs.symlinkSync('../secret.js', path.join(site, 'outside.js'));
fs.symlinkSync(root, path.join(site, 'up'));
fs.symlinkSync('site', path.join(root, 'site-link'));
// A FIFO, which no writer ever opens, and a link to it.
execFileSync('mkfifo', [path.join(site, 'pipe.js')]);
fs.symlinkSync('pipe.js', path.join(site, 'pipe-link.js'));
// A file larger than any buffer the server could hold, sparse on disk.
const HUGE_BYTES = 3 * 2 ** 30;
fs.closeSync(fs.openSync(path.join(site, 'huge.wasm'), 'w'));
fs.truncateSync(path.join(site, 'huge.wasm'), HUGE_BYTES);
// A file changed within the last second has no validators yet (its clock
// may not show the next change); the checks of the validators wait that
// long after the files were written.
const settled = fs.statSync(path.join(site, 'keilo.wasm')).ctimeMs + 1100;
const settle = () => new Promise((resolve) => setTimeout(resolve, Math.max(0, settled - Date.now())));

// A request with its path sent exactly as given; a request that fails has
// its error's message for its status.
function request(port, urlPath, method = 'GET', headers = {}) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method, headers, agent: false }, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    req.on('error', (error) => resolve({ status: error.code ?? error.message, headers: {} }));
    // A server that stalls fails the check rather than the whole test.
    req.setTimeout(10000, () => req.destroy(new Error(`no answer to ${method} ${urlPath} in 10 s`)));
    req.end();
  });
}

// What a raw connection gets back for `text`, up to its end.
function rawAnswer(port, text) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(text));
    let answer = '';
    socket.on('data', (data) => { answer += data; });
    socket.on('close', () => resolve(answer));
    socket.on('error', (error) => resolve(error.message));
    socket.setTimeout(10000, () => socket.destroy(new Error('no answer in 10 s')));
  });
}

const HTML = 'text/html; charset=utf-8';
const JS = 'text/javascript; charset=utf-8';
const cases = [
  // path, method, status, and for 200 the type, the file served and its
  // contents where they are not `contents of FILE`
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
  // a path that starts like a host's address is still a path; a whole URL
  // names its path
  ['//keilo.js', 'GET', 200, JS, 'keilo.js'],
  ['//sub/', 'GET', 200, HTML, 'sub/index.html'],
  ['http://elsewhere/keilo.js', 'GET', 200, JS, 'keilo.js'],
  ['*', 'GET', 404],
  // a file of one byte and one of none
  ['/one.js', 'GET', 200, JS, 'one.js', '1'],
  ['/empty.js', 'GET', 200, JS, 'empty.js', ''],
  // what is not a regular file is missing, at once
  ['/pipe.js', 'GET', 404],
  ['/pipe-link.js', 'GET', 404],
  ['/pipe.js', 'HEAD', 404],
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
  for (const [urlPath, method, status, type, file, written] of cases) {
    const got = await request(port, urlPath, method);
    check(`${method} ${urlPath}`, () => {
      assert.equal(got.status, status);
      if (status !== 200) return;
      const contents = written ?? `contents of ${file}`;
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

  // More requests for the FIFO than the server has threads for files; then
  // the rest of the folder, which a stalled server would no longer answer.
  const stalls = await Promise.all(['/pipe.js', '/pipe-link.js'].flatMap((name) => Array(8).fill(name))
    .map((name) => request(port, name).then((got) => got.status)));
  const afterFifo = await request(port, '/index.html');
  check('16 requests for a FIFO, then the page', () => {
    assert.deepEqual([...new Set(stalls)], [404]);
    assert.equal(afterFifo.status, 200);
  });

  // A file of 3 GiB: HEAD reads nothing of it, GET streams it from its
  // start; neither holds it whole (which Node cannot).
  const head = await request(port, '/huge.wasm', 'HEAD');
  const firstBytes = await new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/huge.wasm', agent: false }, (response) => {
      const answer = (chunk) => {
        resolve({ status: response.statusCode, length: response.headers['content-length'], chunk });
        req.destroy();
      };
      response.once('data', answer);
      response.on('end', () => answer(Buffer.alloc(0)));
    });
    req.on('error', (error) => resolve({ status: error.message }));
    req.setTimeout(10000, () => req.destroy(new Error('no answer in 10 s')));
  });
  check('HEAD and GET of a 3 GiB file', () => {
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-length'], String(HUGE_BYTES));
    assert.equal(head.body, '');
    assert.equal(firstBytes.status, 200);
    assert.equal(firstBytes.length, String(HUGE_BYTES));
    assert.ok(firstBytes.chunk.length > 0 && firstBytes.chunk.every((byte) => byte === 0));
  });

  // A file rewritten while it streams (to a client that reads slowly):
  // what went out is of neither version, and the answer breaks off rather
  // than end as if whole. 32 MiB is more than the sockets between hold.
  const streamed = path.join(site, 'streamed.wasm');
  const STREAMED_BYTES = 32 * 2 ** 20;
  fs.writeFileSync(streamed, Buffer.alloc(STREAMED_BYTES, 1));
  const rewritten = await new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/streamed.wasm', agent: false }, (response) => {
      let bytes = 0;
      response.once('data', (chunk) => {
        bytes += chunk.length;
        response.pause();
        fs.writeFileSync(streamed, Buffer.alloc(STREAMED_BYTES, 2));
        response.on('data', (more) => { bytes += more.length; });
        response.resume();
      });
      response.on('end', () => resolve({ complete: response.complete, bytes }));
      response.on('aborted', () => resolve({ complete: false, bytes }));
      response.on('error', () => resolve({ complete: false, bytes }));
    });
    req.on('error', (error) => resolve({ complete: error.code === 'ECONNRESET' ? false : error.message, bytes: -1 }));
    req.setTimeout(10000, () => req.destroy(new Error('no answer in 10 s')));
  });
  check(`a file rewritten while it streams (${rewritten.bytes} of ${STREAMED_BYTES} bytes came)`, () => {
    assert.equal(rewritten.complete, false);
  });
  fs.rmSync(streamed);

  // A tunnel is refused with a status line, as any method but GET and HEAD.
  const tunnel = await rawAnswer(port, 'CONNECT elsewhere:443 HTTP/1.1\r\nHost: elsewhere:443\r\n\r\n');
  check('CONNECT', () => assert.match(tunnel, /^HTTP\/1\.1 405 [^\r]*\r\n(?:[^\r]+\r\n)*Allow: GET, HEAD\r\n/));

  // The validators: an entity tag and a date for a file that has settled,
  // none for one just changed.
  const fresh = await request(port, '/keilo.wasm');
  check('a file just written has no validators', () => {
    assert.equal(fresh.status, 200);
    assert.equal(fresh.headers.etag, undefined);
    assert.equal(fresh.headers['last-modified'], undefined);
  });
  await settle();

  // A copy the browser has already is confirmed with headers only; a
  // changed file is sent again. The entity tag decides over the date.
  const first = await request(port, '/keilo.wasm');
  const { etag = '"none"', 'last-modified': modified = 'none' } = first.headers;
  check('a settled file has validators', () => {
    assert.match(etag, /^"[^"]+"$/);
    assert.ok(Date.parse(modified) > 0, `Last-Modified: ${modified}`);
  });
  const modifiedAt = new Date(Date.parse(modified));
  // The same instant in HTTP's two older forms of a date.
  const rfc850 = modifiedAt.toUTCString().replace(/^(\w+), (\d+) (\w+) \d\d(\d\d)/, (all, day, date, month, year) =>
    `${{ Mon: 'Monday', Tue: 'Tuesday', Wed: 'Wednesday', Thu: 'Thursday', Fri: 'Friday', Sat: 'Saturday', Sun: 'Sunday' }[day]}, ` +
    `${date}-${month}-${year}`);
  const asctime = modifiedAt.toUTCString().replace(/^(\w+), (\d+) (\w+) (\d+) ([\d:]+) GMT$/,
    (all, day, date, month, year, time) => `${day} ${month} ${date.replace(/^0/, ' ')} ${time} ${year}`);
  const later = (ms) => new Date(Date.parse(modified) + ms).toUTCString();
  const revalidations = [
    // the request's validators, and whether the copy is still good
    [{ 'If-None-Match': etag }, true],
    [{ 'If-None-Match': `"other", W/${etag}` }, true],
    [{ 'If-None-Match': '*' }, true],
    [{ 'If-None-Match': '"other"' }, false],
    [{ 'If-Modified-Since': modified }, true],
    [{ 'If-Modified-Since': new Date(Date.parse(modified) - 1000).toUTCString() }, false],
    [{ 'If-Modified-Since': 'no date' }, false],
    [{ 'If-Modified-Since': rfc850 }, true],
    [{ 'If-Modified-Since': asctime }, true],
    [{ 'If-Modified-Since': later(1000) }, true],
    // a date still to come, or no HTTP date, says nothing
    [{ 'If-Modified-Since': later(1000 * 86400 * 365 * 10) }, false],
    [{ 'If-Modified-Since': modified.replace(/^\w+, \d+/, 'Tue, 32') }, false],
    [{ 'If-Modified-Since': modified.replace(/\d\d:/, '24:') }, false],
    [{ 'If-Modified-Since': String(Date.now() - 1000) }, false],
    [{ 'If-Modified-Since': '9999' }, false],
    [{ 'If-Modified-Since': `${modified}, ${modified}` }, false],
    [{ 'If-Modified-Since': modified.toLowerCase() }, false],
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
  // A rebuilt file of the same size, and one renamed over it as a deploy
  // does, are other versions.
  for (const [how, contents] of [['rewritten', 'contents of keilo.wasm, rebuilt'], ['renamed over', 'contents of keilo.wasm, REBUILT']]) {
    const wasm = path.join(site, 'keilo.wasm');
    if (how === 'rewritten') {
      fs.writeFileSync(wasm, contents);
    } else {
      fs.writeFileSync(`${wasm}.new`, contents);
      fs.renameSync(`${wasm}.new`, wasm);
    }
    const rebuilt = await request(port, '/keilo.wasm', 'GET', { 'If-None-Match': etag, 'If-Modified-Since': modified });
    check(`a file ${how} with the last validators`, () => {
      assert.equal(rebuilt.status, 200);
      assert.equal(rebuilt.body, contents);
      assert.notEqual(rebuilt.headers.etag, etag);
    });
  }
  fs.writeFileSync(path.join(site, 'keilo.wasm'), 'contents of keilo.wasm');
} finally {
  server.close();
}

// The folder named through a link serves its own files, and those of the
// next folder once a deploy re-points the link (as atomically as a rename).
const linked = await serveDirectory(path.join(root, 'site-link'));
try {
  const got = await request(linked.address().port, '/keilo.js');
  check('the folder through a link', () => assert.equal(got.body, 'contents of keilo.js'));
  const next = path.join(root, 'next');
  fs.mkdirSync(next);
  fs.writeFileSync(path.join(next, 'keilo.js'), 'the next build');
  fs.symlinkSync('next', path.join(root, 'site-link.new'));
  fs.renameSync(path.join(root, 'site-link.new'), path.join(root, 'site-link'));
  const [again, gone] = [await request(linked.address().port, '/keilo.js'), await request(linked.address().port, '/sw.js')];
  check('the folder through a link re-pointed', () => {
    assert.equal(again.status, 200);
    assert.equal(again.body, 'the next build');
    assert.equal(gone.status, 404);
  });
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
    request(limited.port, '/keilo.wasm').then((got) => got.status)));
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
console.log(`server: ${cases.length} requests, the validators, links, files that could stall it, a burst and ` +
  `${refusals.length} refused ports as expected`);
// Threads a stalled server left waiting on the FIFO would keep Node from
// ending on its own.
process.exit(0);
