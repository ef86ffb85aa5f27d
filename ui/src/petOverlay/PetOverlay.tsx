import { RenderBoundary } from '../surfaces/RenderBoundary';

/** The overlay window's page: a transparent full-window root the pet surfaces draw into. */
export function PetOverlay() {
  return (
    <RenderBoundary surface="pet-overlay">
      <div
        data-testid="pet-overlay-root"
        className="tavro-pet-overlay-root"
        style={{ position: 'fixed', inset: 0, background: 'transparent' }}
      />
    </RenderBoundary>
  );
}
