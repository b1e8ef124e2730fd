// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the game controllers (WebHost::padButtons): the
// Gamepad API read on animation frames only while a pad is connected, so
// that a page without one wakes for nothing, and the pad's buttons shown on
// the key pad's labels meanwhile. The mapping itself comes from the program
// (padBindings), one bind() a button. Bundled into the program's JavaScript,
// which runs after page.js.
var KeiloGamepad = (function () {
  'use strict';

  // The standard layout's buttons that type a key: index -> {key, label}.
  var bindings = new Map();
  var polling = false;
  // Keys the program typed for the buttons during its call.
  var typedKeys = [];

  // `length` bytes of the program's memory as a string, one character a
  // byte: key texts hold a zero byte.
  function bytesAt(pointer, length) {
    var text = '';
    for (var i = 0; i < length; ++i) text += String.fromCharCode(HEAPU8[pointer + i]);
    return text;
  }

  // Pads the browser maps to the standard layout; others would give their
  // buttons in an order of their own.
  function connectedPads() {
    if (!navigator.getGamepads) return [];
    return Array.prototype.filter.call(navigator.getGamepads(), function (pad) {
      return pad && pad.connected && pad.mapping === 'standard';
    });
  }

  function heldMask(pads) {
    var mask = 0;
    pads.forEach(function (pad) {
      for (var i = 0; i < pad.buttons.length && i < 32; ++i) {
        // A pad may leave a button out (null).
        if (pad.buttons[i] && pad.buttons[i].pressed) mask |= 1 << i;
      }
    });
    return mask >>> 0;
  }

  // The key pad's buttons get the pad's button beside their key while a pad
  // is connected, and the key pad shows.
  function showLabels(shown) {
    document.documentElement.classList.toggle('keilo-gamepad', shown);
    if (!shown) return;
    document.querySelectorAll('#keilo-pad button[data-key]').forEach(function (button) {
      if (button.querySelector('.keilo-pad-label')) return;
      var typed = KeiloPage.keyText({ key: button.dataset.key });
      var key = typed && (typed.codes !== undefined ? typed.codes : typed.text);
      bindings.forEach(function (binding) {
        if (key === undefined || binding.key.toLowerCase() !== key.toLowerCase()) return;
        var label = document.createElement('span');
        label.className = 'keilo-pad-label';
        label.textContent = binding.label;
        button.appendChild(label);
        button.setAttribute('aria-label', button.getAttribute('aria-label') + ', ' + binding.label);
      });
    });
  }

  function poll() {
    var pads = window.keiloEnded === undefined ? connectedPads() : [];
    Module['_keilo_web_pad_buttons'](heldMask(pads));
    // Typed only now: typing wakes a waiting program, which must not resume
    // inside the call.
    typedKeys.splice(0).forEach(function (codes) {
      KeiloPage.typeCodes(codes);
    });
    if (!pads.length) {
      polling = false;
      showLabels(false);
      return;
    }
    window.requestAnimationFrame(poll);
  }

  function start() {
    if (polling || !bindings.size || window.keiloEnded !== undefined || !connectedPads().length) return;
    polling = true;
    showLabels(true);
    window.requestAnimationFrame(poll);
  }

  // Called by the program as it starts, a button at a time; a pad connected
  // before then is found now, and labels each key as it is bound.
  function bind(standardIndex, key, label) {
    bindings.set(standardIndex, { key: key, label: label });
    if (polling) showLabels(true);
    else start();
  }

  function typed(codes) {
    typedKeys.push(codes);
  }

  if (typeof window !== 'undefined') window.addEventListener('gamepadconnected', start);
  return { bytesAt: bytesAt, bind: bind, typed: typed };
})();
