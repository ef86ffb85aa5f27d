// What the browser panel hands to the composer: a picked element as a context reference, and an
// annotated capture as an image attachment.
import { composerShelf } from '../contextActions/composerShelf';
import type { ContextRef } from '../contextActions/references';

export interface PickedElement {
  selector: string;
  text: string;
  url: string;
}

export const ANNOTATION_FILE_NAME = 'browser-annotation.png';

/** The reference a picked element becomes: where it is and what it says. */
export function pickedElementRef(picked: PickedElement): ContextRef {
  const lines = [`Element ${picked.selector}`, ...(picked.url ? [`on ${picked.url}`] : []), ...(picked.text ? ['', picked.text] : [])];
  return { kind: 'selection', snapshotText: lines.join('\n'), label: picked.selector || 'element' };
}

/** Adds a picked element to the composer; false when no composer is there to take it. */
export function addPickedToComposer(picked: PickedElement): boolean {
  const shelf = composerShelf();
  if (!shelf) return false;
  const added = shelf.add(pickedElementRef(picked));
  return added.outcome !== 'cap';
}

/** The capture with the drawing over it, as one PNG file. */
export async function annotationFile(capture: HTMLImageElement, drawing: HTMLCanvasElement): Promise<File> {
  const sheet = document.createElement('canvas');
  sheet.width = drawing.width;
  sheet.height = drawing.height;
  const context = sheet.getContext('2d');
  if (!context) throw new Error('no 2d canvas');
  context.drawImage(capture, 0, 0, sheet.width, sheet.height);
  context.drawImage(drawing, 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => sheet.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('the annotation could not be encoded');
  return new File([blob], ANNOTATION_FILE_NAME, { type: 'image/png' });
}

/** Adds an annotation to the composer; false when no composer is there to take it. */
export function attachToComposer(file: File): boolean {
  const shelf = composerShelf();
  if (!shelf) return false;
  shelf.attach([file]);
  return true;
}
