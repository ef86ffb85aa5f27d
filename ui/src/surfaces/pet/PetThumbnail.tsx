// A pet's picture in the pet list: the first cell of its sprite sheet, or a glyph when the sheet
// cannot be shown (a monogram for the bundled pet, a paw print for the others).
import { PawPrint } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { localFileUrl } from '../../host/shell';
import { thumbnailRect } from './thumbnail';

const SIDE = 48;

export interface ThumbnailSource {
  id: string;
  spritesheetAbsolutePath?: string;
  manifest?: { cellWidth?: number; cellHeight?: number };
}

function sheetUrl(path: string | undefined): string | null {
  if (!path) return null;
  try {
    return localFileUrl(path);
  } catch {
    return null;
  }
}

export function PetThumbnail({ pet }: { pet: ThumbnailSource }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const url = sheetUrl(pet.spritesheetAbsolutePath);
  const [failed, setFailed] = useState<string | null>(null);
  const cellWidth = pet.manifest?.cellWidth ?? 192;
  const cellHeight = pet.manifest?.cellHeight ?? 208;

  useEffect(() => {
    if (!url) return;
    const image = new Image();
    let live = true;
    image.onload = () => {
      const c = canvas.current;
      const g = c?.getContext('2d');
      if (!live || !c || !g) return;
      const ratio = window.devicePixelRatio || 1;
      c.width = SIDE * ratio;
      c.height = SIDE * ratio;
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.imageSmoothingEnabled = false;
      g.clearRect(0, 0, SIDE, SIDE);
      const r = thumbnailRect(SIDE, cellWidth, cellHeight);
      g.drawImage(image, 0, 0, Math.min(cellWidth, image.naturalWidth), Math.min(cellHeight, image.naturalHeight), r.x, r.y, r.width, r.height);
    };
    image.onerror = () => live && setFailed(url);
    image.src = url;
    return () => {
      live = false;
      image.onload = null;
      image.onerror = null;
    };
  }, [url, cellWidth, cellHeight]);

  if (!url || failed === url) {
    return (
      <span className="tavro-pet-thumb" aria-hidden data-thumb="glyph">
        {/* The paw is an icon: the interface fonts have no paw-print character. */}
        {pet.id === 'tavro-default' ? 'T' : <PawPrint size={22} strokeWidth={2} />}
      </span>
    );
  }
  return <canvas ref={canvas} className="tavro-pet-thumb" aria-hidden data-thumb="sheet" width={SIDE} height={SIDE} />;
}
