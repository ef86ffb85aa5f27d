// The models page: the host's model providers (add, edit, remove, key, discovery, connection
// test, default model) and the models the host offers without setup. The provider list is one
// configuration area saved through the settings queue; keys go to the host's secret store and are
// only ever shown masked.
import { useEffect, useMemo, useState } from 'react';
import type { HostClient } from '../../host/client';
import type { SettingsCardProps } from '../settings/cards';
import { ChoiceField, SettingsCardFrame, TextField } from '../settings/fields';
import { SaveFeedback } from '../settings/SaveFeedback';
import type { SaveOutcome } from '../settings/saveOutcome';
import { fill, useSurfaceLocale, useSurfaceText } from '../text';
import { modelSettingsTexts } from './modelSettings.i18n';
import {
  PROTOCOLS,
  PROVIDER_ERRORS,
  PROVIDER_PRESETS,
  checkProvider,
  filterProviders,
  readProviders,
  storedProviders,
  type ProviderEntry,
} from './providers';
import './modelSettings.css';

type Note = { tone: 'ok' | 'error'; text: string } | null;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function providerRef(p: ProviderEntry) {
  return { id: p.id, protocol: p.protocol, baseUrl: p.baseUrl };
}

/** The masked hints of the keys the host holds, by provider id. */
function useKeyHints(client: HostClient | null, ids: readonly string[]) {
  const [hints, setHints] = useState<Record<string, string | null>>({});
  const [tick, setTick] = useState(0);
  const key = ids.join('\n');
  useEffect(() => {
    if (!client || !key) return;
    let live = true;
    void Promise.all(
      key.split('\n').map(async (id) => {
        const response = await client.request({ type: 'secrets/get', providerId: id });
        const data = response.success && isRecord(response.data) ? response.data : {};
        return [id, data.hasSecret === true ? (typeof data.hint === 'string' ? data.hint : '••••') : null] as const;
      }),
    ).then((entries) => {
      if (live) setHints(Object.fromEntries(entries));
    });
    return () => {
      live = false;
    };
  }, [client, key, tick]);
  return { hints, refresh: () => setTick((n) => n + 1) };
}

