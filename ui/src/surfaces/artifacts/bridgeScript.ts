// The script placed in every artifact document. It runs inside the sandboxed frame and is the
// frame's only way to talk to the page: its height, its errors and two permitted actions, all as
// window messages to the parent. It also applies streamed updates to the document in place.
// Written as plain ES2019 so it runs in any web view without a build step.

export const BRIDGE_SCRIPT = String.raw`(function () {
  'use strict';
  var meta = document.querySelector('meta[name="tavro-artifact-channel"]');
  var channelId = meta ? meta.getAttribute('content') || '' : '';
  var seq = 0;
  var errors = 0;
  var revision = 0;
  var epoch = undefined;
  var lastHeight = -1;
  var scheduled = false;
  var streamRevision = -1;
  var finalApplied = false;
  var parentWindow = window.parent;
  // Only a document published for streaming takes stream updates; a finished document has run its
  // scripts already, and a late update must not patch it back to a preview.
  var streamed = document.documentElement.hasAttribute('data-tavro-artifact-stream');
  function frameMode() { return document.documentElement.getAttribute('data-frame-mode') || 'inline-flow'; }
  function post(message) {
    message.channelId = channelId;
    message.seq = ++seq;
    try { parentWindow.postMessage(message, '*'); } catch (e) {}
    try {
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.tavroArtifact) handlers.tavroArtifact.postMessage(message);
    } catch (e) {}
  }
  function reportError(kind, message, line, column, name) {
    if (errors >= 5) return;
    errors += 1;
    var text = String(message || (kind === 'rejection' ? 'Unhandled rejection' : 'Script error'));
    if (text.length > 400) text = text.slice(0, 400) + '\u2026';
    var m = { type: 'tavro-artifact:error', kind: kind, message: text };
    if (typeof line === 'number' && line >= 0) m.line = Math.floor(line);
    if (typeof column === 'number' && column >= 0) m.column = Math.floor(column);
    if (name) m.name = String(name).slice(0, 200);
    post(m);
  }
  window.addEventListener('error', function (e) {
    if (e && e.target && e.target !== window) return;
    reportError('script', e && e.message, e && e.lineno, e && e.colno, e && e.error && e.error.name);
  });
  window.addEventListener('unhandledrejection', function (e) {
    var r = e && e.reason;
    reportError('rejection', r && r.message ? r.message : r ? String(r) : '', undefined, undefined, r && r.name);
  });
  var ACTIONS = { 'composer/propose-text': true, 'artifact/download-unsupported': true };
  window.tavroArtifact = Object.freeze({
    postAction: function (action, payload) {
      if (!ACTIONS[action]) return false;
      post({ type: 'tavro-artifact:action', action: action, payload: payload && typeof payload === 'object' ? payload : {} });
      return true;
    }
  });
  function downloadName(a) {
    var name = a.getAttribute('download') || '';
    if (!name) { var href = a.getAttribute('href') || ''; name = href.split(/[?#]/)[0].split('/').pop() || ''; }
    if (/^(blob|data):/i.test(name)) name = '';
    return name.slice(0, 256);
  }
  function isDownload(a) {
    var href = a.getAttribute('href') || '';
    return a.hasAttribute('download') || /^(blob|data):/i.test(href);
  }
  function interceptDownload(a, event) {
    if (!a || !isDownload(a)) return false;
    if (event) { event.preventDefault(); event.stopPropagation(); }
    var name = downloadName(a);
    post({ type: 'tavro-artifact:action', action: 'artifact/download-unsupported', payload: name ? { filename: name } : {} });
    return true;
  }
  document.addEventListener('click', function (e) {
    var a = e.target && e.target.closest ? e.target.closest('a') : null;
    interceptDownload(a, e);
  }, true);
  var nativeClick = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (interceptDownload(this, null)) return;
    return nativeClick.call(this);
  };
  function root() { return document.querySelector('.tavro-artifact-root') || document.body; }
  function measure() {
    scheduled = false;
    if (frameMode() === 'canvas') { fitCanvas(); return; }
    var el = root();
    if (!el) return;
    var height = Math.ceil(Math.max(el.getBoundingClientRect().height, el.scrollHeight));
    if (el === document.body) {
      var style = getComputedStyle(el);
      height += Math.ceil(parseFloat(style.marginTop) + parseFloat(style.marginBottom)) || 0;
    }
    if (height === lastHeight) return;
    lastHeight = height;
    revision += 1;
    var m = { type: 'tavro-artifact:size', height: height, viewportHeight: Math.ceil(window.innerHeight), revision: revision };
    if (epoch !== undefined) m.epoch = epoch;
    post(m);
  }
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(measure);
  }
  function fitCanvas() {
    var el = root();
    if (!el || el === document.body) return;
    var frameW = window.innerWidth, frameH = window.innerHeight;
    var w = el.scrollWidth, h = el.scrollHeight;
    if (frameW < 32 || frameH < 32 || w < 8 || h < 8) return;
    if (w >= frameW * 0.92 || h >= frameH * 0.72) { el.style.transform = ''; return; }
    var scale = Math.min(frameW / w, frameH / h);
    el.style.transformOrigin = 'top center';
    el.style.transform = scale > 1 ? 'scale(' + scale.toFixed(3) + ')' : '';
  }
  function patchAttributes(from, to) {
    var i;
    for (i = from.attributes.length - 1; i >= 0; i--) {
      var name = from.attributes[i].name;
      if (!to.hasAttribute(name)) from.removeAttribute(name);
    }
    for (i = 0; i < to.attributes.length; i++) {
      var a = to.attributes[i];
      if (from.getAttribute(a.name) !== a.value) from.setAttribute(a.name, a.value);
    }
  }
  function patchChildren(target, source) {
    var next = Array.prototype.slice.call(source.childNodes);
    for (var i = 0; i < next.length; i++) {
      var want = next[i];
      var have = target.childNodes[i];
      if (!have) { target.appendChild(document.importNode(want, true)); continue; }
      if (have.nodeType === want.nodeType && have.nodeName === want.nodeName) {
        if (have.nodeType === 1) {
          if (have.nodeName === 'SCRIPT') { if (have.textContent !== want.textContent) target.replaceChild(document.importNode(want, true), have); continue; }
          patchAttributes(have, want);
          patchChildren(have, want);
        } else if (have.nodeValue !== want.nodeValue) {
          have.nodeValue = want.nodeValue;
        }
      } else {
        target.replaceChild(document.importNode(want, true), have);
      }
    }
    while (target.childNodes.length > next.length) target.removeChild(target.lastChild);
  }
  // Streamed scripts get a type no engine runs, keeping their own type aside for the final update.
  function disarmScripts(fragment) {
    var scripts = fragment.querySelectorAll('script');
    for (var i = 0; i < scripts.length; i++) {
      var s = scripts[i];
      if (s.hasAttribute('data-tavro-inert')) continue;
      s.setAttribute('data-tavro-inert', s.getAttribute('type') || '');
      s.setAttribute('type', 'text/x-tavro-inert');
    }
  }
  function runScripts(el) {
    var scripts = el.querySelectorAll('script');
    for (var i = 0; i < scripts.length; i++) {
      var old = scripts[i];
      var fresh = document.createElement('script');
      for (var j = 0; j < old.attributes.length; j++) {
        var a = old.attributes[j];
        if (a.name !== 'type' && a.name !== 'data-tavro-inert') fresh.setAttribute(a.name, a.value);
      }
      var type = old.getAttribute('data-tavro-inert');
      if (type === null) type = old.getAttribute('type');
      if (type) fresh.setAttribute('type', type);
      fresh.text = old.textContent;
      old.parentNode.replaceChild(fresh, old);
    }
  }
  function applyStream(m) {
    if (!streamed || finalApplied || typeof m.revision !== 'number' || m.revision <= streamRevision || typeof m.source !== 'string') return;
    streamRevision = m.revision;
    if (typeof m.frameMode === 'string') document.documentElement.setAttribute('data-frame-mode', m.frameMode);
    var template = document.createElement('template');
    template.innerHTML = m.source;
    disarmScripts(template.content);
    var el = root();
    patchChildren(el, template.content);
    if (m.final === true) {
      finalApplied = true;
      runScripts(el);
      document.dispatchEvent(new Event('DOMContentLoaded', { bubbles: true }));
      window.dispatchEvent(new Event('load'));
    }
    schedule();
  }
  window.addEventListener('message', function (e) {
    if (e.source !== parentWindow) return;
    var m = e.data;
    if (!m || typeof m !== 'object' || m.channelId !== channelId) return;
    if (m.type === 'tavro-artifact:measure-request') {
      if (typeof m.epoch === 'number') epoch = m.epoch;
      var el = root();
      if (el) el.setAttribute('data-measurement-fallback', m.fallbackViewport === true ? 'true' : 'false');
      if (m.force === true) lastHeight = -1;
      schedule();
    } else if (m.type === 'tavro-artifact:stream-update') {
      applyStream(m);
    }
  });
  function observe() {
    if (typeof ResizeObserver === 'function') new ResizeObserver(schedule).observe(document.documentElement);
    if (typeof MutationObserver === 'function') new MutationObserver(schedule).observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    window.addEventListener('resize', schedule);
    schedule();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', observe); else observe();
  window.addEventListener('load', schedule);
})();`;
