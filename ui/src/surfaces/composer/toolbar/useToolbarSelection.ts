import { useCallback, useEffect, useMemo, useState } from 'react';
import type { HostClient } from '../../../host/client';
import { failureText } from '../../../host/failureText';
import type { TurnDraft } from '../../../state/promptInput';
import type { StateRuntime } from '../../../state/runtime';
import { useAppSelector } from '../../../state/store';
import { useSurfaceLocale } from '../../text';
import {
  DEFAULT_RUN_PRESET,
  effectiveThinkingLevel,
  findModel,
  modelKey,
  modelRefOf,
  permissionsWithPreset,
  presetFromPermissions,
  readConfiguredModels,
  type ConfiguredModels,
  type ModelOption,
  type RunPreset,
} from './toolbarLogic';

export interface ToolbarSelection {
  models: ConfiguredModels;
  modelsError: string | null;
  /** Whether the host's model list has been read at all (until then no model is not "none"). */
  modelsKnown: boolean;
  /** The selected model; undefined while none is configured. */
  model: ModelOption | undefined;
  selectedKey: string | null;
  /** The wanted level; sent only when the selected model accepts it. */
  thinkingLevel: string | null;
  preset: RunPreset;
  defaultPreset: RunPreset;
  /** The host's configuration (speech, permissions), or null before it is read. */
  config: Record<string, unknown> | null;
  setModel(key: string): void;
  setThinkingLevel(level: string | null): void;
  setPreset(preset: RunPreset): void;
  /** Saves the current run mode as the default; resolves to an error text or null. */
  saveDefaultPreset(): Promise<string | null>;
}

interface SessionPick {
  key: string;
  level: string | null;
}

const EMPTY_MODELS: ConfiguredModels = { groups: [], defaultKey: null };

/**
 * The composer's model, effort and run mode. A model picked for a session is remembered by the
 * host (`session/set-composer-profile`) so it comes back with the session; the run mode follows
 * the host's default until the user picks another for this page.
 */
export function useToolbarSelection(runtime: StateRuntime, client: HostClient | null, sessionId: string | null, notify?: (text: string) => void): ToolbarSelection {
  const locale = useSurfaceLocale();
  const [picks, setPicks] = useState<Record<string, SessionPick>>({});
  const [chosenPreset, setChosenPreset] = useState<RunPreset | null>(null);
  const sessionModel = useAppSelector((s) => (sessionId ? s.sessionEntitiesById[sessionId]?.model : undefined));
  const sessionLevel = useAppSelector((s) => (sessionId ? s.sessionEntitiesById[sessionId]?.thinkingLevel : undefined));
  // The host's models and configuration live in the store, re-read whenever the host says they changed.
  const modelsReading = useAppSelector((s) => s.configuredModels, Object.is, runtime.store);
  const hostConfig = useAppSelector((s) => s.hostConfig, Object.is, runtime.store);
  const known = modelsReading !== null;

  useEffect(() => {
    if (client && !known) void runtime.refresh.rereadSettings();
  }, [client, known, runtime]);

  const configured = useMemo(() => (modelsReading?.data ? readConfiguredModels(modelsReading.data) : EMPTY_MODELS), [modelsReading]);
  const pick = sessionId ? picks[sessionId] : undefined;
  const sessionKey = sessionModel ? modelKey(sessionModel.providerId, sessionModel.modelId) : null;
  const selectedKey = pick?.key ?? (sessionKey && findModel(configured.groups, sessionKey) ? sessionKey : null) ?? configured.defaultKey;
  const model = findModel(configured.groups, selectedKey);
  const thinkingLevel = pick ? pick.level : (sessionLevel ?? null);
  const defaultPreset = presetFromPermissions(hostConfig?.permissions ?? { preset: DEFAULT_RUN_PRESET });
  const preset = chosenPreset ?? defaultPreset;

  const remember = useCallback(
    (key: string, level: string | null) => {
      if (!sessionId) return;
      setPicks((all) => ({ ...all, [sessionId]: { key, level } }));
      const option = findModel(configured.groups, key);
      if (!client || !option) return;
      const ref = modelRefOf(option);
      const sentLevel = effectiveThinkingLevel(option, level);
      void client
        .request({ type: 'session/set-composer-profile', sessionId, model: ref, thinkingLevel: sentLevel ?? '' })
        .then((response) => {
          if (!response.success) {
            notify?.(failureText(response, locale) ?? response.error ?? '');
            return;
          }
          runtime.store.dispatch({ type: 'session/update', session: { id: sessionId, model: ref, ...(sentLevel ? { thinkingLevel: sentLevel } : {}) } });
        });
    },
    [sessionId, configured.groups, client, notify, locale, runtime],
  );

  return useMemo(
    () => ({
      models: configured,
      modelsError: modelsReading?.error ?? null,
      modelsKnown: known,
      model,
      selectedKey,
      thinkingLevel,
      preset,
      defaultPreset,
      config: hostConfig,
      setModel: (key: string) => {
        const option = findModel(configured.groups, key);
        // An effort the new model does not take is dropped rather than carried over.
        remember(key, option && thinkingLevel && option.thinkingLevels.includes(thinkingLevel) ? thinkingLevel : null);
      },
      setThinkingLevel: (level: string | null) => {
        if (selectedKey) remember(selectedKey, level);
      },
      setPreset: setChosenPreset,
      saveDefaultPreset: async () => {
        if (!client) return null;
        // The settings vocabulary comes with the first save, not with the first screen.
        const { saveSettings } = await import('../../../host/vocabulary/settings');
        const result = await saveSettings(client, { permissions: permissionsWithPreset(hostConfig?.permissions, preset) });
        if (result.status === 'failed') return result.error;
        await runtime.refresh.rereadSettings();
        setChosenPreset(null);
        return null;
      },
    }),
    [configured, modelsReading, known, client, model, selectedKey, thinkingLevel, preset, defaultPreset, hostConfig, remember, runtime],
  );
}

/** The prompt fields the toolbar contributes to a send. */
export function selectionDraft(selection: ToolbarSelection, conversation: boolean): SelectionFields {
  const out: SelectionFields = { extra: {} };
  if (selection.model) out.model = modelRefOf(selection.model);
  const level = effectiveThinkingLevel(selection.model, selection.thinkingLevel);
  if (level) out.thinkingLevel = level;
  if (!conversation) out.extra.permissionPreset = selection.preset;
  return out;
}

export type SelectionFields = Pick<TurnDraft, 'model' | 'thinkingLevel'> & { extra: Record<string, unknown> };

/** A draft with the toolbar's model, effort and run mode added to what the composer built. */
export function applySelection(selection: ToolbarSelection, conversation: boolean, draft: TurnDraft): TurnDraft {
  const fields = selectionDraft(selection, conversation);
  const extra = { ...fields.extra, ...draft.extra };
  return {
    ...draft,
    ...(fields.model ? { model: fields.model } : {}),
    ...(fields.thinkingLevel ? { thinkingLevel: fields.thinkingLevel } : {}),
    ...(Object.keys(extra).length ? { extra } : {}),
  };
}
