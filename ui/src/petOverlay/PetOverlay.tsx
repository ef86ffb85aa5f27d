import { ErrorBoundary } from '../surfaces/ErrorBoundary';

/** The overlay window's page: a transparent full-window root the pet surfaces draw into. */
export function PetOverlay() {
  return (
    <ErrorBoundary surface="pet-overlay">
      <div
        data-testid="pet-overlay-root"
        className="tavro-pet-overlay-root"
        style={{ position: 'fixed', inset: 0, background: 'transparent' }}
      />
    </ErrorBoundary>
  );
}
