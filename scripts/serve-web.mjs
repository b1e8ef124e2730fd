#!/usr/bin/env node
// SPDX-License-Identifier: GPL-2.0-or-later
// Serves the browser build on localhost, for playing and for the browser
// tests: node scripts/serve-web.mjs [DIRECTORY [PORT]]
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The types of the build's own files; anything else in the folder (the
// build system's) is not served.
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// Every answer is checked with the server before it is used from the HTTP
// cache, so a new build shows on the next load, and a service worker's
// script is looked at anew on every visit; the validators make that check
// cost no more than the headers when nothing changed. Browsers take a
// service worker only with a JavaScript type, which nosniff keeps them from
// guessing.
const HEADERS = { 'Cache-Control': 'no-cache', 'X-Content-Type-Options': 'nosniff' };

// Errors that say the file is not there. Any other failure to read a file
// that is there (out of file handles, an I/O error) is the server's for
// the moment: 503, which a later request may well not meet.
const MISSING = new Set(['ENOENT', 'ENOTDIR', 'EISDIR', 'ELOOP', 'ENAMETOOLONG']);

// The path under `base` that a request's path names, or null for a path
// that is malformed or leads outside it. The path is taken as sent, up to
// its query (`//keilo.js` is the folder's keilo.js, not a host's address),
// or from a whole URL, as a request may give it.
function pathFor(base, url) {
  let urlPath;
  try {
    urlPath = decodeURIComponent(/^[a-z][a-z\d+.-]*:/i.test(url) ? new URL(url).pathname : url.replace(/[?#].*/s, ''));
  } catch {
    return null;
  }
  if (!urlPath.startsWith('/') || urlPath.includes('\0')) return null;
  const file = path.join(base, urlPath.endsWith('/') ? urlPath + 'index.html' : urlPath);
  return file.startsWith(base + path.sep) ? file : null;
}

// `file` opened, with its status, once its links lead to a regular file
// inside the folder `base` leads to now (a deploy may re-point a link to
// the folder at any time); anything else counts as missing. Only a regular
// file is opened, and without waiting, so that a FIFO, which would hold the
// open until a writer came, costs nothing.
async function openInside(base, file) {
  const realBase = await fs.promises.realpath(base);
  const real = await fs.promises.realpath(file);
  const missing = (what) => Object.assign(new Error(`${file} ${what}`), { code: 'ENOENT' });
  if (!real.startsWith(realBase + path.sep)) throw missing('leads outside');
  if (!(await fs.promises.stat(real)).isFile()) throw missing('is no file');
  const handle = await fs.promises.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  const stats = await handle.stat({ bigint: true }).catch(async (error) => {
    await handle.close();
    throw error;
  });
  if (!stats.isFile()) {
    await handle.close();
    throw missing('is no file');
  }
  return { handle, stats };
}

// Whether two states of a file are one version of it.
const sameVersion = (a, b) => a.ino === b.ino && a.size === b.size && a.mtimeNs === b.mtimeNs && a.ctimeNs === b.ctimeNs;

// A file changed within this long may change again without its clock
// showing it (file systems keep their times coarsely, HTTP's dates keep
// seconds): such a file is sent without validators, which would otherwise
// name two versions alike.
const SETTLING_NS = 1000000000n;

// The validators of a version of a file: the entity tag names its inode,
// size and times, so that any change, a rename over it included, names
// another.
function validatorsOf(stats) {
  const changed = stats.mtimeNs > stats.ctimeNs ? stats.mtimeNs : stats.ctimeNs;
  if (changed > BigInt(Date.now()) * 1000000n - SETTLING_NS) return null;
  const tag = createHash('sha256').update(`${stats.dev} ${stats.ino} ${stats.size} ${stats.mtimeNs} ${stats.ctimeNs}`);
  return { ETag: `"${tag.digest('base64url').slice(0, 27)}"`, 'Last-Modified': new Date(Number(stats.mtimeMs)).toUTCString() };
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const DAY = '(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)';
const MONTH = `(${MONTHS.join('|')})`;
const TIME = '(\\d\\d):(\\d\\d):(\\d\\d)';
// The three forms of an HTTP date, each captured as day, month, year, hour,
// minute, second (RFC 9110, 5.6.7).
const HTTP_DATES = [
  [new RegExp(`^${DAY}, (\\d\\d) ${MONTH} (\\d{4}) ${TIME} GMT$`), [1, 2, 3, 4, 5, 6]],
  [new RegExp(`^(?:Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day, (\\d\\d)-${MONTH}-(\\d\\d) ${TIME} GMT$`), [1, 2, 3, 4, 5, 6]],
  [new RegExp(`^${DAY} ${MONTH} ([ \\d]\\d) ${TIME} (\\d{4})$`), [2, 1, 6, 3, 4, 5]],
];

// The milliseconds an HTTP date names, or NaN for anything else: a date
// that does not exist, or a two-digit year, which counts as the nearest
// year that is not more than 50 years ahead.
function httpDate(text) {
  for (const [form, order] of HTTP_DATES) {
    const found = form.exec(text);
    if (!found) continue;
    const [day, month, year, hour, minute, second] = order.map((i) => found[i]);
    let fullYear = Number(year);
    if (year.length === 2) {
      const now = new Date().getUTCFullYear();
      fullYear += Math.floor(now / 100) * 100;
      if (fullYear > now + 50) fullYear -= 100;
    }
    const when = new Date(Date.UTC(fullYear, MONTHS.indexOf(month), Number(day), Number(hour), Number(minute), Number(second)));
    const exact = when.getUTCDate() === Number(day) && when.getUTCHours() === Number(hour) &&
      when.getUTCMinutes() === Number(minute) && when.getUTCSeconds() === Number(second);
    return exact ? when.getTime() : NaN;
  }
  return NaN;
}

// Whether the browser's copy, named by its validators, is the one served.
// An If-Modified-Since that is no HTTP date, or a date still to come, says
// nothing and is ignored.
function unchanged(request, validators) {
  if (!validators) return false;
  const tags = request.headers['if-none-match'];
  if (tags !== undefined) {
    return tags.trim() === '*' || tags.split(',').some((tag) => tag.trim().replace(/^W\//, '') === validators.ETag);
  }
  const since = httpDate(request.headers['if-modified-since'] ?? '');
  return since <= Date.now() && Date.parse(validators['Last-Modified']) <= since;
}

// Resolves to the listening server; port 0 takes any free port.
export async function serveDirectory(root, port = 0, host = '127.0.0.1') {
  const base = path.resolve(root);
  // Whatever fails in an answer ends that answer only.
  const answer = async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = pathFor(base, request.url);
    const type = file && TYPES[path.extname(file)];
    if (!type) {
      response.writeHead(404).end();
      return;
    }
    let opened;
    try {
      opened = await openInside(base, file);
    } catch (error) {
      response.writeHead(MISSING.has(error.code) ? 404 : 503).end();
      return;
    }
    const { handle, stats } = opened;
    const validators = validatorsOf(stats);
    if (unchanged(request, validators)) {
      await handle.close();
      response.writeHead(304, { ...HEADERS, ...validators }).end();
      return;
    }
    response.writeHead(200, { ...HEADERS, ...validators, 'Content-Type': type, 'Content-Length': String(stats.size) });
    if (request.method === 'HEAD' || stats.size === 0n) {
      await handle.close();
      response.end();
      return;
    }
    // The file streams as it is read, all but its last byte, which goes
    // once the file is seen unchanged: should it change meanwhile, what went
    // out is of no one version, and the answer breaks off short rather than
    // let the browser keep it under the validators sent.
    const last = Number(stats.size) - 1;
    let sent = 0;
    const finish = async () => {
      try {
        const byte = Buffer.alloc(1);
        const { bytesRead } = await handle.read(byte, 0, 1, last);
        if (bytesRead === 1 && sent === last && sameVersion(await handle.stat({ bigint: true }), stats)) response.end(byte);
        else response.destroy();
      } catch {
        response.destroy();
      }
    };
    response.on('close', () => handle.close().catch(() => {}));
    if (last === 0) {
      await finish();
      return;
    }
    // Small reads keep what thousands of answers in flight hold small.
    const stream = handle.createReadStream({ start: 0, end: last - 1, autoClose: false, highWaterMark: 16384 });
    response.on('close', () => stream.destroy());
    stream.on('data', (chunk) => { sent += chunk.length; });
    stream.on('error', () => response.destroy());
    stream.on('end', finish);
    stream.pipe(response, { end: false });
  };
  const server = http.createServer((request, response) => answer(request, response).catch(() => response.destroy()));
  // A proxy's tunnel is not served either, with a status line all the same.
  server.on('connect', (request, socket) => {
    socket.end('HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  return server;
}

// The port of the command line: a decimal number of 1 to 65535.
function portOf(text) {
  const port = /^[0-9]{1,5}$/.test(text) ? Number(text) : 0;
  return port >= 1 && port <= 65535 ? port : null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const given = process.argv.slice(2);
  const refuse = (message, status) => {
    console.error(`serve-web: ${message}`);
    process.exit(status);
  };
  const usage = 'usage: serve-web.mjs [DIRECTORY [PORT]]';
  if (given.includes('--help') || given.includes('-h')) {
    console.log(`${usage}\nServes the browser build in DIRECTORY (build-web) at http://127.0.0.1:PORT/ (8000).`);
    process.exit(0);
  }
  // A folder whose name begins with a dash goes as ./-name.
  const option = given.find((argument) => argument.startsWith('-'));
  if (option !== undefined) refuse(`no option ${JSON.stringify(option)}: ${usage}`, 2);
  if (given.length > 2) refuse(usage, 2);
  const [root = 'build-web', portText = '8000'] = given;
  const port = portOf(portText);
  if (port === null) refuse(`${JSON.stringify(portText)} is not a port: give a decimal number of 1 to 65535`, 2);
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    refuse(`no ${path.join(root, 'index.html')}; build it with make web`, 1);
  }
  const host = '127.0.0.1';
  try {
    await serveDirectory(root, port, host);
  } catch (error) {
    refuse(error.code === 'EADDRINUSE' ? `port ${port} is in use on ${host}: give another with PORT=N`
      : `cannot listen on ${host}:${port}: ${error.message}`, 1);
  }
  console.log(`Keilo: http://${host}:${port}/ (Ctrl+C stops)`);
}