export function ModelsPage({ client, host }: SettingsCardProps) {
  const t = useSurfaceText(modelSettingsTexts);
  const providers = useMemo(() => readProviders(host.config.providers), [host.config.providers]);
  const defaultProviderId = typeof host.config.defaultProviderId === 'string' ? host.config.defaultProviderId : null;
  const defaultModelId = typeof host.config.defaultModelId === 'string' ? host.config.defaultModelId : null;
  const [query, setQuery] = useState('');
  const [editing, setEditing] = useState<{ original: string | null; draft: ProviderEntry; apiKey: string } | null>(null);
  const [errors, setErrors] = useState<ReturnType<typeof checkProvider>>({});
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<SaveOutcome | null>(null);
  const [notes, setNotes] = useState<Record<string, Note>>({});
  const [pageNote, setPageNote] = useState<Note>(null);
  const { hints, refresh } = useKeyHints(client, providers.map((p) => p.id));
  const readOnly = host.viewOnly || busy;
  const shown = filterProviders(providers, query);

  const saveAreas = async (wanted: Parameters<typeof host.save>[0], check?: (config: Record<string, unknown>) => boolean): Promise<boolean> => {
    const result = await host.save(wanted);
    setOutcome(result);
    if (result.kind === 'saved' && check && result.snapshotConfig && !check(result.snapshotConfig)) {
      setPageNote({ tone: 'error', text: t('providers.notPersisted') });
      return false;
    }
    return result.kind === 'saved' || result.kind === 'unchanged';
  };

  const startAdd = () => {
    const preset = PROVIDER_PRESETS[0]!;
    setErrors({});
    setEditing({ original: null, draft: { id: preset.id, name: preset.name, protocol: preset.protocol, baseUrl: preset.baseUrl, models: [] }, apiKey: '' });
  };

  const saveProvider = async () => {
    if (!editing || !client) return;
    const draft = { ...editing.draft, id: editing.draft.id.trim(), name: editing.draft.name.trim() || editing.draft.id.trim(), baseUrl: editing.draft.baseUrl.trim() };
    const others = providers.filter((p) => p.id !== editing.original);
    const found = checkProvider(draft, others);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    setPageNote(null);
    const next = editing.original === null ? [...providers, draft] : providers.map((p) => (p.id === editing.original ? draft : p));
    const wanted: Parameters<typeof host.save>[0] = { providers: storedProviders(next) };
    // A renamed default provider stays the default under its new id.
    if (editing.original !== null && editing.original !== draft.id && defaultProviderId === editing.original) wanted.defaultProviderId = draft.id;
    const ok = await saveAreas(wanted, (config) => readProviders(config.providers).some((p) => p.id === draft.id));
    if (ok && editing.apiKey.trim()) {
      const stored = await client.request({ type: 'secrets/set', providerId: draft.id, secret: editing.apiKey.trim() });
      if (!stored.success) setPageNote({ tone: 'error', text: t('providers.secretFailed') });
      refresh();
    }
    setBusy(false);
    if (ok) {
      setEditing(null);
      setPageNote((note) => note ?? { tone: 'ok', text: t('providers.saved', { name: draft.name }) });
    }
  };

  const remove = async (p: ProviderEntry) => {
    if (!client) return;
    setBusy(true);
    const wanted: Parameters<typeof host.save>[0] = { providers: storedProviders(providers.filter((x) => x.id !== p.id)) };
    if (defaultProviderId === p.id) {
      wanted.defaultProviderId = null;
      wanted.defaultModelId = null;
    }
    const ok = await saveAreas(wanted);
    // The key goes with its provider, so a provider added later under the same id starts without one.
    if (ok) await client.request({ type: 'secrets/set', providerId: p.id, secret: '' });
    setBusy(false);
    if (ok) setPageNote({ tone: 'ok', text: t('providers.removed', { name: p.name }) });
  };

  const discover = async (p: ProviderEntry) => {
    if (!client) return;
    setBusy(true);
    const response = await client.request({ type: 'models/discover', provider: providerRef(p) });
    if (!response.success) {
      setNotes((n) => ({ ...n, [p.id]: { tone: 'error', text: response.error ?? 'models/discover failed' } }));
      setBusy(false);
      return;
    }
    const data = isRecord(response.data) ? response.data : {};
    const ids = (Array.isArray(data.models) ? data.models : [])
      .map((m) => (isRecord(m) ? (typeof m.modelId === 'string' ? m.modelId : typeof m.id === 'string' ? m.id : '') : ''))
      .filter(Boolean);
    await saveAreas({ providers: storedProviders(providers.map((x) => (x.id === p.id ? { ...x, models: ids } : x))) });
    setNotes((n) => ({ ...n, [p.id]: { tone: 'ok', text: t('providers.discovered', { n: ids.length }) } }));
    setBusy(false);
  };

  const test = async (p: ProviderEntry) => {
    if (!client) return;
    setBusy(true);
    const response = await client.request({ type: 'models/test-connection', provider: providerRef(p), ...(p.models[0] ? { modelId: p.models[0] } : {}) });
    const data = response.success && isRecord(response.data) ? response.data : {};
    const ok = response.success && data.ok !== false;
    setNotes((n) => ({
      ...n,
      [p.id]: ok
        ? { tone: 'ok', text: t('providers.testOk', { ms: typeof data.latencyMs === 'number' ? data.latencyMs : '—' }) }
        : { tone: 'error', text: t('providers.testFailed', { error: response.error ?? (typeof data.error === 'string' ? data.error : '—') }) },
    }));
    setBusy(false);
  };

  const setDefault = async (p: ProviderEntry, modelId: string) => {
    setBusy(true);
    const ok = await saveAreas({ defaultProviderId: p.id, defaultModelId: modelId });
    setBusy(false);
    if (ok) setPageNote({ tone: 'ok', text: t('providers.defaultSet', { provider: p.name, model: modelId }) });
  };

  return (
    <>
      <SettingsCardFrame title={t('providers.title')} hint={t('providers.keyHint')} testId="settings-providers">
        <div className="tavro-providers-toolbar">
          <input type="search" value={query} placeholder={t('providers.search')} aria-label={t('providers.search')} data-testid="providers-search" onChange={(e) => setQuery(e.currentTarget.value)} />
          <span className="tavro-providers-count">
            {t('providers.configured')} · {providers.length}
          </span>
        </div>
        {providers.length === 0 && <p className="tavro-settings-hint">{t('providers.empty')}</p>}
        {providers.length > 0 && shown.length === 0 && <p className="tavro-settings-hint">{t('providers.noMatch')}</p>}
        <ul className="tavro-providers-list">
          {shown.map((p) => (
            <ProviderRow
              key={p.id}
              provider={p}
              hint={hints[p.id]}
              isDefault={defaultProviderId === p.id}
              defaultModelId={defaultProviderId === p.id ? defaultModelId : null}
              note={notes[p.id] ?? null}
              disabled={readOnly || editing !== null}
              onEdit={() => {
                setErrors({});
                setEditing({ original: p.id, draft: { ...p }, apiKey: '' });
              }}
              onRemove={() => void remove(p)}
              onDiscover={() => void discover(p)}
              onTest={() => void test(p)}
              onSetDefault={(model) => void setDefault(p, model)}
            />
          ))}
        </ul>
        {editing ? (
          <ProviderForm
            editing={editing}
            hint={editing.original ? hints[editing.original] : undefined}
            errors={errors}
            disabled={readOnly}
            onChange={(next) => setEditing(next)}
            onSave={() => void saveProvider()}
            onCancel={() => setEditing(null)}
          />
        ) : (
          <button type="button" data-testid="providers-add" disabled={readOnly} onClick={startAdd} title={t('providers.addHint')}>
            {t('providers.add')}
          </button>
        )}
        {pageNote && (
          <p className="tavro-provider-note" data-tone={pageNote.tone} role={pageNote.tone === 'error' ? 'alert' : 'status'} data-testid="providers-note">
            {pageNote.text}
          </p>
        )}
        <SaveFeedback outcome={outcome} onReload={host.reload} />
      </SettingsCardFrame>
      <AvailableModels client={client} generation={host.generation} />
    </>
  );
}

