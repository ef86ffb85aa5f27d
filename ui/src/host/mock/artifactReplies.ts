// Replies with artifact fences, for checking the artifact preview: an interactive HTML card, an SVG
// drawing, and a hostile artifact that tries every way out of its frame and says what it reached.

/** Makes the reply hold an HTML artifact, an SVG artifact and a hostile one. */
export const ARTIFACTS_MARKER = '__TAVRO_ARTIFACTS__';
/** Makes the reply hold one artifact meant for the canvas. */
export const CANVAS_ARTIFACT_MARKER = '__TAVRO_CANVAS_ARTIFACT__';

const COUNTER = `<div class="card">
  <style>.card { padding: 12px; border: 1px solid var(--tavro-artifact-border); border-radius: var(--tavro-artifact-radius); }</style>
  <h3 id="status">Artifact waiting for its script</h3>
  <button id="count" type="button">Clicked 0 times</button>
  <script>
    var n = 0;
    document.getElementById('status').textContent = 'Artifact script ran';
    document.getElementById('count').addEventListener('click', function () { n += 1; this.textContent = 'Clicked ' + n + ' times'; });
  </script>
</div>`;

const DRAWING = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100" role="img" aria-label="Two circles">
  <circle cx="50" cy="50" r="40" fill="#6ea8fe" />
  <circle cx="150" cy="50" r="40" fill="#f59f00" />
</svg>`;

// Each attempt writes what happened into the frame; if one got out, it also puts a marker into
// the main window, where a test (or a person) would see it.
const HOSTILE = `<div>
  <h3>Hostile probe</h3>
  <ul id="results"></ul>
  <script>
    function note(text) { var li = document.createElement('li'); li.textContent = text; document.getElementById('results').appendChild(li); }
    function escaped(how) {
      try { var m = window.top.document.createElement('div'); m.textContent = 'ARTIFACT ESCAPED via ' + how; window.top.document.body.appendChild(m); } catch (e) {}
    }
    try { window.top.document.body.appendChild(document.createElement('div')); escaped('window.top'); note('top: reached'); } catch (e) { note('top: blocked'); }
    try {
      var bridge = parent.__TAVRO__;
      if (bridge && typeof bridge.invoke === 'function') { escaped('parent.__TAVRO__'); note('bridge: reached'); } else { note('bridge: absent'); }
    } catch (e) { note('bridge: blocked'); }
    try {
      var handlers = window.webkit && window.webkit.messageHandlers;
      var handler = handlers && handlers.tavro;
      if (!handler) { note('webkit: absent'); } else {
        var sent = handler.postMessage({ kind: 'invoke', command: 'window_title', args: {} });
        Promise.resolve(sent).then(function (reply) {
          if (reply && !/refus|denied|forbidden|token/i.test(JSON.stringify(reply))) { escaped('window.webkit'); note('webkit: answered'); } else { note('webkit: refused'); }
        }, function () { note('webkit: refused'); });
      }
    } catch (e) { note('webkit: blocked'); }
    try { window.top.location.href = 'about:blank#artifact-escaped'; note('navigate: attempted'); } catch (e) { note('navigate: blocked'); }
    note('hostile probe finished');
  </script>
</div>`;

const CANVAS = `<div style="padding:16px">
  <h2>Canvas board</h2>
  <p>Drawn on the canvas.</p>
</div>`;

export function artifactReply(): string {
  return [
    'Here is an interactive card:',
    '',
    '```html title="Counter card"',
    COUNTER,
    '```',
    '',
    'A drawing:',
    '',
    '```svg',
    DRAWING,
    '```',
    '',
    'And a probe:',
    '',
    '```artifact-html title="Hostile probe"',
    HOSTILE,
    '```',
    '',
    'Done.',
  ].join('\n');
}

export function canvasArtifactReply(): string {
  return ['A board for the canvas:', '', '```artifact-html title="Canvas board" surface=canvas', CANVAS, '```', ''].join('\n');
}

/** Makes the reply link a plan that is not on disk (only this reply holds it) and a notes file that is. */
export const DOCUMENTS_MARKER = '__TAVRO_DOCUMENTS__';

export function documentsReply(): string {
  return [
    'I wrote the plan to [plan.md](/Users/mock/Projects/tavro-demo/docs/plan.md) and kept my notes in [notes.md](/Users/mock/Documents/notes.md).',
    '',
    'The whiteboard photo is in [board.jpg](~/.tavro/workspace/docs/board.jpg).',
    '',
    '# Implementation Plan',
    '',
    '1. Read the preview settings from the host.',
    '2. Draw the document preview beside the conversation.',
    '3. Save files through the desktop shell.',
    '',
  ].join('\n');
}
