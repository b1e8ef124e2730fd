// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the browser host (WebHost.cpp): the canvas and its
// scaling, the keys and the key pad of touch screens, the clocks, the waits,
// the sound and the service worker that keeps the game playable offline.
// Runs ahead of the program's JavaScript (keilo.js): once index.html's start
// picture is painted it loads keilo.js, which takes the Module begun here.
var Module = typeof Module !== 'undefined' ? Module : {};
var KeiloPage = (function () {
  'use strict';

  var WIDTH = 640;
  var HEIGHT = 480;
  // Keys typed faster than the program takes them wait here; the program's
  // own 15-key buffer decides which of them count.
  var KEY_BUFFER_CAPACITY = 32;
  var KEY_CODES = 1;
  var KEY_TEXT = 2;
  // The program renders its sound in blocks of about 11 ms at 48 kHz and
  // trails the clock by one block and a little; the audio worklet holds six
  // blocks, which covers the main thread being busy for that long (the first
  // key's work, a collection of garbage, a loaded machine).
  var SOUND_BLOCK_FRAMES = 512;
  var SOUND_QUEUE_FRAMES = 6 * SOUND_BLOCK_FRAMES;
  // A script processor, where there are no worklets, asks for this much at a
  // time (about 21 ms at 48 kHz) and trails by it.
  var SOUND_BUFFER_FRAMES = 1024;
  // The last notes are heard well within this after the program ends.
  var SOUND_CLOSE_DELAY_MS = 1000;
  // A worklet loads within tens of milliseconds; one that has not after
  // this long never may, and the script processor plays instead.
  var WORKLET_WAIT_MS = 2000;
  var DAY_MS = 86400000;
  // setTimeout's longest delay; a longer one would fire at once.
  var LONGEST_TIMER_MS = 2147483647;

  // Keys that make no character, as PC key texts: a control character, or a
  // zero and the scan code.
  var NAMED_KEYS = {
    Escape: '\x1b', Enter: '\r', ' ': ' ', Backspace: '\b', Tab: '\t',
    ArrowUp: '\0H', ArrowDown: '\0P', ArrowLeft: '\0K', ArrowRight: '\0M',
    Home: '\0G', End: '\0O', PageUp: '\0I', PageDown: '\0Q', Insert: '\0R', Delete: '\0S'
  };

  // What a keydown event types: {codes} for a PC key text, {text} for a
  // character (already through the keyboard layout, Shift and AltGr),
  // {fullScreen} for the host's own Alt+Enter, or null for keys that belong
  // to the browser (Ctrl and Meta shortcuts, Alt combinations, F11) or type
  // nothing (modifiers, dead keys, composition).
  function keyText(event) {
    if (event.isComposing) return null;
    var key = event.key;
    var altGraph = typeof event.getModifierState === 'function' && event.getModifierState('AltGraph');
    if (!altGraph && (event.ctrlKey || event.metaKey)) return null;
    if (key === 'Enter' && event.altKey) return { fullScreen: true };
    if (!altGraph && event.altKey) return null;
    var functionKey = /^F([1-9]|10)$/.exec(key);
    if (functionKey) return { codes: '\0' + String.fromCharCode(58 + Number(functionKey[1])) };
    if (Object.prototype.hasOwnProperty.call(NAMED_KEYS, key)) return { codes: NAMED_KEYS[key] };
    if (typeof key === 'string' && Array.from(key).length === 1) return { text: key };
    return null;
  }

  var keys = [];
  var keyWaiter = null;
  var clockBase = 0;
  var started = false;
  var ended = false;
  var canvas = null;
  var stage = null;
  var context = null;
  var statusLine = null;
  var said = null;
  var pad = null;
  // The pad's buttons held down, by pointer: each finger presses its own.
  var pressedBy = new Map();
  var image = null;
  var imagePointer = 0;
  var sound = null;
  var soundWanted = false;
  var fittedRatio = 0;

  function showStatus(text) {
    if (statusLine) statusLine.textContent = text;
  }

  // The canvas's size for the stage: index.html's start script sizes it
  // before the first paint, and again whenever the stage changes.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    // A zoom or a move to another screen changes the ratio, not always the
    // size: the page watches for the ratio to leave the one it fits, and
    // looks again at each frame, for browsers that do not tell.
    if (ratio !== fittedRatio) {
      fittedRatio = ratio;
      window.matchMedia('(resolution: ' + ratio + 'dppx)').addEventListener('change', fit, { once: true });
    }
    var start = window['keiloStart'];
    if (start) start['fit']();
  }

  function startSound() {
    var AudioContextClass = window.AudioContext || window.webkitAudioContext;
    // A context made without a gesture (before the first real key) waits
    // suspended for one.
    if (sound && !sound.paused && sound.audio.state === 'suspended') sound.audio.resume();
    // One closed behind the page's back is replaced.
    if (sound && sound.audio.state === 'closed') sound = null;
    if (sound || ended || !AudioContextClass) return;
    sound = { audio: new AudioContextClass(), node: null, paused: false, gaps: 0 };
    if (sound.audio.audioWorklet && window.AudioWorkletNode) startWorklet(sound);
    else startScriptProcessor(sound);
  }

  // The sound output on the audio thread: plays the blocks of samples that
  // the program renders on the main thread. It keeps a queue of them and
  // asks for more as soon as the queue is below its size, so that the main
  // thread, which renders only between the program's own steps, has the
  // whole queue's length of time to answer. A quantum that finds the queue
  // dry plays silence and counts as a gap. Its code goes to the worklet from
  // the page itself, so that a page plays its own build's worklet whatever
  // build the server or the offline copy holds by then.
  function soundWorklet() {
    class KeiloSound extends AudioWorkletProcessor {
      constructor(options) {
        super();
        this.blockFrames = options.processorOptions.blockFrames;
        this.queueFrames = options.processorOptions.queueFrames;
        this.blocks = [];
        this.offset = 0;
        this.queued = 0;
        this.asked = 0;
        this.playing = false;
        this.gaps = 0;
        this.port.onmessage = (event) => {
          this.blocks.push(event.data);
          this.queued += event.data.length;
          this.asked -= event.data.length;
          this.playing = true;
        };
        this.askForMore();
      }

      // Asks for whole blocks up to the queue's size, counting those asked for
      // and not yet come.
      askForMore() {
        const blocks = Math.floor((this.queueFrames - this.queued - this.asked) / this.blockFrames);
        if (blocks < 1) return;
        this.asked += blocks * this.blockFrames;
        this.port.postMessage({ blocks, gaps: this.gaps });
      }

      process(inputs, outputs) {
        const out = outputs[0][0];
        let filled = 0;
        while (filled < out.length && this.blocks.length > 0) {
          const block = this.blocks[0];
          const count = Math.min(out.length - filled, block.length - this.offset);
          out.set(block.subarray(this.offset, this.offset + count), filled);
          filled += count;
          this.offset += count;
          this.queued -= count;
          if (this.offset === block.length) {
            this.blocks.shift();
            this.offset = 0;
          }
        }
        if (filled < out.length) {
          out.fill(0, filled);
          if (this.playing) ++this.gaps;
        }
        this.askForMore();
        return true;
      }
    }

    registerProcessor('keilo-sound', KeiloSound);
  }

  // The worklet plays the blocks and asks for the next ones; the program
  // renders each as it is asked for. A worklet that fails or takes too long
  // to load leaves the output to the script processor.
  function startWorklet(output) {
    var code = new Blob(['(' + soundWorklet + ')()'], { type: 'text/javascript' });
    // The time limit goes once the worklet has loaded or failed: a game
    // waiting for a key has no timer running.
    var limit = 0;
    Promise.race([output.audio.audioWorklet.addModule(URL.createObjectURL(code)), new Promise(function (loaded, late) {
      limit = setTimeout(late, WORKLET_WAIT_MS, 'not loaded in ' + WORKLET_WAIT_MS + ' ms');
    })]).then(function () {
      clearTimeout(limit);
      if (ended) return;
      var node = new AudioWorkletNode(output.audio, 'keilo-sound', {
        numberOfInputs: 0,
        outputChannelCount: [1],
        processorOptions: { blockFrames: SOUND_BLOCK_FRAMES, queueFrames: SOUND_QUEUE_FRAMES }
      });
      Module['_keilo_web_start_sound'](output.audio.sampleRate, SOUND_BLOCK_FRAMES);
      node.port.onmessage = function (event) {
        output.gaps = event.data.gaps;
        for (var i = 0; i < event.data.blocks; ++i) {
          var block = page.renderSound(SOUND_BLOCK_FRAMES, output.audio.sampleRate);
          node.port.postMessage(block, [block.buffer]);
        }
      };
      node.connect(output.audio.destination);
      output.node = node;
    }, function (error) {
      clearTimeout(limit);
      console.warn('Keilo: no audio worklet: ' + error);
      if (!ended) startScriptProcessor(output);
    });
  }

  function startScriptProcessor(output) {
    // Chromium leaves a script processor without inputs unprocessed.
    var node = output.audio.createScriptProcessor(SOUND_BUFFER_FRAMES, 1, 1);
    Module['_keilo_web_start_sound'](output.audio.sampleRate, SOUND_BUFFER_FRAMES);
    node.onaudioprocess = function (event) {
      var buffer = event.outputBuffer;
      buffer.getChannelData(0).set(page.renderSound(buffer.length, buffer.sampleRate));
    };
    node.connect(output.audio.destination);
    output.node = node;
  }

  // The program's next `frames` samples, for an output of `rate` (which
  // those who listen in, as the tests do, record with them).
  function renderSound(frames, rate) {
    var out = new Float32Array(frames);
    var samples = Module['_keilo_web_render_sound'](frames) >> 1;
    if (samples) {
      for (var i = 0; i < frames; ++i) out[i] = HEAP16[samples + i] / 32768;
    }
    return out;
  }

  // Gaps the worklet has played since it started: quanta that found its
  // queue dry.
  function soundGaps() {
    return sound ? sound.gaps : 0;
  }

  // The program pauses the output while it has nothing to play.
  function pauseSound(paused) {
    if (!sound || ended || sound.audio.state === 'closed') return;
    sound.paused = !!paused;
    if (paused) sound.audio.suspend();
    else sound.audio.resume();
  }

  // Queues what a key types for the program and wakes it if it waits.
  function type(typed) {
    if (keys.length < KEY_BUFFER_CAPACITY) keys.push(typed);
    if (keyWaiter) keyWaiter();
  }

  // A game controller's key (gamepad.js), typed as the key pad's are.
  function typeCodes(codes) {
    if (!ended) type({ codes: codes });
  }

  // Browsers let sound start only from a user gesture: a key, or the end of
  // a touch.
  function wantSound() {
    if (started) startSound();
    else soundWanted = true;
  }

  function onKeyDown(event) {
    var typed = keyText(event);
    if (!typed) return;
    event.preventDefault();
    // Once per press: a held key repeats, and the desktop ignores repeats.
    if (typed.fullScreen) {
      if (!event.repeat) toggleFullScreen();
      return;
    }
    type(typed);
    wantSound();
  }

  // The pad's button under a pointer event, if it is one.
  function padButton(event) {
    var button = event.target.closest ? event.target.closest('button[data-key]') : null;
    return button && pad.contains(button) && !button.disabled ? button : null;
  }

  function showPressed(button) {
    var held = false;
    pressedBy.forEach(function (pressed) {
      if (pressed === button) held = true;
    });
    button.classList.toggle('keilo-pressed', held);
  }

  // A button types its key as the finger lands, the keyboard's key text for
  // it; the sound starts when the finger lifts, which browsers count as the
  // gesture.
  function onPadDown(event) {
    var button = padButton(event);
    if (!button || (event.pointerType === 'mouse' && event.button !== 0)) return;
    event.preventDefault();
    if (button.setPointerCapture) button.setPointerCapture(event.pointerId);
    pressedBy.set(event.pointerId, button);
    showPressed(button);
    var typed = keyText({ key: button.dataset.key });
    if (typed && !ended) type(typed);
  }

  function onPadUp(event) {
    var button = pressedBy.get(event.pointerId);
    if (!button) return;
    pressedBy.delete(event.pointerId);
    showPressed(button);
    if (event.type === 'pointerup') wantSound();
  }

  // Assistive technology presses a button with a click of its own (detail
  // 0); a finger's or the mouse's click has typed already.
  function onPadClick(event) {
    var button = padButton(event);
    if (!button || event.detail !== 0 || ended) return;
    var typed = keyText({ key: button.dataset.key });
    if (typed) type(typed);
    wantSound();
  }

  // The pad shows on screens whose main pointer is a finger (a CSS media
  // query) and from the first touch on any other.
  function onTouch(event) {
    if (event.type === 'touchend' || (event.type === 'pointerup' && event.pointerType !== 'mouse')) wantSound();
    if (event.pointerType === 'mouse') return;
    document.documentElement.classList.add('keilo-touch');
  }

  function installPad() {
    pad = document.getElementById('keilo-pad');
    if (!pad) return;
    pad.addEventListener('pointerdown', onPadDown);
    pad.addEventListener('pointerup', onPadUp);
    pad.addEventListener('pointercancel', onPadUp);
    pad.addEventListener('lostpointercapture', onPadUp);
    pad.addEventListener('click', onPadClick);
    // A long press opens no menu; the mouse and the keyboard keep theirs
    // outside the pad.
    document.addEventListener('contextmenu', function (event) {
      if (event.pointerType === 'touch' || event.pointerType === 'pen' || pad.contains(event.target)) event.preventDefault();
    });
    window.addEventListener('pointerdown', onTouch, true);
    window.addEventListener('pointerup', onTouch, true);
    window.addEventListener('touchend', onTouch, true);
  }

  // Caches the page's files for playing offline; the page plays without it
  // (file URLs, private windows). Run after the program's first frame, which
  // it would otherwise hold up.
  function installOffline() {
    // Workers register from http(s) only, which some browsers count a file
    // URL as secure as.
    if (!('serviceWorker' in navigator) || !window.isSecureContext || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.warn('Keilo: no offline copy: ' + error);
    });
  }

  // The pad's buttons and the program come after the start picture's first
  // paint (index.html), which they would otherwise hold up.
  function startAfterPicture() {
    var next = function () {
      window.requestAnimationFrame(function () {
        setTimeout(function () {
          showPad();
          startProgram();
        }, 0);
      });
    };
    var start = window['keiloStart'];
    if (!start || start['pictureDone']) next();
    else start['onPicture'] = next;
  }

  function startProgram() {
    var script = document.createElement('script');
    script.src = 'keilo.js';
    document.body.appendChild(script);
  }

  function canvasContext() {
    if (!context) context = canvas.getContext('2d', { alpha: false });
    return context;
  }

  // The pad's buttons, laid out once the first picture is on its way.
  function showPad() {
    document.documentElement.classList.remove('keilo-starting');
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen();
  }

  function install() {
    canvas = document.getElementById('keilo-screen');
    stage = canvas.parentElement;
    statusLine = document.getElementById('keilo-status');
    said = document.getElementById('keilo-said');
    // The game's area takes the keys also while a screen reader runs.
    stage.focus();
    installPad();
    startAfterPicture();
    // The stage changes size with the window, a rotation, and the pad
    // appearing; the status line grows when a long text wraps.
    if (window.ResizeObserver) {
      var observer = new ResizeObserver(fit);
      observer.observe(stage);
      observer.observe(statusLine);
    }
    window.addEventListener('resize', fit);
    window.addEventListener('keydown', onKeyDown, true);
    // Before the program runs, what fails is loading its WebAssembly
    // (missing, broken, of another build): index.html's start report says
    // so and what to do.
    Module['onAbort'] = function (what) {
      window.keiloError = String(what);
      var start = window['keiloStart'];
      if (!started && start) start['failed']('keilo.wasm: ' + what);
      else showStatus('Ohjelma pysähtyi virheeseen. — The program stopped on an error: ' + what);
    };
  }

  // Milliseconds since local midnight; the page's `timeOfDay` query
  // parameter, when given, stands for the browser's clock.
  function startClock() {
    clockBase = performance.now();
    // Where the program's clock starts, for those who read the page's times
    // against it (the tests bound the program's start-up by it).
    window.keiloClockStartMs = clockBase;
    started = true;
    if (window['keiloStart']) window['keiloStart']['started']();
    if (soundWanted) startSound();
    var given = /^\d+$/.exec(new URLSearchParams(window.location.search).get('timeOfDay') || '');
    if (given) return Number(given[0]) % DAY_MS;
    var now = new Date();
    return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 + now.getMilliseconds();
  }

  function elapsedMs() {
    return performance.now() - clockBase;
  }

  // Writes the oldest key into the program's buffer at `out`; answers its
  // kind in the upper byte and its length in the lower, or 0 for none.
  function takeKey(out, capacity) {
    var typed = keys.shift();
    if (!typed) return 0;
    if (typed.codes !== undefined) {
      for (var i = 0; i < typed.codes.length; ++i) HEAPU8[out + i] = typed.codes.charCodeAt(i);
      return (KEY_CODES << 8) | typed.codes.length;
    }
    return (KEY_TEXT << 8) | new TextEncoder().encodeInto(typed.text, HEAPU8.subarray(out, out + capacity)).written;
  }

  // A wait of infinite `ms` sets no timer, so that a page waiting for a key
  // wakes for nothing else; a longer one than a timer holds wakes early, and
  // the program waits again.
  function wait(ms, wakeOnKey, wakeUp) {
    var timer = 0;
    var done = function () {
      clearTimeout(timer);
      keyWaiter = null;
      wakeUp();
    };
    if (ms !== Infinity) timer = setTimeout(done, Math.min(Math.ceil(ms), LONGEST_TIMER_MS));
    if (wakeOnKey) keyWaiter = done;
  }

  function requestFrame() {
    window.requestAnimationFrame(function () {
      Module['_keilo_web_present_frame']();
    });
  }

  function present(pointer, x, y, width, height) {
    if (!image || imagePointer !== pointer || image.data.buffer !== HEAPU8.buffer) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
      imagePointer = pointer;
    }
    canvasContext().putImageData(image, 0, 0, x, y, width, height);
    if (window.devicePixelRatio !== fittedRatio) fit();
    var now = performance.now();
    if (window.keiloFirstFrameMs === undefined) {
      window.keiloFirstFrameMs = now;
      installOffline();
    }
    window.keiloLastFrameMs = now;
    window.keiloFrames = (window.keiloFrames || 0) + 1;
  }

  // What the screen says (WebHost::announce): each new line into the live
  // region, where screen readers read it as it comes, and the state line as
  // the canvas's label. The region keeps the last few lines.
  function announce(lines, linesLength, state, stateLength) {
    var decoder = new TextDecoder();
    decoder.decode(HEAPU8.subarray(lines, lines + linesLength)).split('\n').forEach(function (line) {
      if (!line) return;
      var told = document.createElement('p');
      told.textContent = line;
      said.appendChild(told);
      if (said.childNodes.length > 12) said.removeChild(said.firstChild);
    });
    canvas.setAttribute('aria-label', decoder.decode(HEAPU8.subarray(state, state + stateLength)));
  }

  function end(status) {
    ended = true;
    keys = [];
    window.removeEventListener('keydown', onKeyDown, true);
    // The pad types nothing more.
    pressedBy.clear();
    if (pad) {
      pad.querySelectorAll('button').forEach(function (button) {
        button.disabled = true;
        button.classList.remove('keilo-pressed');
      });
    }
    showStatus(status === 0
      ? 'Ohjelma on päättynyt. — The program has ended.'
      : 'Ohjelma päättyi tilaan ' + status + '. — The program ended with status ' + status + '.');
    window.keiloEnded = status;
    if (sound) {
      var closing = sound;
      setTimeout(function () {
        if (closing.node) closing.node.disconnect();
        closing.audio.close();
      }, SOUND_CLOSE_DELAY_MS);
    }
  }

  var page = {
    keyText: keyText,
    renderSound: renderSound,
    soundGaps: soundGaps,
    pauseSound: pauseSound,
    startClock: startClock,
    elapsedMs: elapsedMs,
    takeKey: takeKey,
    typeCodes: typeCodes,
    wait: wait,
    requestFrame: requestFrame,
    present: present,
    announce: announce,
    end: end
  };
  if (typeof document !== 'undefined') install();
  return page;
})();