function ProviderRow(props: {
  provider: ProviderEntry;
  hint: string | null | undefined;
  isDefault: boolean;
  defaultModelId: string | null;
  note: Note;
  disabled: boolean;
  onEdit(): void;
  onRemove(): void;
  onDiscover(): void;
  onTest(): void;
  onSetDefault(model: string): void;
}) {
  const t = useSurfaceText(modelSettingsTexts);
  const p = props.provider;
  const [model, setModel] = useState(props.defaultModelId ?? p.models[0] ?? '');
  const chosen = p.models.includes(model) ? model : (p.models[0] ?? '');
  return (
    <li className="tavro-provider" data-testid={`provider-${p.id}`}>
      <div className="tavro-provider-head">
        <strong>{p.name}</strong>
        <code>{p.id}</code>
        {props.isDefault && <span className="tavro-provider-badge">{t('providers.default')}</span>}
      </div>
      <div className="tavro-provider-meta">
        {t(`protocol.${p.protocol}`)} · {p.baseUrl} · {props.hint ? t('providers.keySaved', { masked: props.hint }) : t('providers.keyNone')}
      </div>
      <div className="tavro-provider-actions">
        {p.models.length > 0 ? (
          <select aria-label={t('providers.model')} value={chosen} disabled={props.disabled} onChange={(e) => setModel(e.currentTarget.value)}>
            {p.models.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        ) : (
          <span className="tavro-providers-count">{t('providers.noModels')}</span>
        )}
        <button type="button" disabled={props.disabled || !chosen || (props.isDefault && props.defaultModelId === chosen)} onClick={() => props.onSetDefault(chosen)}>
          {t('providers.setDefault')}
        </button>
        <button type="button" disabled={props.disabled} onClick={props.onDiscover}>
          {t('providers.discover')}
        </button>
        <button type="button" disabled={props.disabled} onClick={props.onTest}>
          {t('providers.test')}
        </button>
        <button type="button" disabled={props.disabled} onClick={props.onEdit}>
          {t('providers.edit')}
        </button>
        <button type="button" disabled={props.disabled} onClick={props.onRemove}>
          {t('providers.remove')}
        </button>
      </div>
      {props.note && (
        <p className="tavro-provider-note" data-tone={props.note.tone} role={props.note.tone === 'error' ? 'alert' : 'status'}>
          {props.note.text}
        </p>
      )}
    </li>
  );
}

function ProviderForm(props: {
  editing: { original: string | null; draft: ProviderEntry; apiKey: string };
  hint: string | null | undefined;
  errors: ReturnType<typeof checkProvider>;
  disabled: boolean;
  onChange(next: { original: string | null; draft: ProviderEntry; apiKey: string }): void;
  onSave(): void;
  onCancel(): void;
}) {
  const t = useSurfaceText(modelSettingsTexts);
  const locale = useSurfaceLocale();
  const { editing } = props;
  const draft = editing.draft;
  const set = (patch: Partial<ProviderEntry>) => props.onChange({ ...editing, draft: { ...draft, ...patch } });
  const preset = PROVIDER_PRESETS.find((p) => p.id === draft.id && p.id !== 'custom')?.id ?? 'custom';
  return (
    <form
      className="tavro-provider-form"
      data-testid="provider-form"
      onSubmit={(e) => {
        e.preventDefault();
        props.onSave();
      }}
    >
      {editing.original === null && (
        <ChoiceField
          label={t('providers.vendor')}
          hint={t('providers.addHint')}
          value={preset}
          disabled={props.disabled}
          testId="provider-vendor"
          options={PROVIDER_PRESETS.map((p) => ({ value: p.id, label: p.id === 'custom' ? t('providers.custom') : p.name }))}
          onChange={(id) => {
            const chosen = PROVIDER_PRESETS.find((p) => p.id === id)!;
            set({ id: chosen.id === 'custom' ? '' : chosen.id, name: chosen.name, protocol: chosen.protocol, baseUrl: chosen.baseUrl });
          }}
        />
      )}
      <TextField label={t('providers.id')} value={draft.id} disabled={props.disabled} testId="provider-id" error={props.errors.id ? fill(PROVIDER_ERRORS[props.errors.id], locale) : null} onChange={(id) => set({ id })} />
      <TextField label={t('providers.name')} value={draft.name} disabled={props.disabled} testId="provider-name" onChange={(name) => set({ name })} />
      <ChoiceField
        label={t('providers.protocol')}
        value={draft.protocol}
        disabled={props.disabled}
        options={PROTOCOLS.map((value) => ({ value, label: t(`protocol.${value}`) }))}
        onChange={(protocol) => set({ protocol })}
      />
      <TextField
        label={t('providers.baseUrl')}
        type="url"
        value={draft.baseUrl}
        disabled={props.disabled}
        testId="provider-base-url"
        error={props.errors.baseUrl ? fill(PROVIDER_ERRORS[props.errors.baseUrl], locale) : null}
        onChange={(baseUrl) => set({ baseUrl })}
      />
      <TextField
        label={t('providers.apiKey')}
        hint={t('providers.keyHint')}
        type="password"
        value={editing.apiKey}
        disabled={props.disabled}
        testId="provider-api-key"
        {...(props.hint ? { placeholder: t('providers.keySaved', { masked: props.hint }) } : {})}
        onChange={(apiKey) => props.onChange({ ...editing, apiKey })}
      />
      <div className="tavro-settings-actions">
        <button type="submit" className="tavro-settings-primary" data-testid="provider-save" disabled={props.disabled}>
          {props.disabled ? t('providers.busy') : t('providers.save')}
        </button>
        <button type="button" onClick={props.onCancel}>
          {t('providers.cancel')}
        </button>
      </div>
    </form>
  );
}

/** The models the host can use now: its own and those of the configured providers. */
function AvailableModels({ client, generation }: { client: HostClient | null; generation: number }) {
  const t = useSurfaceText(modelSettingsTexts);
  const [list, setList] = useState<{ id: string; name: string; models: string[] }[]>([]);
  useEffect(() => {
    if (!client?.supportsCommand('models/configured')) return;
    let live = true;
    void client.request({ type: 'models/configured' }).then((response) => {
      if (!live || !response.success || !isRecord(response.data) || !Array.isArray(response.data.providers)) return;
      setList(
        response.data.providers.filter(isRecord).map((p) => ({
          id: String(p.id ?? ''),
          name: String(p.name ?? p.id ?? ''),
          models: (Array.isArray(p.models) ? p.models : []).map((m) => (isRecord(m) ? String(m.name ?? m.id ?? '') : String(m))),
        })),
      );
    });
    return () => {
      live = false;
    };
  }, [client, generation]);
  if (list.length === 0) return null;
  return (
    <SettingsCardFrame title={t('builtIn.title')} hint={t('builtIn.hint')} testId="settings-models-available">
      <ul className="tavro-provider-models">
        {list.map((p) => (
          <li key={p.id}>
            <strong>{p.name}</strong>: {p.models.join(', ')}
          </li>
        ))}
      </ul>
    </SettingsCardFrame>
  );
}
