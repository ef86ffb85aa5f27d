import './composer.css';
import type * as mediaVocabulary from '../../host/vocabulary/media';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { HostClient } from '../../host/client';
import type { TurnDraft } from '../../state/runLifecycle';
import type { StateRuntime } from '../../state/runtime';
import { useAppSelector } from '../../state/store';
import type { Attachment, QueuedTurn } from '../../state/types';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { composerTexts } from './composer.i18n';
import type { MentionEntry, SkillInfo, SlashEntry } from './composerMenus';
import { samePromptSources, skillSlashName, triggerWordAt, type WordAt } from './menuTrigger';
import { loadMenuModule, menuModuleNow, useMenuModule, type MenuModule } from './menuModule';
import { historyMenu, pageStorage, readPromptHistory, rememberPrompt, saveSessionSnapshot, sessionSnapshotOf } from './composerStorage';
import { ComposerToolbar } from './toolbar/ComposerToolbar';
import { lazySurface } from '../lazySurface';

import type { ComposerSurface } from './toolbar/PlusMenu';
import { insertTranscript } from './toolbar/toolbarLogic';
import { applySelection, useToolbarSelection } from './toolbar/useToolbarSelection';
import { activeAgentMode, type AgentMode } from '../../state/agentMode';
import { GoalChip } from '../goal/GoalChip';
import {
  mergeRestored,
  hasSavedAttachment,
  patchSavedAttachment,
  peekSessionExtras,
  pendingFromAttachment,
  rememberInFlight,
  restoredContent,
  saveSessionExtras,
  takeSessionExtras,
  type ComposerContextRef,
  type PendingAttachment,
} from './attachmentDrafts';
import { AdmissionNotice } from './AdmissionNotice';
import { registerComposerShelf } from '../contextActions/composerShelf';
import { appendLine, composerDrop } from '../contextActions/composerDrop';
import { shelfTexts } from '../contextActions/shelf.i18n';
import { SHELF_LIMIT, chipText, chipTooltip, promptWithRefs, refKey, refLabel, type AddResult } from '../contextActions/references';
import { shownRefLabel } from '../contextActions/refLabels';
import '../contextActions/contextActions.css';
import { AttachmentThumb } from './attachmentThumb';
import { decideSubmit, stillFailingText } from './submitFlow';
import { askDialog, SubmitDialogHost } from './submitDialogs';
import { useVisionGate } from './visionGate';
import { artifactHostFields } from '../../state/artifactHost';

// Shown only with a session open, which the first screen never has.
// Shown in goal mode only; fetched once the page is idle, so switching to it shows the dock at once.
const GoalDockContainer = lazySurface(() => import('../goal/GoalDockContainer'), 'GoalDockContainer', { warm: true });
const ComposerStatusRow = lazySurface(() => import('./toolbar/ComposerStatusRow'), 'ComposerStatusRow', { afterPaint: true });

const IMAGE_LIMIT_BYTES = 10 * 1024 * 1024;
const ACCEPTED = /^(image\/(png|jpeg|gif|webp)|text\/.*|application\/(pdf|json))$/;
const NO_QUEUE: QueuedTurn[] = [];

/** A queued message loaded into the composer, and what the composer held before. */
interface QueueEdit {
  queuedTurnId: string;
  saved: { text: string; attachments: PendingAttachment[]; contextRefs: ContextRef[] };
}

/** Where a withdrawn send goes back to: the visible composer of its session, or its saved draft. */
type RestoreHandler = (sessionId: string | null, draft: TurnDraft) => boolean;
// One per mounted composer (the primary one and any secondary pane's); each answers for its session.
const restoreHandlers = new Set<RestoreHandler>();
// Drafts already put back, so the composer does not put back the same send a second time.
const restoredDrafts = new WeakSet<TurnDraft>();

function hintsOf(attachments: readonly PendingAttachment[]) {
  return attachments.map((a) => ({ name: a.name, mimeType: a.mimeType, byteSize: a.byteSize }));
}

export function restoreComposerDraft(sessionId: string | null, draft: TurnDraft, hostInstanceId = 'local'): void {
  restoredDrafts.add(draft);
  for (const handler of restoreHandlers) if (handler(sessionId, draft)) return;
  if (!sessionId) return;
  // The user switched away: the send goes back into that session's saved composer.
  const storage = pageStorage();
  const extras = peekSessionExtras(sessionId) ?? { attachments: [], contextRefs: [] };
  const merged = mergeRestored({ text: sessionSnapshotOf(storage, hostInstanceId, sessionId)?.text ?? '', ...extras }, restoredContent(draft));
  saveSessionExtras(sessionId, merged);
  saveSessionSnapshot(storage, hostInstanceId, { sessionId, text: merged.text, contextRefs: merged.contextRefs, attachmentHints: hintsOf(merged.attachments) });
}

export interface ComposerProps {
  runtime: StateRuntime;
  client: HostClient | null;
  hostInstanceId?: string | null;
  notify?(text: string): void;
  inputRef?: React.RefObject<HTMLTextAreaElement | null>;
  /** A plain conversation session: no schemes, no agent options. */
  conversation?: boolean;
  /** Opens the knowledge surfaces, the cards panel (/knowledge, /flashcards) or a settings page. */
  onOpenSurface?(surface: ComposerSurface, page?: string): void;
  /**
   * A secondary pane's composer: context actions keep filling the primary composer, and text sent
   * while the session streams steers its run instead of queueing behind it.
   */
  secondary?: boolean;
  /** References that replace the composer's pending ones each time `token` changes (a side chat's request). */
  seedRefs?: { refs: readonly ContextRef[]; token: number } | null;
  /** The transcript above renders inline artifacts (not a side chat's): sends carry the width they fit. */
  inlineArtifacts?: boolean;
}

type ContextRef = ComposerContextRef;

interface Catalogue {
  skills: SkillInfo[];
  mcpServers: string[];
  extensionCommands: { name: string; extension: string }[];
  goalEnabled: boolean;
}

