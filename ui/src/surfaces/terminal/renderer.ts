// Which renderer draws the terminal. The GPU renderer only where WebGL is known to run on a GPU:
// WebGL emulated in software is no faster than the DOM, and on virtual or remote displays its
// canvas may never be shown, leaving a blank terminal. A web view that masks its renderer's name
// (WebKit reports "Apple GPU" everywhere) cannot tell, so it keeps the DOM renderer.

const SOFTWARE_GL = /llvmpipe|softpipe|swiftshader|software|lavapipe|swrast|microsoft basic render/i;
const MASKED_GL = /^(apple gpu|webkit webgl)$/i;

/** Whether a WebGL renderer name says the drawing happens on a real GPU. */
export function isKnownGpu(rendererName: string): boolean {
  const name = rendererName.trim();
  return name !== '' && !SOFTWARE_GL.test(name) && !MASKED_GL.test(name);
}

let answer: boolean | null = null;

/** True when a WebGL2 context on a known GPU can be had; asked once per page. */
export function hardwareWebgl(): boolean {
  if (answer !== null) return answer;
  answer = false;
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) return answer;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    answer = !!info && isKnownGpu(String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL) ?? ''));
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  } catch {
    answer = false;
  }
  return answer;
}
