import { useSurfaceText } from '../text';
import { messageTexts } from './messages.i18n';
import { toolOutputText } from './toolModel';
import type { ToolCallLike } from './types';

const HIT_CHIPS = 12;

interface ToolboxInput {
  action?: string;
  query?: string;
  target?: string;
  name?: string;
}

interface ToolboxResult {
  hits?: { id?: string; name?: string }[];
  partial?: boolean;
  servers?: unknown[];
  description?: string;
  tool?: { description?: string };
}

function parse<T>(text: string | undefined): T | null {
  if (!text) return null;
  try {
    const v: unknown = JSON.parse(text);
    return v && typeof v === 'object' ? (v as T) : null;
  } catch {
    return null;
  }
}

export function isToolboxCatalog(tool: ToolCallLike): boolean {
  if (tool.toolName.toLowerCase() !== 'tavro_toolbox') return false;
  const action = parse<ToolboxInput>(tool.presentation?.inputPreview)?.action;
  return action === 'search' || action === 'describe' || action === 'status';
}

/** The toolbox tool's catalogue actions: what was looked for and what came back. */
export function ToolboxCatalog({ tool }: { tool: ToolCallLike }) {
  const t = useSurfaceText(messageTexts);
  const input = parse<ToolboxInput>(tool.presentation?.inputPreview) ?? {};
  const result = parse<ToolboxResult>(toolOutputText(tool));
  const action = input.action;
  const title = action === 'search' ? t('toolbox.find') : action === 'describe' ? t('toolbox.describe') : t('toolbox.status');
  const subject = input.query ?? input.target ?? input.name ?? '';
  let outcome: string | null = null;
  const hits = result?.hits ?? [];
  if (result && action === 'search') {
    outcome = hits.length === 0 ? t('toolbox.none') : t('toolbox.found', { n: `${hits.length}${result.partial ? '+' : ''}` });
  } else if (result && action === 'status') {
    outcome = t('toolbox.servers', { n: result.servers?.length ?? 0 });
  }
  const description = (result?.description ?? result?.tool?.description ?? '').split('\n')[0];
  return (
    <div className="tool-toolbox-catalog" data-toolbox-action={action}>
      <div className="tool-toolbox-head">
        <strong>{title}</strong>
        {subject && <span className="tool-toolbox-subject">{subject}</span>}
        {outcome && <span className="tool-toolbox-outcome">{outcome}</span>}
      </div>
      {action === 'search' && hits.length > 0 && (
        <div className="tool-toolbox-hits">
          {hits.slice(0, HIT_CHIPS).map((h, i) => (
            <span key={`${h.id ?? h.name}-${i}`} className="tool-toolbox-hit">
              {h.id ?? h.name}
            </span>
          ))}
          {hits.length > HIT_CHIPS && <span className="tool-toolbox-more">{t('toolbox.more', { n: hits.length - HIT_CHIPS })}</span>}
        </div>
      )}
      {action === 'describe' && description && <p className="tool-toolbox-description">{description}</p>}
    </div>
  );
}
