import { RenderBoundary } from '../surfaces/RenderBoundary';
import { PetOverlayView } from '../surfaces/pet/PetOverlayView';

/** The overlay window's page: the pet and its bubble on a transparent root. */
export function PetOverlay() {
  return (
    <RenderBoundary surface="pet-overlay">
      <PetOverlayView />
    </RenderBoundary>
  );
}
