import type { Bubble } from './bubble';

export function PetBubble({ bubble }: { bubble: Bubble }) {
  return (
    <div className={`pet-bubble pet-bubble--${bubble.kind}`} data-testid="pet-bubble" data-kind={bubble.kind} role="status" aria-live="polite" title={bubble.fullDetail || undefined}>
      <div className="pet-bubble-status">
        <span className="pet-bubble-dot" aria-hidden />
        <span className="pet-bubble-label">{bubble.label}</span>
      </div>
      <div className="pet-bubble-headline">{bubble.headline}</div>
      {bubble.detail && <div className="pet-bubble-detail">{bubble.detail}</div>}
    </div>
  );
}