const EMPTY_CATALOGUE: Catalogue = { skills: [], mcpServers: [], extensionCommands: [], goalEnabled: false };

interface MenuState {
  kind: 'slash' | 'mention';
  at: WordAt;
  index: number;
}

function listOf(data: unknown, key: string): Record<string, unknown>[] {
  const value = data && typeof data === 'object' ? (data as Record<string, unknown>)[key] : undefined;
  return Array.isArray(value) ? value.filter((item): item is Record<string, unknown> => Boolean(item) && typeof item === 'object') : [];
}

/** Skills, MCP servers and extension commands the menus offer, read from the host. */
async function loadCatalogue(client: HostClient): Promise<Catalogue> {
  const [skills, mcp, extensions] = await Promise.all([
    client.request({ type: 'skills/list' }),
    client.request({ type: 'mcp/status' }),
    client.request({ type: 'extensions/list' }),
  ]);
  const extensionList = extensions.success ? listOf(extensions.data, 'extensions') : [];
  return {
    skills: (skills.success ? listOf(skills.data, 'skills') : [])
      .filter((skill) => typeof skill.id === 'string')
      .map((skill) => ({ id: String(skill.id), name: typeof skill.name === 'string' ? skill.name : String(skill.id), enabled: skill.enabled !== false })),
    mcpServers: (mcp.success ? listOf(mcp.data, 'servers') : []).map((server) => server.serverId).filter((id): id is string => typeof id === 'string'),
    extensionCommands: extensionList
      .filter((ext) => ext.enabled !== false)
      .flatMap((ext) => listOf(ext, 'commands').map((command) => ({ name: String(command.name ?? ''), extension: String(ext.name ?? ext.id ?? '') })))
      .filter((command) => command.name !== ''),
    goalEnabled: extensionList.some((ext) => ext.enabled !== false && /goal/i.test(`${String(ext.id ?? '')} ${String(ext.name ?? '')}`)),
  };
}

