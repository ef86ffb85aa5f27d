// The right panel's browser tab: the host's browser mirrored as frames, with its tabs, address
// bar, navigation, element pick, annotation, viewport and developer drawer.
import { ArrowLeft, ArrowRight, Crosshair, Monitor, MoreHorizontal, PenLine, Plus, RotateCw, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import type { HostClient } from '../../host/client';
import { isInShell, shellInvoke } from '../../host/shell';
import { useSurfaceText } from '../text';
import { normaliseAddress, isWebAddress } from './address';
import { Annotation } from './Annotation';
import { browserTexts } from './browser.i18n';
import { BrowserView } from './BrowserView';
import type { Size } from './coordinates';
import { DevDrawer } from './DevDrawer';
import { FollowResizer, type ResizeOutcome } from './followResize';
import { frameErrorKey } from './frameRules';
import type { BrowserInputEvent } from './input';
import { interactionEnabled, runtimeBanner, tabLabel, targetOf } from './sessionState';
import { addPickedToComposer } from './toComposer';
import { useBrowserMirror } from './useBrowserMirror';
import { ViewportMenu } from './ViewportMenu';
import { displayScale, followSize, frameDensity, parseViewportPreference, VIEWPORT_STORAGE_KEY, type ViewportPreference } from './viewport';
import './browser.css';

export interface BrowserPanelProps {
  client: HostClient | null;
  hostReady: boolean;
  /** The conversation the user is in: captures are taken for it. */
  sessionId: string | null;
  /** Closes the panel's tab (the close button, or closing the page's last tab). */
  onClose?(): void;
}

function readPreference(): ViewportPreference {
  try {
    return parseViewportPreference(globalThis.localStorage?.getItem(VIEWPORT_STORAGE_KEY));
  } catch {
    return parseViewportPreference(null);
  }
}

function storePreference(preference: ViewportPreference): void {
  try {
    globalThis.localStorage?.setItem(VIEWPORT_STORAGE_KEY, JSON.stringify(preference));
  } catch {
    // Storage may be full or off; the choice still applies to this panel.
  }
}

/** Consecutive pointer moves waiting to be sent collapse into the newest one. */
function enqueue(queue: BrowserInputEvent[], events: BrowserInputEvent[]): void {
  for (const event of events) {
    const last = queue[queue.length - 1];
    if (event.type === 'mouse' && event.action === 'move' && last?.type === 'mouse' && last.action === 'move') queue[queue.length - 1] = event;
    else queue.push(event);
  }
}

export function BrowserPanel({ client, hostReady, sessionId, onClose }: BrowserPanelProps) {
  const t = useSurfaceText(browserTexts);
  const mirror = useBrowserMirror(client, hostReady, { startFailed: t('start.failed'), stopFailed: t('stop.failed') });
  const { view, send, dispatch, leaseId } = mirror;
  const { session, frame } = view;
  const interactive = interactionEnabled(session);
  const banner = runtimeBanner(session);
  const [picking, setPicking] = useState(false);
  const [annotating, setAnnotating] = useState(false);
  const [devOpen, setDevOpen] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const [preference, setPreference] = useState(readPreference);
  const [stage, setStage] = useState<Size>({ width: 0, height: 0 });
  const [followAccepted, setFollowAccepted] = useState(false);
  const sessionRef = useRef(session);
  useEffect(() => {
    sessionRef.current = session;
  }, [session]);

  // A picked element goes to the composer as a reference, once per pick.
  const noticeText = t('composer.missing');
  useEffect(() => {
    if (view.picked && !addPickedToComposer(view.picked)) dispatch({ type: 'notice', message: noticeText });
  }, [view.picked, dispatch, noticeText]);

  /** Closes one page; closing the last one closes the panel too. */
  const closePage = async (pageId: string) => {
    const last = sessionRef.current.tabs.length <= 1;
    const closed = await send({ type: 'browser/close-tab', pageId }, t('frame.failed'));
    if (closed && last) onClose?.();
  };

  // ---- input: in order, one request at a time, moves collapsed while one is in flight ----
  const queue = useRef<BrowserInputEvent[]>([]);
  const sending = useRef(false);
  const flush = useCallback(async () => {
    if (sending.current || !client) return;
    sending.current = true;
    while (queue.current.length > 0) {
      const events = queue.current;
      queue.current = [];
      const target = targetOf(sessionRef.current);
      await send({ type: 'browser/input', events, ...(target ? { target } : {}) }, t('frame.failed'));
    }
    sending.current = false;
  }, [client, send, t]);
  const onInput = useCallback(
    (events: BrowserInputEvent[]) => {
      enqueue(queue.current, events);
      void flush();
    },
    [flush],
  );

  // ---- follow viewport ----
  const resizer = useMemo(() => {
    if (!client) return null;
    return new FollowResizer({
      send: async (size, claim): Promise<ResizeOutcome> => {
        const response = await client.browserResize(size.width, size.height, { leaseId, mode: 'follow', origin: 'follow', ...(claim ? { claim: true } : {}) });
        if (response.success) return 'accepted';
        return response.problem?.code === 'browser-viewport-owned' ? 'owned' : 'failed';
      },
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      onAccepted: setFollowAccepted,
    });
  }, [client, leaseId]);
  useEffect(() => () => resizer?.stop(), [resizer]);
  const following = preference.mode === 'follow';
  const ready = session.lifecycle === 'ready';
  const stageKnown = stage.width > 0 && stage.height > 0;
  useEffect(() => {
    if (!resizer || !following || !ready || !stageKnown) return;
    resizer.request(followSize(stage), document.visibilityState === 'visible' && document.hasFocus());
  }, [resizer, following, ready, stageKnown, stage]);
  useEffect(() => {
    if (!resizer || !following) return;
    const claim = () => {
      if (document.visibilityState === 'visible' && stage.width > 0) resizer.request(followSize(stage), true);
    };
    window.addEventListener('focus', claim);
    document.addEventListener('visibilitychange', claim);
    return () => {
      window.removeEventListener('focus', claim);
      document.removeEventListener('visibilitychange', claim);
    };
  }, [resizer, following, stage]);
  // The host reports a follow viewport held by no panel: take it.
  const unleased = session.viewport?.mode === 'follow' && !session.viewport.followLeaseId;
  useEffect(() => {
    if (resizer && following && unleased && ready && stageKnown) resizer.request(followSize(stage), true);
    // Only a change to an unleased viewport asks again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resizer, following, unleased, ready]);
  const heldElsewhere = following && !!session.viewport?.followLeaseId && session.viewport.followLeaseId !== leaseId;
  const onPointerEnter = () => {
    if (resizer && heldElsewhere && stageKnown) resizer.request(followSize(stage), true);
  };

  // ---- display ----
  const viewportSize: Size = frame
    ? { width: frame.viewportWidth, height: frame.viewportHeight }
    : { width: session.viewport?.width ?? preference.width, height: session.viewport?.height ?? preference.height };
  const fillsPanel = following && followAccepted && !heldElsewhere;
  const scale = displayScale(stage, viewportSize, preference.displayZoom, fillsPanel);
  const displayed = fillsPanel ? stage : { width: viewportSize.width * scale, height: viewportSize.height * scale };
  const density = frame ? frameDensity(displayed, globalThis.devicePixelRatio || 1, { width: frame.encodedWidth, height: frame.encodedHeight }) : null;

  const choosePreference = async (next: ViewportPreference) => {
    setPreference(next);
    storePreference(next);
    if (next.mode === 'follow') {
      if (resizer && stageKnown) resizer.request(followSize(stage), true);
      return;
    }
    await send({ type: 'browser/resize', width: next.width, height: next.height, mode: next.mode, origin: 'explicit' }, t('viewport.failed'));
  };

  // ---- commands ----
  const submitAddress = (event: FormEvent) => {
    event.preventDefault();
    const url = normaliseAddress(view.urlInput);
    if (!url) return;
    dispatch({ type: 'urlInput', value: url, typed: false });
    void send({ type: 'browser/navigate', url }, t('frame.failed'));
  };
  const togglePick = () => {
    if (picking) return setPicking(false);
    setAnnotating(false);
    setPicking(true);
  };
  const onPick = async (x: number, y: number) => {
    setPicking(false);
    dispatch({ type: 'pickPending', pending: true });
    const target = targetOf(sessionRef.current);
    const response = client ? await client.request({ type: 'browser/pick-at', x, y, ...(target ? { target } : {}) }) : null;
    if (!response?.success) dispatch({ type: 'pickPending', pending: false, failed: true });
  };
  const restart = () => {
    setMoreOpen(false);
    void send({ type: 'browser/restart' }, t('frame.failed'));
  };
  const openExternal = async () => {
    setMoreOpen(false);
    const url = session.committedUrl;
    try {
      if (isInShell()) await shellInvoke('shell_open', { path: url });
      else if (!window.open(url, '_blank', 'noopener')) throw new Error('blocked');
    } catch {
      dispatch({ type: 'notice', message: t('panel.actionFailed') });
    }
  };
  const answerDialog = (action: 'accept' | 'dismiss') => {
    setMoreOpen(false);
    void send({ type: 'browser/dialog', action }, t('frame.failed'));
  };

  // ⇧⌘S / Ctrl+Shift+S toggles pick mode while the panel is open.
  const toggleRef = useRef(togglePick);
  useEffect(() => {
    toggleRef.current = togglePick;
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && event.shiftKey && event.key.toLowerCase() === 's' && interactive) {
        event.preventDefault();
        toggleRef.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [interactive]);

  const tabs = session.tabs;
  const notice = view.notice;
  return (
    <div
      className="tavro-browser-panel"
      data-testid="browser-panel"
      aria-label={t('panel.label')}
      data-lifecycle={session.lifecycle ?? undefined}
      data-mirror={session.mirror ?? undefined}
      data-interactive={interactive ? 'true' : 'false'}
    >
      <div className="tavro-browser-tabs" role="tablist">
        {tabs.map((tab) => (
          <div key={tab.pageId} role="tab" aria-selected={tab.active} className={`tavro-browser-tab${tab.active ? ' is-active' : ''}`} data-page-id={tab.pageId}>
            <button type="button" className="tavro-browser-tab-label" title={tab.url} onClick={() => void send({ type: 'browser/select-tab', pageId: tab.pageId }, t('frame.failed'))}>
              {tabLabel(tab)}
            </button>
            <button type="button" aria-label={t('tabs.close', { name: tabLabel(tab) })} onClick={() => void closePage(tab.pageId)}>
              <X size={11} aria-hidden />
            </button>
          </div>
        ))}
        <button type="button" className="tavro-browser-icon" aria-label={t('tabs.new')} title={t('tabs.new')} disabled={!interactive} onClick={() => void send({ type: 'browser/new-tab' }, t('frame.failed'))}>
          <Plus size={13} aria-hidden />
        </button>
        {onClose && (
          <button type="button" className="tavro-browser-icon tavro-browser-close" aria-label={t('panel.close')} title={t('panel.close')} onClick={onClose}>
            <X size={13} aria-hidden />
          </button>
        )}
      </div>

      <div className="tavro-browser-toolbar">
        <button type="button" className="tavro-browser-icon" aria-label={t('nav.back')} title={t('nav.back')} disabled={!interactive} onClick={() => void send({ type: 'browser/back' }, t('frame.failed'))}>
          <ArrowLeft size={14} aria-hidden />
        </button>
        <button type="button" className="tavro-browser-icon" aria-label={t('nav.forward')} title={t('nav.forward')} disabled={!interactive} onClick={() => void send({ type: 'browser/forward' }, t('frame.failed'))}>
          <ArrowRight size={14} aria-hidden />
        </button>
        <button type="button" className="tavro-browser-icon" aria-label={t('nav.reload')} title={t('nav.reload')} disabled={!interactive} onClick={() => void send({ type: 'browser/reload' }, t('frame.failed'))}>
          <RotateCw size={14} aria-hidden />
        </button>
        <form className="tavro-browser-address" onSubmit={submitAddress}>
          <input
            type="text"
            aria-label={t('address.label')}
            placeholder={t('address.placeholder')}
            data-testid="browser-address"
            value={view.urlInput}
            disabled={!interactive}
            spellCheck={false}
            onChange={(event) => dispatch({ type: 'urlInput', value: event.target.value, typed: true })}
          />
        </form>
        <button
          type="button"
          className={`tavro-browser-icon${picking ? ' is-on' : ''}`}
          aria-label={picking ? t('pick.exit') : t('pick.start')}
          title={interactive ? (picking ? t('pick.exit') : t('pick.start')) : t('pick.unavailable')}
          aria-pressed={picking}
          disabled={!interactive}
          onClick={togglePick}
        >
          <Crosshair size={14} aria-hidden />
        </button>
        <button
          type="button"
          className={`tavro-browser-icon${annotating ? ' is-on' : ''}`}
          aria-label={annotating ? t('annotate.close') : t('annotate.open')}
          title={annotating ? t('annotate.close') : t('annotate.open')}
          aria-pressed={annotating}
          disabled={!interactive && !annotating}
          onClick={() => {
            setPicking(false);
            setAnnotating(!annotating);
          }}
        >
          <PenLine size={14} aria-hidden />
        </button>
        <ViewportMenu
          preference={preference}
          hostViewport={session.viewport}
          density={density}
          producer={frame?.producer ?? null}
          encoded={frame ? { width: frame.encodedWidth, height: frame.encodedHeight } : null}
          zoomPercent={Math.round(scale * 100)}
          icon={<Monitor size={14} aria-hidden />}
          onChoose={(next) => void choosePreference(next)}
        />
        <div className="tavro-browser-more">
          <button type="button" className="tavro-browser-icon" aria-label={t('more.label')} title={t('more.label')} aria-expanded={moreOpen} onClick={() => setMoreOpen(!moreOpen)}>
            <MoreHorizontal size={14} aria-hidden />
          </button>
          {moreOpen && (
            <div className="tavro-browser-menu" role="menu">
              <button type="button" role="menuitemcheckbox" aria-checked={devOpen} onClick={() => (setDevOpen(!devOpen), setMoreOpen(false))}>
                {devOpen ? '✓ ' : ''}
                {t('more.devDrawer')}
              </button>
              {isWebAddress(session.committedUrl) && (
                <button type="button" role="menuitem" onClick={() => void openExternal()}>
                  {t('more.external')}
                </button>
              )}
              <button type="button" role="menuitem" onClick={restart}>
                {t('more.restart')}
              </button>
              {session.pendingDialog && (
                <>
                  <button type="button" role="menuitem" onClick={() => answerDialog('accept')}>
                    {t('dialog.accept')}
                  </button>
                  <button type="button" role="menuitem" onClick={() => answerDialog('dismiss')}>
                    {t('dialog.dismiss')}
                  </button>
                </>
              )}
            </div>
          )}
        </div>
      </div>

      {banner && (
        <div className="tavro-browser-banner" role="status" data-testid="browser-banner">
          <span>{'key' in banner ? t(banner.key) : banner.error}</span>
          <button type="button" onClick={restart}>
            {t('banner.restart')}
          </button>
        </div>
      )}
      {session.pendingDialog && (
        <div className="tavro-browser-banner is-dialog" role="alertdialog" data-testid="browser-dialog">
          <span>
            {session.pendingDialog.type}: {session.pendingDialog.message}
          </span>
          <button type="button" onClick={() => answerDialog('accept')}>
            {t('dialog.accept')}
          </button>
          <button type="button" onClick={() => answerDialog('dismiss')}>
            {t('dialog.dismiss')}
          </button>
        </div>
      )}
      {session.owner === 'agent' && (
        <p className="tavro-browser-agent" data-testid="browser-agent">
          {t('agent.active')}
        </p>
      )}
      {notice && (
        <div className="tavro-browser-notice" role="alert" data-testid="browser-notice">
          <span>{notice.message}</span>
          {notice.count > 1 && <span className="tavro-browser-count">{t('notice.repeated', { count: notice.count })}</span>}
          <button type="button" onClick={() => dispatch({ type: 'notice', message: null })}>
            {t('notice.dismiss')}
          </button>
        </div>
      )}
      {(session.pickPending || session.pickError || (view.picked && session.highlight)) && (
        <div className="tavro-browser-pick" data-testid="browser-pick">
          {session.pickPending ? (
            <span>{t('pick.pending')}</span>
          ) : session.pickError ? (
            <span className="tavro-browser-error">{t('pick.failed')}</span>
          ) : (
            <>
              <span>{t('pick.picked', { selector: view.picked?.selector ?? '' })}</span>
              <button type="button" onClick={() => dispatch({ type: 'session', patch: { highlight: null } })}>
                {t('pick.clear')}
              </button>
            </>
          )}
        </div>
      )}
      {view.frameError && (
        <p className="tavro-browser-error" role="alert" data-testid="browser-frame-error" data-reason={view.frameError}>
          {t(frameErrorKey(view.frameError))}
        </p>
      )}

      <div className="tavro-browser-body">
        <BrowserView
          frame={frame}
          viewport={viewportSize}
          scale={scale}
          fillsPanel={fillsPanel}
          interactive={interactive && !annotating}
          picking={picking}
          highlight={session.highlight}
          waitingText={t('frame.waiting')}
          keyboardLabel={t('keyboard.label')}
          alt={t('frame.alt', { title: session.title || session.committedUrl })}
          onInput={onInput}
          onPick={(x, y) => void onPick(x, y)}
          onStageSize={setStage}
          onPointerEnter={onPointerEnter}
        />
        {annotating && client && (
          <Annotation
            client={client}
            sessionId={sessionId}
            frameSize={frame ? { width: frame.encodedWidth, height: frame.encodedHeight } : null}
            onClose={() => setAnnotating(false)}
            onFailed={() => dispatch({ type: 'notice', message: t('composer.missing') })}
          />
        )}
      </div>

      {devOpen && <DevDrawer session={session} frame={frame} displayed={displayed} density={density} />}
    </div>
  );
}
