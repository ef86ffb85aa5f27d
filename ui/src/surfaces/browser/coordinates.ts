// Mapping between the displayed frame image and the page's own CSS pixels.

export interface Size {
  width: number;
  height: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * A pointer offset inside the displayed image, in page pixels; null when outside the image (or
 * when either size is unknown), so nothing is sent for it.
 */
export function displayToPage(offsetX: number, offsetY: number, displayed: Size, viewport: Size): { x: number; y: number } | null {
  if (!(displayed.width > 0 && displayed.height > 0 && viewport.width > 0 && viewport.height > 0)) return null;
  if (!Number.isFinite(offsetX) || !Number.isFinite(offsetY)) return null;
  if (offsetX < 0 || offsetY < 0 || offsetX > displayed.width || offsetY > displayed.height) return null;
  return {
    x: Math.round((offsetX / displayed.width) * viewport.width),
    y: Math.round((offsetY / displayed.height) * viewport.height),
  };
}

/** A box in page pixels scaled onto the displayed image (the picked element's highlight). */
export function pageBoxToDisplay(box: Box, displayed: Size, viewport: Size): Box | null {
  if (!(viewport.width > 0 && viewport.height > 0)) return null;
  const sx = displayed.width / viewport.width;
  const sy = displayed.height / viewport.height;
  return { x: box.x * sx, y: box.y * sy, width: box.width * sx, height: box.height * sy };
}
