// The panel's connection to the host's browser: the mirror lease (start on open, again after the
// host comes back, stop on close), the pushes folded into the session state, the frame pipeline,
// and the commands the panel sends with their failures turned into notices.
import { useCallback, useEffect, useReducer, useRef, useState, type RefObject } from 'react';
import type { HostClient } from '../../host/client';
import type { HostCommand, HostPush, HostResponse } from '../../host/protocol';
import { FramePipeline, pageFrameDeps, type ShownFrame } from './framePipeline';
import type { FrameError } from './frameRules';
import { postNotice, type PanelNotice } from './panelNotice';
import {
  applyConsolePush,
  applyControllerPush,
  applyNetworkPush,
  applyStatePush,
  INITIAL_SESSION,
  nextAddressInput,
  pickedBox,
  type BrowserSessionState,
} from './sessionState';

export interface MirrorView {
  session: BrowserSessionState;
  frame: ShownFrame | null;
  frameError: FrameError | null;
  urlInput: string;
  /** The user typed in the address field since the last submit. */
  urlTyped: boolean;
  notice: PanelNotice | null;
  /** The last element picked, for the panel's own line about it. */
  picked: { selector: string; text: string; url: string } | null;
}

type Action =
  | { type: 'push'; push: HostPush }
  | { type: 'frame'; frame: ShownFrame }
  | { type: 'frameError'; error: FrameError }
  | { type: 'urlInput'; value: string; typed: boolean }
  | { type: 'notice'; message: string | null }
  | { type: 'mirrorError'; message: string }
  | { type: 'session'; patch: Partial<BrowserSessionState> }
  | { type: 'pickPending'; pending: boolean; failed?: boolean };

const INITIAL: MirrorView = { session: INITIAL_SESSION, frame: null, frameError: null, urlInput: '', urlTyped: false, notice: null, picked: null };

function reduce(view: MirrorView, action: Action): MirrorView {
  switch (action.type) {
    case 'push': {
      const push = action.push as Record<string, unknown>;
      switch (action.push.type) {
        case 'browser/state': {
          const { state, newPage } = applyStatePush(view.session, push);
          const urlInput = nextAddressInput(view.urlInput, view.urlTyped, view.session.committedUrl, state.committedUrl);
          const urlTyped = urlInput === view.urlInput ? view.urlTyped : false;
          return { ...view, session: state, urlInput, urlTyped, ...(newPage ? { frame: null, frameError: null, picked: null } : {}) };
        }
        case 'browser/console':
          return { ...view, session: applyConsolePush(view.session, push) };
        case 'browser/network':
          return { ...view, session: applyNetworkPush(view.session, push) };
        case 'browser/controller':
          return { ...view, session: applyControllerPush(view.session, push) };
        case 'browser/picked': {
          const result = (push.result ?? {}) as Record<string, unknown>;
          const selector = typeof result.selector === 'string' ? result.selector : typeof result.tagName === 'string' ? result.tagName : '';
          return {
            ...view,
            session: { ...view.session, highlight: pickedBox(push), pickPending: false, pickError: false },
            picked: { selector, text: typeof result.text === 'string' ? result.text : '', url: typeof result.url === 'string' ? result.url : view.session.committedUrl },
          };
        }
        default:
          return view;
      }
    }
    case 'frame':
      return { ...view, frame: action.frame, frameError: null };
    case 'frameError':
      return { ...view, frameError: action.error };
    case 'urlInput':
      return { ...view, urlInput: action.value, urlTyped: action.typed };
    case 'notice':
      return { ...view, notice: action.message === null ? null : postNotice(view.notice, action.message) };
    case 'mirrorError':
      return { ...view, session: { ...view.session, mirrorError: action.message } };
    case 'session':
      return { ...view, session: { ...view.session, ...action.patch } };
    case 'pickPending':
      return { ...view, session: { ...view.session, pickPending: action.pending, pickError: action.failed === true } };
  }
}

const BROWSER_PUSHES = new Set(['browser/state', 'browser/frame', 'browser/picked', 'browser/console', 'browser/network', 'browser/controller']);

export interface MirrorControls {
  view: MirrorView;
  leaseId: string;
  dispatch(action: Action): void;
  /** Sends a command; a failure posts a notice (the host's error, else `fallback`) and resolves null. */
  send(command: HostCommand, fallback: string): Promise<HostResponse | null>;
  /** Binary frame records of a remote connection feed the same pipeline. */
  pipeline: RefObject<FramePipeline | null>;
}

export function useBrowserMirror(client: HostClient | null, hostReady: boolean, texts: { startFailed: string; stopFailed: string }): MirrorControls {
  const [view, dispatch] = useReducer(reduce, INITIAL);
  const [leaseId] = useState(() => crypto.randomUUID());
  const pipeline = useRef<FramePipeline | null>(null);
  const textsRef = useRef(texts);
  useEffect(() => {
    textsRef.current = texts;
  });

  // Pushes and frames: one pipeline per client, dropped with it.
  useEffect(() => {
    if (!client) return;
    const frames = new FramePipeline({
      ...pageFrameDeps(),
      onShow: (frame) => dispatch({ type: 'frame', frame }),
      onError: (error) => dispatch({ type: 'frameError', error }),
    });
    pipeline.current = frames;
    // The generation and page as pushes report them, to tell a new page the moment it arrives.
    let known = INITIAL_SESSION;
    const unsubscribe = client.subscribe((push) => {
      if (!BROWSER_PUSHES.has(push.type)) return;
      if (push.type === 'browser/frame') {
        frames.push(push as Record<string, unknown>);
        return;
      }
      if (push.type === 'browser/state') {
        const update = applyStatePush(known, push as Record<string, unknown>);
        known = update.state;
        if (update.newPage) frames.reset();
      }
      dispatch({ type: 'push', push });
    });
    // On a remote connection the bytes of binary frames arrive as records of their own.
    const stopRecords = client.subscribeBinary((bytes) => frames.record(bytes));
    return () => {
      stopRecords();
      unsubscribe();
      frames.dispose();
      if (pipeline.current === frames) pipeline.current = null;
    };
  }, [client]);

  // The mirror lease: start while the panel is open and the host ready; stop when it closes.
  useEffect(() => {
    if (!client || !hostReady) return;
    void client.browserStart(leaseId).then((response) => {
      if (!response.success) dispatch({ type: 'mirrorError', message: response.error || textsRef.current.startFailed });
    });
  }, [client, hostReady, leaseId]);
  useEffect(() => {
    if (!client) return;
    return () => {
      void client.browserStop(leaseId).then((response) => {
        if (!response.success) console.warn('[tavro] browser/stop failed', response.error || textsRef.current.stopFailed);
      });
    };
  }, [client, leaseId]);

  const send = useCallback(
    async (command: HostCommand, fallback: string) => {
      if (!client) return null;
      const response = await client.request(command);
      if (response.success) return response;
      dispatch({ type: 'notice', message: response.error || fallback });
      return null;
    },
    [client],
  );

  return { view, leaseId, dispatch, send, pipeline };
}
