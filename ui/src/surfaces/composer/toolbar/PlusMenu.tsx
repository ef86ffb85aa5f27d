import type { HostClient } from '../../../host/client';
import type { SurfaceText } from '../../text';
import { deferredPopup } from '../../deferredPopup';
import type { composerTexts } from '../composer.i18n';
import type { SkillInfo } from '../composerMenus';

/** What the composer can open elsewhere in the workspace. */
export type ComposerSurface = 'knowledge' | 'cards' | 'settings';

export interface PlusMenuProps {
  t: SurfaceText<keyof typeof composerTexts>;
  client: HostClient | null;
  sessionId: string | null;
  skills: SkillInfo[];
  mcpServers: string[];
  disabled?: boolean;
  onAttach(kind: 'image' | 'file'): void;
  onSkill(skill: SkillInfo): void;
  onOpenSurface?(surface: ComposerSurface, page?: string): void;
  notify?(text: string): void;
}

/** The button that opens the plus menu (the menu's target, and its stand-in until the menu is in). */
export function plusButton({ t, disabled }: PlusMenuProps, onClick?: () => void) {
  return (
    <button type="button" className="tavro-composer-attach" data-testid="composer-plus" title={t('plus.title')} aria-label={t('plus.title')} disabled={disabled} onClick={onClick}>
      +
    </button>
  );
}

/**
 * Attachments, skills, the session's MCP servers and knowledge bases, extensions, and the ways to
 * their settings. Server and base switches apply to this session through the host.
 */
export const PlusMenu = deferredPopup<PlusMenuProps>(
  () => import('./PlusMenuPopup').then((m) => m.PlusMenuPopup),
  (props) => plusButton(props, props.onOpen),
);
