import { writeFileSync } from 'node:fs';
import { startApp } from './appFixture.mjs';
import { Key } from './webdriver.mjs';
const { app } = await startApp({ name: 'dbg' });
try {
  await app.execute(`window.__dbg = []; window.__TAVRO__.listen('pty_data', (e) => window.__dbg.push(e.payload));`);
  await app.keys(Key.Control, 'k');
  await app.typeIntoFocused('terminal');
  await app.keys(Key.Enter);
  await new Promise((r) => setTimeout(r, 6000));
  console.log(await app.execute(`return document.querySelector('.xterm-rows')?.innerText.slice(0, 300)`));
  await new Promise((r) => setTimeout(r, 2000));
  console.log(JSON.stringify(await app.execute(`return window.__dbg`)).slice(0, 1500));
  console.log(await app.execute(`return document.querySelector('.xterm-rows')?.outerHTML.slice(0, 1500)`));
  console.log(await app.execute(`const c=document.createElement('canvas').getContext('webgl2', {failIfMajorPerformanceCaveat: true}); if(!c) return 'caveat: no context'; const gl=c; const i=gl.getExtension('WEBGL_debug_renderer_info'); return [String(gl.getParameter(gl.RENDERER)), i ? String(gl.getParameter(i.UNMASKED_RENDERER_WEBGL)) : 'no info'].join(' / ')`));
  console.log(await app.execute(`const s=document.querySelector('[data-testid="terminal-slot"]'); return s ? JSON.stringify(s.getBoundingClientRect()) : 'no slot'`));
  writeFileSync('/tmp/tdbg/shot.png', await app.screenshot());
} finally {
  await app.close();
}
