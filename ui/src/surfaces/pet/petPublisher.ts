// The main window's side of the pet: it keeps the latest pet state, publishes each new one to the
// overlay window and answers the overlay's requests for it (an overlay page that reloads asks).
import { isInShell, shellEmitTo, shellListen, type Unlisten } from '../../host/shell';
import { restorePetOverlay } from './petVisibility';

export const PET_STATE_EVENT = 'pet-state-push';
export const PET_REQUEST_EVENT = 'pet-overlay-request-state';
export const OVERLAY_LABEL = 'pet-overlay';

export interface PetPublisher {
  publish(pet: unknown): void;
  dispose(): void;
}

export function startPetPublisher(): PetPublisher {
  let latest: unknown = null;
  let unlisten: Unlisten | null = null;
  let disposed = false;
  const send = () => {
    if (latest) void shellEmitTo(OVERLAY_LABEL, PET_STATE_EVENT, { pet: latest }).catch(() => undefined);
  };
  if (isInShell()) {
    void shellListen(PET_REQUEST_EVENT, send).then((stop) => {
      if (disposed) stop();
      else unlisten = stop;
    });
    void restorePetOverlay();
  }
  return {
    publish(pet) {
      if (pet === latest) return;
      latest = pet;
      if (isInShell()) send();
    },
    dispose() {
      disposed = true;
      unlisten?.();
    },
  };
}