function newLocalId(): string {
  return `att-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
}

/** The input card under the transcript: send, queue behind a run, steer it, or stop and pause it. */
export function Composer({ runtime, client, hostInstanceId = 'local', notify, inputRef, conversation = false, onOpenSurface, secondary = false, seedRefs = null, inlineArtifacts = true }: ComposerProps) {
  const t = useSurfaceText(composerTexts);
  const locale = useSurfaceLocale();
  const sessionId = useAppSelector((s) => s.activeSessionId);
  const streaming = useAppSelector((s) => s.streaming);
  const runPhase = useAppSelector((s) => s.runPhase);
  const paused = useAppSelector((s) => s.runTerminal.kind === 'paused');
  const sessionQueue = useAppSelector((s) => (s.activeSessionId ? (s.queuedTurnsBySession[s.activeSessionId] ?? NO_QUEUE) : NO_QUEUE));
  // The store keeps started and cancelled turns too; the dock lists only those still waiting.
  const queued = useMemo(() => sessionQueue.filter((turn) => turn.status === 'pending'), [sessionQueue]);
  // Only the user's prompts and the paths tools touched matter here, not a streaming reply's text.
  const sessionPrompts = useAppSelector((s) => s.messages, samePromptSources);
  const compactionRunning = useAppSelector((s) => s.compactionActivity?.phase === 'running');
  const projectTrusted = useAppSelector((s) => !s.projectPath || s.projectTrusted);
  const projectPath = useAppSelector((s) => s.projectPath);
  const tc = useSurfaceText(shelfTexts);
  const [contextRefs, setContextRefs] = useState<ContextRef[]>([]);
  // The agent mode belongs to the session (the goal dock and cards read it too); the landing,
  // which has no session yet, keeps its own until its first send creates one.
  const [landingMode, setLandingMode] = useState<AgentMode>('agent');
  const sessionMode = useAppSelector(activeAgentMode);
  const [scheme, setScheme] = useState('off');
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [queueEdit, setQueueEdit] = useState<QueueEdit | null>(null);
  const [catalogue, setCatalogue] = useState<Catalogue>(EMPTY_CATALOGUE);
  // Goal mode is offered only while its extension is on; otherwise the composer works as agent.
  const agentMode: AgentMode = !conversation && catalogue.goalEnabled ? (sessionId ? sessionMode : landingMode) : 'agent';
  const setAgentMode = (mode: AgentMode) => {
    if (sessionId) runtime.store.dispatch({ type: 'session/agent-mode', sessionId, mode });
    else setLandingMode(mode);
  };
  const [text, setText] = useState('');
  const [attachments, setAttachments] = useState<PendingAttachment[]>([]);
  const [submitting, setSubmitting] = useState(false);
  const [history, setHistory] = useState<{ entries: string[]; index: number; saved: string } | null>(null);
  const [stopping, setStopping] = useState(false);
  const selection = useToolbarSelection(runtime, client, sessionId, notify);
  const ownRef = useRef<HTMLTextAreaElement | null>(null);
  const textarea = inputRef ?? ownRef;
  const composition = useRef<{ active: boolean; endedAt: number }>({ active: false, endedAt: 0 });
  const fileInput = useRef<HTMLInputElement | null>(null);
  const current = useRef({ sessionId, text, attachments, contextRefs });
  // What the composer held before a queued message was loaded into it for editing.
  const beforeQueueEdit = useRef<QueueEdit['saved'] | null>(null);
  useLayoutEffect(() => {
    current.current = { sessionId, text, attachments, contextRefs };
    beforeQueueEdit.current = queueEdit?.saved ?? null;
  });
  const submittingNow = useRef(false);
  /** Saves still running, so removing an attachment abandons its upload on the host. */
  const savesInFlight = useRef(new Map<string, AbortController>());
  const vision = useVisionGate(client, selection.model);

  // Session switch: save the old composer, restore the new one.
  const shownSession = useRef<string | null>(null);
  useEffect(() => {
    const previous = shownSession.current;
    if (previous === sessionId) return;
    const storage = pageStorage();
    if (previous) {
      // A queued message being edited stays in the queue; the session keeps what was there before.
      const { text: oldText, attachments: oldAttachments, contextRefs: oldRefs } = beforeQueueEdit.current ?? current.current;
      saveSessionExtras(previous, { attachments: oldAttachments, contextRefs: oldRefs });
      saveSessionSnapshot(storage, hostInstanceId, { sessionId: previous, text: oldText, contextRefs: oldRefs, attachmentHints: hintsOf(oldAttachments) });
    }
    shownSession.current = sessionId;
    // Leaving the landing for a session with no draft of its own (typically the one a send from the
    // landing just created): what is in the composer stays, so nothing typed meanwhile is lost.
    if (previous === null && sessionId && !sessionSnapshotOf(storage, hostInstanceId, sessionId) && peekSessionExtras(sessionId) === undefined) {
      current.current = { ...current.current, sessionId };
      return;
    }
    const extras = sessionId ? takeSessionExtras(sessionId) : { attachments: [], contextRefs: [] };
    const shownText = sessionId ? (sessionSnapshotOf(storage, hostInstanceId, sessionId)?.text ?? '') : '';
    // Saves still running for the old session must find their entries in its saved copy from now on.
    current.current = { sessionId, text: shownText, ...extras };
    setText(shownText);
    setAttachments(extras.attachments);
    setContextRefs(extras.contextRefs);
    setMenu(null);
    setQueueEdit(null);
    setHistory(null);
  }, [sessionId, hostInstanceId]);

  // A queued message that started (or went away) while being edited ends the edit; the text stays.
  const editedTurnGone = queueEdit !== null && !queued.some((turn) => turn.queuedTurnId === queueEdit.queuedTurnId);
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- follows the host's queue
    if (editedTurnGone) setQueueEdit(null);
  }, [editedTurnGone]);

  const startQueueEdit = (turn: QueuedTurn) => {
    setQueueEdit((current) => ({ queuedTurnId: turn.queuedTurnId, saved: current?.saved ?? { text, attachments, contextRefs } }));
    setText(turn.input.text ?? '');
    setAttachments((turn.input.attachments ?? []).map(pendingFromAttachment));
    setContextRefs([]);
    setMenu(null);
    setHistory(null);
    textarea.current?.focus();
  };

  const endQueueEdit = () => {
    if (!queueEdit) return;
    setText(queueEdit.saved.text);
    setAttachments(queueEdit.saved.attachments);
    setContextRefs(queueEdit.saved.contextRefs);
    setQueueEdit(null);
  };

  const saveQueueEdit = async () => {
    if (!queueEdit || submitting) return;
    if (attachments.some((a) => a.status !== 'ready')) return;
    if (!text.trim() && attachments.length === 0) return;
    setSubmitting(true);
    try {
      const result = await runtime.lifecycle.editQueuedTurn(queueEdit.queuedTurnId, { text: text.trim(), attachments: attachments.map((a) => a.attachment!) });
      if (result.ok) endQueueEdit();
    } finally {
      setSubmitting(false);
    }
  };

  // The menus' skills and servers are read once per session (they can differ between sessions).
  useEffect(() => {
    if (!client || !sessionId) return;
    let live = true;
    void loadCatalogue(client).then((loaded) => live && setCatalogue(loaded));
    return () => {
      live = false;
    };
  }, [client, sessionId]);

  const slashContext = useMemo(
    () => ({
      conversation,
      hasSession: Boolean(sessionId),
      streaming,
      compactionRunning,
      compactionSupported: client?.supportsCommand('session/compact') ?? false,
      projectTrusted,
      goalEnabled: catalogue.goalEnabled,
      skills: catalogue.skills,
      extensionCommands: catalogue.extensionCommands,
      backendCommands: [],
      locale,
    }),
    [conversation, sessionId, streaming, compactionRunning, client, projectTrusted, catalogue, locale],
  );
  const menus = useMenuModule(menu !== null);
  const menuEntries = useMemo((): (SlashEntry | MentionEntry)[] => {
    if (!menu || !menus) return [];
    if (menu.kind === 'slash') return menus.matchSlash(menus.slashEntries(slashContext), menu.at.word);
    return menus.matchMentions(menus.mentionEntries(catalogue.mcpServers, menus.recentPaths(sessionPrompts), locale), menu.at.word);
  }, [menus, menu, slashContext, catalogue.mcpServers, sessionPrompts, locale]);

  /** Opens, moves or closes the menus after the text or caret changed. */
  const updateMenu = (value: string, caret: number) => {
    const slash = triggerWordAt(value, caret, '/');
    const mention = slash ? null : triggerWordAt(value, caret, '@');
    const at = slash ?? mention;
    if (!at) {
      setMenu(null);
      return;
    }
    const kind = slash ? 'slash' : 'mention';
    setMenu((open) => (open && open.kind === kind && open.at.start === at.start ? { ...open, at, index: open.at.word === at.word ? open.index : 0 } : { kind, at, index: 0 }));
  };

  /** Adds a reference to the shelf: once per identity, at most SHELF_LIMIT of them. */
  const addReference = useCallback((ref: ContextRef): AddResult => {
    const refs = current.current.contextRefs;
    const key = refKey(ref);
    const existing = refs.find((entry) => refKey(entry) === key);
    if (existing) return { outcome: 'present', item: { token: key, key, ref: existing, label: refLabel(existing) } };
    if (refs.length >= SHELF_LIMIT) return { outcome: 'cap' };
    const next = [...refs, ref];
    current.current = { ...current.current, contextRefs: next };
    setContextRefs(next);
    return { outcome: 'added', item: { token: key, key, ref, label: refLabel(ref) } };
  }, []);
  const sendRef = useRef<(text: string) => void>(() => {});
  const attachRef = useRef<(files: File[]) => void>(() => {});

  useEffect(() => {
    if (!seedRefs) return;
    const refs = [...seedRefs.refs];
    current.current = { ...current.current, contextRefs: refs };
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a request from outside replaces the references
    setContextRefs(refs);
  }, [seedRefs]);

  useEffect(
    () =>
      secondary
        ? undefined
        : registerComposerShelf({
        add: addReference,
        focus: () => textarea.current?.focus(),
        editText: (edit) => {
          const next = edit(current.current.text);
          current.current = { ...current.current, text: next };
          setText(next);
        },
        send: (text) => sendRef.current(text),
        attach: (files) => attachRef.current(files),
      }),
    [addReference, textarea, secondary],
  );

  // The caret goes where an inserted text ends as soon as that text is committed, before the
  // next keystroke is handled: placed a frame later on a busy page, it jumped back over what was
  // typed meanwhile and the next characters landed in the middle.
  const pendingCaret = useRef<number | null>(null);
  const applyPendingCaret = () => {
    const caret = pendingCaret.current;
    const el = textarea.current;
    if (caret === null || !el) return;
    pendingCaret.current = null;
    el.setSelectionRange(caret, caret);
  };
  useLayoutEffect(applyPendingCaret);
  const placeCaret = (caret: number) => {
    pendingCaret.current = caret;
    // When the text did not change there is no render to wait for.
    requestAnimationFrame(applyPendingCaret);
  };

  const applyMenuEntry = (entry: SlashEntry | MentionEntry, completeOnly: boolean) => {
    // Entries are only listed once the menus' module is in.
    if (!menu || !menus) return;
    const { applyMention, applySlash } = menus;
    setMenu(null);
    if (menu.kind === 'mention') {
      const applied = applyMention(text, menu.at, entry as MentionEntry, projectPath);
      setText(applied.text);
      const ref = applied.contextRef;
      if (ref && addReference(ref).outcome === 'cap') notify?.(tc('notice.cap'));
      placeCaret(applied.caret);
      return;
    }
    const slash = entry as SlashEntry;
    if (slash.unavailable && !completeOnly) {
      notify?.(slash.unavailable);
      return;
    }
    const applied = applySlash(text, menu.at, slash, completeOnly);
    if (applied.mode) {
      setAgentMode(applied.mode);
      setText(applied.text);
      return;
    }
    setText(applied.text);
    placeCaret(applied.caret);
    if (applied.submit) void submit('primary', applied.text);
  };

  // The draft of the visible session is kept as the user types, so a reload does not lose it.
  useEffect(() => {
    if (!sessionId) return;
    const timer = setTimeout(
      () => saveSessionSnapshot(pageStorage(), hostInstanceId, { sessionId, text, contextRefs, attachmentHints: hintsOf(attachments) }),
      400,
    );
    return () => clearTimeout(timer);
  }, [sessionId, text, contextRefs, attachments, hostInstanceId]);

  useEffect(() => {
    const handler: RestoreHandler = (target, draft) => {
      if (target !== current.current.sessionId) return false;
      const merged = mergeRestored(current.current, restoredContent(draft));
      current.current = { ...current.current, ...merged };
      setText(merged.text);
      setAttachments(merged.attachments);
      setContextRefs(merged.contextRefs);
      return true;
    };
    restoreHandlers.add(handler);
    return () => {
      restoreHandlers.delete(handler);
    };
  }, []);


  /** Changes one attachment wherever it is now: the visible composer or a session's saved copy. */
  const patchAttachment = useCallback((localId: string, patch: Partial<PendingAttachment>) => {
    if (current.current.attachments.some((a) => a.localId === localId)) {
      current.current = { ...current.current, attachments: current.current.attachments.map((a) => (a.localId === localId ? { ...a, ...patch } : a)) };
    } else {
      patchSavedAttachment(localId, patch);
    }
    setAttachments((list) => list.map((a) => (a.localId === localId ? { ...a, ...patch } : a)));
  }, []);

  /** Saves one attachment to the host; resolves to the entry as it ends up. */
  const upload = useCallback(
    async (pending: PendingAttachment): Promise<PendingAttachment> => {
      const file = pending.file;
      // On the landing there is no session to save into yet: the first attachment creates it.
      const target = current.current.sessionId ?? (client && file ? await runtime.lifecycle.ensureSession(applySelection(selection, conversation, { text: '' })) : null);
      if (!client || !target || !file) {
        const failed = { ...pending, status: 'error' as const, error: t('hostFailed') };
        patchAttachment(pending.localId, failed);
        return failed;
      }
      patchAttachment(pending.localId, { status: 'saving', error: undefined });
      const controller = new AbortController();
      savesInFlight.current.set(pending.localId, controller);
      // The upload code comes with the first attachment, not with the page.
      let media: typeof mediaVocabulary | null = null;
      try {
        media = await import('../../host/vocabulary/media');
        const bytes = new Uint8Array(await file.arrayBuffer());
        const asset = await media.uploadMedia(client, { sessionId: target, mimeType: pending.mimeType, source: 'composer', bytes, name: pending.name }, controller.signal);
        const record = (typeof asset === 'object' && asset !== null ? asset : {}) as Record<string, unknown>;
        const attachment: Attachment = { kind: 'media', mimeType: pending.mimeType, name: pending.name, byteSize: pending.byteSize, ...record, id: String(record.id ?? record.assetId ?? pending.localId) };
        const ready = { ...pending, status: 'ready' as const, error: undefined, attachment };
        patchAttachment(pending.localId, ready);
        return ready;
      } catch (error) {
        const message = media && error instanceof media.MediaUploadError && error.kind !== 'rejected' ? error.message : t('hostFailed');
        const failed = { ...pending, status: 'error' as const, error: message };
        patchAttachment(pending.localId, failed);
        return failed;
      } finally {
        if (savesInFlight.current.get(pending.localId) === controller) savesInFlight.current.delete(pending.localId);
      }
    },
    [client, t, patchAttachment, runtime, selection, conversation],
  );

  /** Shrinks an image before it is saved; other files go as they are. */
  const prepareAndUpload = async (pending: PendingAttachment, picked: File) => {
    let ready = pending;
    if (pending.mimeType.startsWith('image/')) {
      // The image code comes with the first image, not with the page.
      const { prepareImage } = await import('./imagePreparation');
      const prepared = await prepareImage(picked);
      // Removed while it was being prepared: nothing goes to the host.
      if (!current.current.attachments.some((a) => a.localId === pending.localId) && !hasSavedAttachment(pending.localId)) return;
      ready = { ...pending, file: prepared.blob, name: prepared.name, mimeType: prepared.mimeType, byteSize: prepared.blob.size };
      if (ready.byteSize > IMAGE_LIMIT_BYTES) {
        patchAttachment(pending.localId, { ...ready, status: 'error', error: t('tooLarge') });
        return;
      }
      patchAttachment(pending.localId, ready);
    }
    await upload(ready);
  };

  const addFiles = (files: Iterable<File>) => {
    for (const file of files) {
      const mimeType = file.type || 'application/octet-stream';
      if (!ACCEPTED.test(mimeType)) {
        notify?.(t('unsupportedType', { type: mimeType }));
        continue;
      }
      const pending: PendingAttachment = { localId: newLocalId(), name: file.name, mimeType, byteSize: file.size, status: 'queued', file };
      current.current = { ...current.current, attachments: [...current.current.attachments, pending] };
      setAttachments((list) => [...list, pending]);
      void prepareAndUpload(pending, file);
    }
  };

  /** Retries the failed saves that can be retried; resolves to the attachments as they end up. */
  const retryFailed = async (list: PendingAttachment[]): Promise<PendingAttachment[]> =>
    Promise.all(list.map((a) => (a.status === 'error' && isRetryable(a) ? upload({ ...a, autoRetried: true }) : Promise.resolve(a))));

  const isRetryable = (a: PendingAttachment) => Boolean(a.file) && a.error !== t('tooLarge');

  /** Slash commands that act in the page instead of being sent; true when the text was handled. */
  const runSlashCommand = async (body: string): Promise<{ handled: boolean; text?: string; skillId?: string; mode?: 'agent' | 'goal' }> => {
    const action = (menuModuleNow() ?? (await loadMenuModule())).interpretSlash(body, { conversation, skills: catalogue.skills });
    switch (action.kind) {
      case 'compact': {
        setText('');
        const result = await runtime.lifecycle.compact(action.instructions);
        if (!result.ok && result.error) notify?.(result.error);
        return { handled: true };
      }
      case 'scheme':
        setScheme(action.scheme);
        setText('');
        return { handled: true };
      case 'open':
        setText('');
        onOpenSurface?.(action.surface);
        return { handled: true };
      case 'mode':
        setAgentMode(action.mode);
        if (!action.text) {
          setText('');
          return { handled: true };
        }
        return { handled: false, text: action.text, mode: action.mode };
      case 'skill-disabled':
        notify?.(action.message);
        return { handled: true };
      case 'skill':
        return { handled: false, text: action.text, skillId: action.skillId };
      default:
        return { handled: false };
    }
  };

  /** Settles the composer's attachments for a send: retries, the user's answers, the vision warning. Null stops the send. */
  const settleAttachments = async (body: string, refs: ContextRef[]): Promise<{ attachments: PendingAttachment[]; command: boolean } | null> => {
    let list = current.current.attachments;
    const slash = body.startsWith('/') ? (menuModuleNow() ?? (await loadMenuModule())).interpretSlash(body, { conversation, skills: catalogue.skills }) : null;
    const isCommand = slash !== null && (slash.kind === 'compact' || slash.kind === 'scheme' || slash.kind === 'open' || slash.kind === 'skill-disabled' || (slash.kind === 'mode' && !slash.text));
    let afterRetry = false;
    let visionConfirmed = false;
    for (;;) {
      const step = decideSubmit({
        hasText: body !== '',
        hasContextRefs: refs.length > 0,
        attachments: list.map((a) => ({ status: a.status, mimeType: a.mimeType, retryable: isRetryable(a), autoRetried: a.autoRetried === true })),
        isCommand,
        afterRetry,
        vision,
        visionConfirmed,
      });
      switch (step.kind) {
        case 'nothing':
        case 'wait':
          return null;
        case 'command':
          return { attachments: [], command: true };
        case 'send':
          return { attachments: list, command: false };
        case 'still-failing': {
          const notice = stillFailingText(step.failed);
          notify?.(t(notice.key, notice.params));
          return null;
        }
        case 'retry-then-send':
          list = await retryFailed(list);
          afterRetry = true;
          break;
        case 'ask-failed': {
          const choice = await askDialog({ kind: 'failed-attachments', retryable: step.retryable });
          if (choice === 'retry-send') {
            list = await retryFailed(list);
            afterRetry = true;
          } else if (choice === 'send-without') {
            const dropped = new Set(list.filter((a) => a.status === 'error').map((a) => a.localId));
            list = list.filter((a) => !dropped.has(a.localId));
            current.current = { ...current.current, attachments: current.current.attachments.filter((a) => !dropped.has(a.localId)) };
            setAttachments((all) => all.filter((a) => !dropped.has(a.localId)));
          } else {
            return null;
          }
          break;
        }
        case 'confirm-vision':
          if ((await askDialog({ kind: 'vision' })) !== 'send-anyway') return null;
          visionConfirmed = true;
          break;
      }
    }
  };

  const submit = async (mode: 'primary' | 'steer', override?: string) => {
    // A ref, not the state: a second Enter may come before the state of the first has rendered.
    if (submittingNow.current) return;
    if (queueEdit) {
      await saveQueueEdit();
      return;
    }
    let body = (override ?? text).trim();
    if (mode === 'primary' && paused) {
      setText('');
      await runtime.lifecycle.resume(body || undefined);
      return;
    }
    const submitSession = current.current.sessionId;
    const keptRefs = contextRefs;
    submittingNow.current = true;
    setSubmitting(true);
    try {
      let kept: PendingAttachment[];
      if (mode === 'steer') {
        kept = current.current.attachments;
      } else {
        const settled = await settleAttachments(body, keptRefs);
        if (!settled) return;
        kept = settled.attachments;
      }
      // The session may have changed while a dialog was open: what was typed stays where it was.
      if (current.current.sessionId !== submitSession) return;
      const typed = body;
      let skillId: string | undefined;
      let sendMode = agentMode;
      if (body.startsWith('/') && kept.length === 0) {
        const slash = await runSlashCommand(body);
        if (slash.handled) return;
        if (slash.text !== undefined) body = slash.text;
        skillId = slash.skillId;
        if (slash.mode) sendMode = slash.mode;
      }
      if (mode === 'steer') {
        if (kept.length > 0) {
          notify?.(t('steerAttachments'));
          return;
        }
        if (!streaming) {
          notify?.(t('steerNoRun'));
          return;
        }
      }
      const extra: Record<string, unknown> = {};
      if (!conversation && scheme !== 'off') extra.orchestrationSchemeId = scheme;
      // The host sizes and colours the reply's inline artifacts for the transcripts on screen.
      Object.assign(extra, artifactHostFields(inlineArtifacts));
      // A remote host takes only references it can check; the others travel as text.
      const prompt = promptWithRefs(body, keptRefs, client?.getTransport() === 'remote');
      const draft: TurnDraft = applySelection(selection, conversation, {
        text: prompt.text,
        attachments: kept.map((a) => a.attachment!),
        contextRefs: prompt.contextRefs.map((ref) => ({ ...ref })),
        agentMode: conversation ? (sendMode === 'goal' ? 'goal' : undefined) : sendMode,
        ...(skillId && !conversation ? { skill: { id: skillId } } : {}),
        ...(Object.keys(extra).length ? { extra } : {}),
      });
      const sent = new Set(kept.map((a) => a.localId));
      const left = current.current.attachments.filter((a) => !sent.has(a.localId));
      current.current = { ...current.current, text: '', attachments: left, contextRefs: [] };
      setText('');
      setAttachments(left);
      setContextRefs([]);
      setMenu(null);
      setHistory(null);
      rememberPrompt(pageStorage(), typed);
      const release = rememberInFlight(kept);
      try {
        const steering = mode === 'steer' || (secondary && streaming);
        const result = steering ? await runtime.lifecycle.steer(draft) : streaming ? await runtime.lifecycle.queue(draft) : await runtime.lifecycle.send(draft);
        if (!result.ok) {
          // Whatever the refusal, the message goes back to the composer of its session.
          const back = result.restored ?? { ...draft, text: typed };
          if (!restoredDrafts.has(back)) restoreComposerDraft(submitSession, back, hostInstanceId ?? 'local');
          if (result.error) notify?.(result.error);
        }
      } finally {
        release();
      }
    } finally {
      submittingNow.current = false;
      setSubmitting(false);
    }
  };

  const openHistory = (): boolean => {
    const stored = readPromptHistory(pageStorage());
    const own = sessionPrompts.filter((m) => m.role === 'user').map((m) => m.text);
    const entries = historyMenu(stored, own);
    if (entries.length === 0) return false;
    setHistory({ entries, index: 0, saved: text });
    setText(entries[0]!);
    return true;
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const native = event.nativeEvent;
    if (native.isComposing || native.keyCode === 229 || composition.current.active) return;
    if (event.key === 'Enter' && performance.now() - composition.current.endedAt < 100) {
      // The Enter that confirmed an input-method candidate.
      event.preventDefault();
      composition.current.endedAt = 0;
      return;
    }
    if (menu) {
      const count = menuEntries.length;
      if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && count > 0) {
        event.preventDefault();
        const step = event.key === 'ArrowUp' ? -1 : 1;
        setMenu({ ...menu, index: (menu.index + step + count) % count });
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setMenu(null);
        return;
      }
      if ((event.key === 'Enter' && !event.shiftKey) || (event.key === 'Tab' && !event.shiftKey)) {
        const entry = menuEntries[menu.index];
        if (entry) {
          event.preventDefault();
          applyMenuEntry(entry, event.key === 'Tab' && menu.kind === 'slash');
          return;
        }
      }
    }
    if (history) {
      if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
        event.preventDefault();
        const index = history.index + (event.key === 'ArrowUp' ? 1 : -1);
        if (index < 0) {
          setText(history.saved);
          setHistory(null);
        } else if (index < history.entries.length) {
          setHistory({ ...history, index });
          setText(history.entries[index]!);
        }
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setText(history.saved);
        setHistory(null);
        return;
      }
      if (event.key === 'Enter') {
        event.preventDefault();
        setHistory(null);
        return;
      }
    }
    if (event.key === 'Escape' && queueEdit) {
      event.preventDefault();
      endQueueEdit();
      return;
    }
    // With Shift held too the key belongs to the pane keys (maximise the pane), not to steering.
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !event.shiftKey) {
      event.preventDefault();
      void submit(streaming && !queueEdit ? 'steer' : 'primary');
      return;
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      void submit('primary');
      return;
    }
    if (event.key === 'ArrowUp') {
      const el = event.currentTarget;
      if ((text === '' || (el.selectionStart === 0 && el.selectionEnd === 0)) && openHistory()) event.preventDefault();
      return;
    }
    if (event.key === 'Tab' && !event.shiftKey) event.preventDefault();
    if (event.key === 'Escape' && streaming) {
      event.preventDefault();
      setStopping(true);
      void runtime.lifecycle.stop();
    }
  };

  const busy = streaming || runPhase !== 'idle';
  const stopShown = stopping && busy;
  // A preset action sends its prompt at once, with the references on the shelf.
  useLayoutEffect(() => {
    sendRef.current = (preset) => void submit('primary', preset);
    attachRef.current = addFiles;
  });
  const canSend = !submitting && (text.trim() !== '' || attachments.length > 0 || contextRefs.length > 0 || paused);
  return (
    <div className="tavro-composer-dock">
      <SubmitDialogHost />
      <AdmissionNotice runtime={runtime} />
      {agentMode === 'goal' && <GoalDockContainer goalMode onStop={() => void runtime.lifecycle.stop()} onExit={() => setAgentMode('agent')} />}
      {queued.length > 0 && (
        <div className="tavro-queue-dock" data-testid="queue-dock">
          <div className="tavro-queue-head">
            <strong>{t('upNext')}</strong> <span>{t('waiting', { n: queued.length })}</span>
            <span className="tavro-queue-hint">{t('queueHint')}</span>
          </div>
          {queued.map((turn) => {
            const count = turn.input.attachments?.length ?? 0;
            return (
              <div key={turn.queuedTurnId} className="tavro-queue-item" data-testid="queue-item" data-queued-turn-id={turn.queuedTurnId}>
                <span className="tavro-queue-text">{turn.input.text || t('attachmentsOnly')}</span>
                {count > 0 && <span>{t('attachmentCount', { n: count, s: count === 1 ? '' : 's' })}</span>}
                <button type="button" data-testid="queue-item-edit" title={t('editQueued')} aria-label={t('editQueued')} onClick={() => startQueueEdit(turn)}>
                  ✎
                </button>
                <button type="button" title={t('steerQueued')} aria-label={t('steerQueued')} onClick={() => void runtime.lifecycle.sendQueuedTurnNow(turn.queuedTurnId)}>
                  ↳
                </button>
                <button type="button" title={t('removeQueued')} aria-label={t('removeQueued')} onClick={() => void runtime.lifecycle.cancelQueuedTurn(turn.queuedTurnId)}>
                  ×
                </button>
              </div>
            );
          })}
        </div>
      )}
      <div
        className="tavro-composer"
        data-testid="composer"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          const drop = composerDrop((type) => event.dataTransfer.getData(type), projectPath);
          if (drop?.kind === 'ref') {
            if (addReference(drop.ref).outcome === 'cap') notify?.(tc('notice.cap'));
          } else if (drop?.kind === 'text') {
            const next = appendLine(current.current.text, drop.text);
            current.current = { ...current.current, text: next };
            setText(next);
          } else addFiles(event.dataTransfer.files);
        }}
        title={t('drop')}
      >
        {attachments.length > 0 && (
          <div className="tavro-attachment-shelf" data-testid="attachment-shelf">
            {attachments.map((a) => (
              <span
                key={a.localId}
                className="tavro-attachment-chip"
                data-testid="attachment-chip"
                data-status={a.status}
                data-mime-type={a.mimeType}
                data-byte-size={a.byteSize}
                tabIndex={0}
              >
                {a.file && a.mimeType.startsWith('image/') && <AttachmentThumb blob={a.file} name={a.name} />}
                {a.name}
                {(a.status === 'saving' || a.status === 'queued') && <em>{a.mimeType === 'image/gif' ? t('preparingFirstFrame') : t('preparing')}</em>}
                {a.status === 'error' && (
                  <>
                    <em data-testid="attachment-error" title={a.error}>
                      {t('saveFailed')}
                    </em>
                    {a.error && <span className="tavro-attachment-hint">{a.error}</span>}
                    {isRetryable(a) && (
                      <button type="button" data-testid="attachment-retry" onClick={() => void upload({ ...a, autoRetried: false })}>
                        {t('retry')}
                      </button>
                    )}
                  </>
                )}
                <button
                  type="button"
                  data-testid="attachment-remove"
                  onClick={() => {
                    savesInFlight.current.get(a.localId)?.abort();
                    setAttachments((list) => list.filter((x) => x.localId !== a.localId));
                  }}
                >
                  {t('remove')}
                </button>
              </span>
            ))}
          </div>
        )}
        {contextRefs.length > 0 && (
          <div className="tavro-context-shelf" data-testid="context-ref-shelf">
            {contextRefs.map((ref, index) => {
              const shown = (r: ContextRef) => shownRefLabel(r, locale);
              const chip = chipText(ref, shown);
              const label = shown(ref);
              return (
                <span
                  key={refKey(ref)}
                  className={`tavro-context-chip composer-v2-context-chip${ref.kind === 'error' ? ' is-error' : ''}`}
                  data-testid="context-ref-chip"
                  data-kind={ref.kind}
                  data-context-kind={ref.kind}
                  title={chipTooltip(ref, shown)}
                  tabIndex={-1}
                  onKeyDown={(event) => {
                    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
                    const chips = event.currentTarget.parentElement?.querySelectorAll<HTMLElement>('.composer-v2-context-chip button');
                    chips?.[Math.max(0, Math.min(contextRefs.length - 1, index + (event.key === 'ArrowRight' ? 1 : -1)))]?.focus();
                  }}
                >
                  <span className="tavro-chip-main">{chip.main}</span>
                  <span className="tavro-chip-kind">· {tc(`chip.kind.${chip.kind}`, { n: chip.lines ?? 0 })}</span>
                  <button type="button" aria-label={tc('chip.remove', { label })} onClick={() => setContextRefs((refs) => refs.filter((r) => refKey(r) !== refKey(ref)))}>
                    ×
                  </button>
                </span>
              );
            })}
          </div>
        )}
        {menu && menus && (
          <ComposerMenu
            menus={menus}
            kind={menu.kind}
            entries={menuEntries}
            index={menu.index}
            emptyText={t('mention.empty')}
            onHover={(index) => setMenu({ ...menu, index })}
            onPick={(entry) => applyMenuEntry(entry, false)}
          />
        )}
        <textarea
          ref={textarea}
          className="tavro-composer-input"
          data-testid="composer-input"
          rows={2}
          value={text}
          placeholder={queueEdit ? t('placeholder.editQueued') : conversation ? t('placeholder.conversation') : agentMode === 'goal' ? t('placeholder.goal') : t('placeholder.agent')}
          onChange={(event) => {
            setText(event.currentTarget.value);
            updateMenu(event.currentTarget.value, event.currentTarget.selectionStart ?? event.currentTarget.value.length);
            if (history) setHistory(null);
          }}
          onSelect={(event) => {
            const el = event.currentTarget;
            if (menu && el.selectionStart !== menu.at.end) updateMenu(el.value, el.selectionStart ?? el.value.length);
          }}
          onBlur={() => setMenu(null)}
          onKeyDown={onKeyDown}
          onCompositionStart={() => {
            composition.current.active = true;
          }}
          onCompositionEnd={() => {
            composition.current = { active: false, endedAt: performance.now() };
          }}
          onPaste={(event) => {
            if (event.clipboardData.files.length > 0) {
              event.preventDefault();
              addFiles(event.clipboardData.files);
            }
          }}
        />
        <div className="tavro-composer-toolbar">
          <input ref={fileInput} type="file" multiple hidden data-testid="composer-file-input" onChange={(event) => event.currentTarget.files && addFiles(event.currentTarget.files)} />
          <ComposerToolbar
            t={t}
            client={client}
            sessionId={sessionId}
            conversation={conversation}
            selection={selection}
            agentMode={agentMode}
            goalEnabled={catalogue.goalEnabled}
            skills={catalogue.skills}
            mcpServers={catalogue.mcpServers}
            onAgentMode={setAgentMode}
            onAttach={(kind) => {
              const input = fileInput.current;
              if (!input) return;
              input.accept = kind === 'image' ? 'image/png,image/jpeg,image/gif,image/webp' : '';
              input.click();
            }}
            onSkill={(skill) => {
              setText((existing) => `/${skillSlashName(skill)} ${existing.replace(/^\/\S*\s*/, '')}`);
              textarea.current?.focus();
            }}
            onTranscript={(spoken) => {
              const el = textarea.current;
              const inserted = insertTranscript(text, el?.selectionStart ?? text.length, el?.selectionEnd ?? text.length, spoken);
              setText(inserted.text);
              el?.focus();
              placeCaret(inserted.caret);
            }}
            onOpenSurface={onOpenSurface}
            notify={notify}
          />
          {queueEdit && (
            <span className="tavro-composer-editing" data-testid="composer-editing-badge">
              {t('editing')}
            </span>
          )}
          {agentMode === 'goal' && <GoalChip onExit={() => setAgentMode('agent')} />}
          {scheme !== 'off' && !conversation && (
            <button type="button" className="tavro-composer-scheme" data-testid="composer-scheme" onClick={() => setScheme('off')}>
              {`/scheme ${scheme}`} ×
            </button>
          )}
          {/* One line that gives way to the run's buttons; the whole text is its tooltip. */}
          <span className="tavro-composer-hint" title={queueEdit ? t('editHint') : t('hint')}>
            {queueEdit ? t('editHint') : t('hint')}
          </span>
          {paused && (
            <>
              <button type="button" data-testid="composer-continue" onClick={() => void runtime.lifecycle.resume()}>
                {t('continueRun')}
              </button>
              <button type="button" data-testid="composer-discard-pause" onClick={() => void runtime.lifecycle.stop()}>
                {t('discardPause')}
              </button>
            </>
          )}
          {busy && !paused && (
            <>
              <button type="button" data-testid="composer-pause" disabled={runPhase === 'pausing'} onClick={() => void runtime.lifecycle.pause()}>
                {runPhase === 'pausing' ? t('pausing') : t('pause')}
              </button>
              <button
                type="button"
                data-testid="composer-stop"
                disabled={stopShown || runPhase === 'aborting'}
                onClick={() => {
                  setStopping(true);
                  void runtime.lifecycle.stop();
                }}
              >
                {stopShown || runPhase === 'aborting' ? t('stopping') : t('stop')}
              </button>
              {!secondary && (
                <button type="button" data-testid="composer-steer" title={t('steerTitle')} disabled={!text.trim()} onClick={() => void submit('steer')}>
                  {t('steer')}
                </button>
              )}
            </>
          )}
          {/* A secondary pane's send steers a running turn instead of queueing behind it: the button says so. */}
          <button
            type="button"
            className="tavro-composer-send"
            data-testid="composer-send"
            disabled={!canSend}
            title={streaming ? t(secondary ? 'steerTitle' : 'queueTitle') : undefined}
            onClick={() => void submit('primary')}
          >
            {streaming ? t(secondary ? 'steer' : 'queue') : t('send')}
          </button>
        </div>
        <ComposerStatusRow t={t} client={client} sessionId={sessionId} selection={selection} notify={notify} />
      </div>
    </div>
  );
}

/** The slash or mention menu above the text area; a mouse-down must not take focus from the text. */
function ComposerMenu(props: {
  menus: MenuModule;
  kind: 'slash' | 'mention';
  entries: (SlashEntry | MentionEntry)[];
  index: number;
  emptyText: string;
  onHover(index: number): void;
  onPick(entry: SlashEntry | MentionEntry): void;
}) {
  const locale = useSurfaceLocale();
  if (props.kind === 'slash' && props.entries.length === 0) return null;
  const groupOf = (entry: SlashEntry | MentionEntry) => props.menus.menuGroupLabel(entry, locale);
  return (
    <div className="tavro-composer-menu" data-testid={props.kind === 'slash' ? 'slash-menu' : 'mention-menu'} role="listbox" onMouseDown={(event) => event.preventDefault()}>
      {props.entries.length === 0 && <div className="tavro-composer-menu-empty">{props.emptyText}</div>}
      {props.entries.map((entry, index) => {
        const group = groupOf(entry);
        const heading = index === 0 || groupOf(props.entries[index - 1]!) !== group ? group : null;
        const unavailable = 'unavailable' in entry ? entry.unavailable : undefined;
        const label = 'group' in entry ? `/${entry.name}` : entry.name;
        return (
          <div key={`${group}:${entry.name}`}>
            {heading && <div className="tavro-composer-menu-group">{heading}</div>}
            <div
              role="option"
              aria-selected={index === props.index}
              aria-disabled={unavailable ? true : undefined}
              className={`tavro-composer-menu-item${index === props.index ? ' is-active' : ''}`}
              data-testid="composer-menu-item"
              data-name={entry.name}
              onMouseEnter={() => props.onHover(index)}
              onClick={() => props.onPick(entry)}
            >
              <span className="tavro-composer-menu-name">{label}</span>
              <span className="tavro-composer-menu-description">{unavailable ?? entry.description}</span>
            </div>
          </div>
        );
      })}
    </div>
  );
}
