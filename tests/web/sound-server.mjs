// SPDX-License-Identifier: GPL-2.0-or-later
// Sound servers a browser test starts for itself, each in a runtime
// directory of its own with a null sink for a sound card: PipeWire with
// WirePlumber and its PulseAudio server under a session bus of their own
// (dbus-run-session), and PulseAudio alone. Neither needs a user session;
// both run as root too, as CI runs.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findOnPath } from './engines.mjs';

const SINK = 'keilo_null';
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// What is missing to start `server` ('pipewire' or 'pulseaudio'), or null.
export function soundServerMissing(server) {
  const programs = server === 'pipewire' ? ['pipewire', 'wireplumber', 'pipewire-pulse', 'dbus-run-session', 'pactl']
    : ['pulseaudio', 'pactl'];
  const missing = programs.filter((program) => !findOnPath(program));
  return missing.length ? `${missing.join(', ')} not installed` : null;
}

function pactl(runtimeDir, ...args) {
  const env = { ...process.env, XDG_RUNTIME_DIR: runtimeDir, LC_ALL: 'C' };
  delete env.PULSE_SERVER;
  return new Promise((resolve) => {
    execFile('pactl', args, { env, timeout: 5000 }, (error, stdout) => resolve(error ? null : stdout));
  });
}

async function until(what, ready, log) {
  for (let i = 0; i < 200; ++i) {
    if (await ready()) return;
    await sleep(50);
  }
  throw new Error(`${what}: ${fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').slice(-5).join(' | ') : ''}`);
}

const sinkReady = async (runtimeDir) => (await pactl(runtimeDir, 'list', 'short', 'sinks') ?? '').includes(`\t${SINK}\t`);

// The server's streams into its null sink now: one line each.
async function streamsOf(runtimeDir) {
  return (await pactl(runtimeDir, 'list', 'short', 'sink-inputs') ?? '').split('\n').filter((line) => line.trim());
}

// Starts `server` in a new runtime directory: {runtimeDir, streams(), stop()}.
export async function startSoundServer(server) {
  const runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), `keilo-${server}-`));
  fs.chmodSync(runtimeDir, 0o700);
  const log = path.join(runtimeDir, 'server.log');
  const env = { ...process.env, XDG_RUNTIME_DIR: runtimeDir, LC_ALL: 'C' };
  for (const name of ['PULSE_SERVER', 'PIPEWIRE_REMOTE', 'PIPEWIRE_RUNTIME_DIR', 'DBUS_SESSION_BUS_ADDRESS']) delete env[name];
  const out = fs.openSync(log, 'a');
  let child;
  if (server === 'pipewire') {
    // The bus ends with the shell, and the shell ends the servers on TERM:
    // those still running, as a PID of one that has ended may be another
    // program's by then (they come round within a minute on a busy machine).
    child = spawn('dbus-run-session', ['--', 'bash', '-c', `
      pipewire &
      while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do sleep 0.02; done
      wireplumber &
      pipewire-pulse &
      trap 'kill $(jobs -p); wait; exit 0' TERM
      wait`], { env, stdio: ['ignore', out, out], detached: true });
    await until('PipeWire\'s PulseAudio server did not start', () => fs.existsSync(path.join(runtimeDir, 'pulse/native')), log);
    await pactl(runtimeDir, 'load-module', 'module-null-sink', `sink_name=${SINK}`);
  } else {
    child = spawn('pulseaudio', ['-n', `--load=module-null-sink sink_name=${SINK}`, '--load=module-native-protocol-unix',
      '--exit-idle-time=-1', '--daemonize=no', '--log-target=stderr'], { env, stdio: ['ignore', out, out], detached: true });
  }
  fs.closeSync(out);
  await until(`${server} made no null sink`, () => sinkReady(runtimeDir), log);
  await pactl(runtimeDir, 'set-default-sink', SINK);
  return {
    runtimeDir,
    streams: () => streamsOf(runtimeDir),
    stop: async () => {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      // The shell or the server, and what it started; a group whose leader
      // has ended and been reaped may be another program's.
      if (child.exitCode === null && child.signalCode === null) process.kill(-child.pid, 'SIGTERM');
      await Promise.race([exited, sleep(3000)]);
      fs.rmSync(runtimeDir, { recursive: true, force: true });
    },
  };
}
