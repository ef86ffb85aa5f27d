// Showing and hiding the overlay window. The flag is written and announced first, then the shell
// shows or hides the window; when that fails the previous flag is written back.
import { shellInvoke } from '../../host/shell';
import { readPosition, readVisible, writeVisible } from './petStorage';

export class PetVisibilityError extends Error {}

export async function setPetOverlayVisible(visible: boolean): Promise<void> {
  const before = readVisible();
  writeVisible(visible);
  try {
    if (visible) {
      const position = readPosition();
      await shellInvoke('pet_overlay_show', position ? { x: position.x, y: position.y } : {});
    } else {
      await shellInvoke('pet_overlay_hide');
    }
  } catch {
    writeVisible(before);
    throw new PetVisibilityError(visible ? 'Failed to show the pet overlay' : 'Failed to hide the pet overlay');
  }
}

/** At the main window's start: the overlay shows again where it was left when the flag says so. */
export async function restorePetOverlay(): Promise<void> {
  if (!readVisible()) {
    await shellInvoke('pet_overlay_hide').catch(() => undefined);
    return;
  }
  const position = readPosition();
  try {
    await shellInvoke('pet_overlay_show', position ? { x: position.x, y: position.y } : {});
  } catch {
    console.error('[pet-overlay] failed to restore visible overlay');
    writeVisible(false);
  }
}
