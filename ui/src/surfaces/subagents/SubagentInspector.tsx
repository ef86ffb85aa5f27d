// The inline inspector under a task's card: the child's conversation, loaded with
// "session/messages" and kept live from its stream, following the newest output while the
// reader stays near the bottom.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { failureText } from '../../host/failureText';
import { normalizeMessages } from '../../state/messageNormalize';
import { useAppSelector } from '../../state/store';
import type { ChatMessage } from '../../state/types';
import { MessageView } from '../messages/MessageView';
import type { ChatMessageLike } from '../messages/types';
import { PermissionBar } from '../runStatus/RunStatus';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { FOLLOW_SLACK_PX, inspectorMessages, reloadKey } from './inspectorModel';
import { useInspector } from './inspectorSelection';
import { shortLabel, type TaskView } from './subagentModel';
import { openChildSession } from './subagentNavigation';
import { subagentTexts } from './subagents.i18n';

const STATE_KEY = {
  queued: 'status.queued',
  starting: 'status.queued',
  running: 'status.running',
  completed: 'status.completed',
  'needs-integration': 'status.completed',
  failed: 'status.failed',
  cancelled: 'status.cancelled',
} as const;

type Loaded = { messages: ChatMessage[]; loading: boolean; error: string | null };

export function SubagentInspector({ task, childSessionId }: { task: TaskView; childSessionId: string }) {
  const t = useSurfaceText(subagentTexts);
  const locale = useSurfaceLocale();
  const inspector = useInspector();
  const client = inspector?.client ?? null;
  const stream = useAppSelector((s) => s.subagentStreams[childSessionId]);
  const projectPath = useAppSelector((s) => s.projectPath);
  const [loaded, setLoaded] = useState<Loaded>({ messages: [], loading: true, error: null });
  const [attempt, setAttempt] = useState(0);
  const ticket = useRef(0);
  const key = reloadKey(stream);

  useEffect(() => {
    if (!client) return;
    // An older reply never lands over a newer one; a card of another child mounts its own inspector.
    const mine = ++ticket.current;
    void client.request({ type: 'session/messages', sessionId: childSessionId }).then((response) => {
      if (mine !== ticket.current) return;
      if (!response.success) {
        setLoaded((old) => ({ messages: old.messages, loading: false, error: failureText(response, locale) ?? response.error ?? '' }));
        return;
      }
      const list = (response.data as { messages?: unknown })?.messages;
      setLoaded({ messages: normalizeMessages(Array.isArray(list) ? list : []), loading: false, error: null });
    });
  }, [client, childSessionId, key, attempt, locale]);
  useEffect(() => () => void ticket.current++, []);

  const messages = inspectorMessages(loaded.messages, stream);
  const body = useRef<HTMLDivElement>(null);
  const [following, setFollowing] = useState(true);
  const followRef = useRef(true);
  const onScroll = useCallback(() => {
    const el = body.current;
    if (!el) return;
    const near = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK_PX;
    followRef.current = near;
    setFollowing(near);
  }, []);
  const toLatest = useCallback(() => {
    const el = body.current;
    if (el) el.scrollTop = el.scrollHeight;
    followRef.current = true;
    setFollowing(true);
  }, []);
  const tail = messages.at(-1);
  const tailSize = `${messages.length}:${tail?.text.length ?? 0}:${tail?.tools.length ?? 0}`;
  useLayoutEffect(() => {
    const el = body.current;
    if (el && followRef.current) el.scrollTop = el.scrollHeight;
  }, [tailSize]);

  const permission = stream?.permissions[0] ?? null;
  const modelLabel = task.model?.modelId ? shortLabel(task.model.modelId) : null;
  const openFull = () => {
    inspector?.close();
    openChildSession(childSessionId);
  };
  return (
    <section className="subagent-inspector" data-testid="subagent-inspector" data-child-session-id={childSessionId} aria-label={task.title}>
      <header className="subagent-inspector-head">
        <span className={`subagent-badge tone-${task.activity.active ? 'running' : 'neutral'}`}>
          {stream?.streaming && <span className="subagent-live-dot" aria-hidden />}
          {t(STATE_KEY[task.status])}
        </span>
        <span className="subagent-inspector-title">{task.title}</span>
        {task.role && <span className="subagent-tag">{task.role}</span>}
        {modelLabel && <span className="subagent-tag">{modelLabel}</span>}
        <span className="subagent-inspector-actions">
          <button type="button" onClick={openFull}>
            {t('inspector.openFull')}
          </button>
          <button type="button" onClick={() => inspector?.close()}>
            {t('inspector.collapse')}
          </button>
        </span>
      </header>
      <div ref={body} className="subagent-inspector-body" onScroll={onScroll}>
        {messages.map((message) =>
          message.role === 'user' ? (
            <div key={message.id} className="subagent-inspector-task">
              <span className="subagent-inspector-label">{t('inspector.task')}</span>
              <div>{message.text}</div>
            </div>
          ) : (
            <MessageView key={message.id} message={message as unknown as ChatMessageLike} projectPath={projectPath} />
          ),
        )}
        {loaded.loading && messages.length === 0 && <p className="subagent-inspector-note">{t('inspector.loading')}</p>}
        {!loaded.loading && !loaded.error && messages.length === 0 && <p className="subagent-inspector-note">{t('inspector.empty')}</p>}
        {loaded.error && (
          <p className="subagent-inspector-error" role="alert">
            {loaded.error}{' '}
            <button
              type="button"
              onClick={() => {
                setLoaded((old) => ({ messages: old.messages, loading: true, error: null }));
                setAttempt((n) => n + 1);
              }}
            >
              {t('inspector.retry')}
            </button>
          </p>
        )}
      </div>
      {!following && (
        <button type="button" className="subagent-inspector-latest" onClick={toLatest}>
          {t('inspector.latest')}
        </button>
      )}
      {permission && inspector?.decidePermission && (
        <PermissionBar prompt={permission} moreCount={Math.max(0, (stream?.permissions.length ?? 1) - 1)} projectPath={projectPath} origin={{ kind: 'subagent', name: task.title }} onDecide={inspector.decidePermission} />
      )}
    </section>
  );
}
