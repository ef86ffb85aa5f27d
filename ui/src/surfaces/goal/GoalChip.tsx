// The chip in the composer's button row that says goal mode is on and leaves it.
import { useSurfaceText } from '../text';
import { goalChipTexts } from './goalChip.i18n';

export function GoalChip({ onExit }: { onExit(): void }) {
  const t = useSurfaceText(goalChipTexts);
  return (
    <button type="button" className="composer-goal-chip" data-testid="composer-goal-chip" title={t('chip.title')} aria-label={t('chip.title')} onClick={onExit}>
      Goal
    </button>
  );
}
