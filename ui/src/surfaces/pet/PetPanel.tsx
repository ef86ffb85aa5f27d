// The companion tab of the settings: show or hide the desktop pet, choose the active pack, import
// packs from local folders, install by id or from the registry, and delete packs.
import { PawPrint } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import type { HostClient } from '../../host/client';
import { failureText } from '../../host/failureText';
import { newIdempotencyKey } from '../../host/principal';
import { isInShell } from '../../host/shell';
import { useSurfaceLocale, useSurfaceText } from '../text';
import { petTexts } from './pet.i18n';
import { PetThumbnail } from './PetThumbnail';
import { readVisible, VISIBILITY_EVENT } from './petStorage';
import { setPetOverlayVisible } from './petVisibility';
import './petPanel.css';

interface PetEntry {
  id: string;
  displayName: string;
  spritesheetAbsolutePath?: string;
  manifest?: { cellWidth?: number; cellHeight?: number };
  source: string;
  active: boolean;
  valid: boolean;
  issues: string[];
}

interface Candidate {
  sourcePath: string;
  petId: string;
  displayName: string;
  valid: boolean;
  issues: string[];
}

interface RegistryResult {
  petId: string;
  displayName: string;
  description?: string;
  version?: string;
  location?: string;
  sha256?: string;
  sizeBytes?: number;
  installed?: boolean;
}

const DONT_ASK_KEY = 'pet-delete';
const dontAsk = new Set<string>();
let installRequests = 0;

function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** The pet id in a pasted installer command line ("npx codex-pets add guga"), or the text itself. */
export function petIdFromInput(raw: string): string {
  const words = raw.trim().split(/\s+/).filter(Boolean);
  const add = words.findIndex((w) => w === 'add' || w === 'install');
  return (add >= 0 && words[add + 1] ? words[add + 1]! : (words.at(-1) ?? '')).trim();
}

export interface PetPanelProps {
  client: HostClient | null;
  /**
   * The pet that became active (chosen here, or the host's fallback after a delete); the main
   * window takes it as its pet state and so the overlay shows it at once, whether or not the
   * host also pushes it.
   */
  onActivePet?(pet: unknown): void;
}

function petRecord(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function PetPanel({ client, onActivePet }: PetPanelProps) {
  const t = useSurfaceText(petTexts);
  const locale = useSurfaceLocale();
  const [pets, setPets] = useState<PetEntry[] | null>(null);
  const [visible, setVisible] = useState(readVisible);
  const [switching, setSwitching] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<PetEntry | null>(null);
  const [skipNext, setSkipNext] = useState(false);
  const [path, setPath] = useState('');
  const [candidates, setCandidates] = useState<Candidate[] | null>(null);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [byId, setById] = useState('');
  const [pendingInstall, setPendingInstall] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<RegistryResult[] | null>(null);

  const request = useCallback(
    async (command: Record<string, unknown> & { type: string }, idempotent = false) => {
      if (!client) return null;
      const response = await client.request(command, idempotent ? { idempotencyKey: newIdempotencyKey() } : undefined);
      if (!response.success) {
        setError(failureText(response, locale) ?? response.error ?? command.type);
        return null;
      }
      return (response.data ?? {}) as Record<string, unknown>;
    },
    [client, locale],
  );

  const reload = useCallback(async () => {
    const data = await request({ type: 'pet/list' });
    if (data) setPets(asList<PetEntry>(data.pets));
  }, [request]);

  useEffect(() => {
    void Promise.resolve().then(reload);
  }, [reload]);

  useEffect(() => {
    const onFlag = () => setVisible(readVisible());
    window.addEventListener(VISIBILITY_EVENT, onFlag);
    window.addEventListener('storage', onFlag);
    return () => {
      window.removeEventListener(VISIBILITY_EVENT, onFlag);
      window.removeEventListener('storage', onFlag);
    };
  }, []);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setInfo(null);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const toggle = async (next: boolean) => {
    setSwitching(true);
    setError(null);
    try {
      await setPetOverlayVisible(next);
    } catch {
      setError(t('panel.visibilityFailed'));
    } finally {
      setVisible(readVisible());
      setSwitching(false);
    }
  };

  const activate = (pet: PetEntry) =>
    run(async () => {
      const data = await request({ type: 'pet/set-active', petId: pet.id });
      if (!data) return;
      const active = petRecord(data.pet);
      if (active) onActivePet?.(active);
      setInfo(t('panel.activated', { name: pet.displayName }));
      await reload();
    });

  const remove = (pet: PetEntry) =>
    run(async () => {
      const data = await request({ type: 'pet/delete', petId: pet.id }, true);
      if (!data) return;
      const fallback = petRecord(data.fallbackPet);
      if (fallback) onActivePet?.(fallback);
      setInfo(t('panel.deleted', { name: pet.displayName }));
      await reload();
    });

  const askDelete = (pet: PetEntry) => {
    if (dontAsk.has(DONT_ASK_KEY)) void remove(pet);
    else {
      setSkipNext(false);
      setConfirming(pet);
    }
  };

  const installDirect = () =>
    run(async () => {
      if (!path.trim()) return setError(t('import.needPath'));
      const data = await request({ type: 'pet/install-local', sourcePath: path.trim() }, true);
      if (!data) return;
      setInfo(t('import.installed', { id: String(data.petId ?? '') }));
      await reload();
    });

  const scan = () =>
    run(async () => {
      if (!path.trim()) return setError(t('import.needPath'));
      const data = await request({ type: 'pet/scan-local', sourcePath: path.trim() });
      if (!data) return;
      const found = asList<Candidate>(data.candidates);
      setCandidates(found);
      setPicked(new Set(found.filter((c) => c.valid).map((c) => c.sourcePath)));
      setInfo(found.length === 0 ? t('import.none') : t('import.found', { n: found.length, m: found.filter((c) => c.valid).length }));
    });

  const importPicked = () =>
    run(async () => {
      const data = await request({ type: 'pet/install-local-batch', sourcePaths: [...picked] }, true);
      if (!data) return;
      const installed = asList<{ petId: string }>(data.installed);
      const failed = asList<{ sourcePath: string; error: string }>(data.failed);
      if (installed.length > 0) setInfo(t('import.imported', { n: installed.length }));
      if (failed.length > 0) setError(t('import.failed', { n: failed.length, list: failed.map((f) => `${f.sourcePath}: ${f.error}`).join('；') }));
      // The ones that failed stay picked, to try again.
      setPicked(new Set(failed.map((f) => f.sourcePath)));
      await reload();
    });

  const installById = (url: string, label?: string) =>
    run(async () => {
      if (!url.trim()) return setError(t('byId.empty'));
      const id = `pet-install-${++installRequests}`;
      setPendingInstall(id);
      const data = await request({ type: 'pet/install-registry', url: label ? url : petIdFromInput(url), id }, true);
      setPendingInstall(null);
      if (!data) return;
      const registry = typeof data.registryLabel === 'string' && data.registryLabel ? ` · ${data.registryLabel}` : '';
      setInfo(t('byId.installed', { id: String(data.petId ?? label ?? url), registry }));
      await reload();
    });

  const search = () =>
    run(async () => {
      const data = await request({ type: 'pet/store-query', query: { query: query.trim(), source: 'registry' } });
      if (!data) return;
      const found = asList<RegistryResult>(data.results);
      setResults(found);
      if (found.length === 0) setInfo(t('registry.empty'));
    });

  const installResult = (result: RegistryResult) => {
    const descriptor =
      result.location && result.sha256
        ? JSON.stringify({
            id: result.petId,
            displayName: result.displayName,
            ...(result.description ? { description: result.description } : {}),
            ...(result.version ? { version: result.version } : {}),
            url: result.location,
            sha256: result.sha256,
            sizeBytes: result.sizeBytes ?? 0,
          })
        : result.petId;
    void installById(descriptor, result.petId).then(search);
  };

  const disabled = busy || !client;
  if (pets === null && !error) return <p className="tavro-settings-hint" role="status">{t('panel.loading')}</p>;
  const importable = candidates?.filter((c) => c.valid) ?? [];
  return (
    <div className="tavro-pet-panel" data-testid="pet-panel">
      {error && (
        <p className="tavro-pet-notice tavro-pet-notice--error" role="alert" data-testid="pet-panel-error">
          {error}
        </p>
      )}
      {info && (
        <p className="tavro-pet-notice" role="status" data-testid="pet-panel-info">
          {info}
        </p>
      )}
      <section className="tavro-settings-card">
        <label className="tavro-settings-switch">
          <input type="checkbox" role="switch" data-testid="pet-visible" checked={visible} disabled={switching || !isInShell()} onChange={(e) => void toggle(e.currentTarget.checked)} />
          <span>
            <span>{t('panel.show')}</span>
            <span className="tavro-settings-hint">{isInShell() ? t('panel.showHint') : t('panel.noShell')}</span>
          </span>
        </label>
      </section>
      <section className="tavro-settings-card">
        <h3>{t('panel.list')}</h3>
        <ul className="tavro-pet-list" data-testid="pet-list">
          {(pets ?? []).map((pet) => (
            <li key={pet.id} data-pet-id={pet.id} data-active={pet.active}>
              <PetThumbnail pet={pet} />
              <span className="tavro-pet-name">
                <strong>{pet.displayName}</strong>
                <code>{pet.id}</code>
                {!pet.valid && <span className="tavro-settings-field-error">{t('panel.invalid', { issues: pet.issues.join('; ') })}</span>}
              </span>
              <button type="button" disabled={disabled || pet.active || !pet.valid} onClick={() => void activate(pet)}>
                {pet.active ? t('panel.active') : t('panel.select')}
              </button>
              {pet.source !== 'bundled' && !pet.active && (
                <button type="button" className="tavro-pet-delete" disabled={disabled} onClick={() => askDelete(pet)}>
                  {t('panel.delete')}
                </button>
              )}
            </li>
          ))}
        </ul>
      </section>
      <section className="tavro-settings-card">
        <h3>{t('import.title')}</h3>
        <p className="tavro-settings-hint">{t('import.hint')}</p>
        <div className="tavro-pet-row">
          <input aria-label={t('import.path')} data-testid="pet-import-path" value={path} placeholder={t('import.placeholder')} onChange={(e) => setPath(e.currentTarget.value)} spellCheck={false} />
          <button type="button" disabled={disabled} onClick={() => void scan()}>
            {t('import.scan')}
          </button>
          <button type="button" disabled={disabled} onClick={() => void installDirect()}>
            {t('import.install')}
          </button>
        </div>
        {candidates && candidates.length > 0 && (
          <>
            <label className="tavro-pet-check">
              <input
                type="checkbox"
                checked={importable.length > 0 && importable.every((c) => picked.has(c.sourcePath))}
                onChange={(e) => setPicked(new Set(e.currentTarget.checked ? importable.map((c) => c.sourcePath) : []))}
              />
              {t('import.selectAll', { n: picked.size })}
            </label>
            <ul className="tavro-pet-candidates">
              {candidates.map((c) => (
                <li key={c.sourcePath}>
                  <label className="tavro-pet-check">
                    <input
                      type="checkbox"
                      disabled={!c.valid}
                      checked={picked.has(c.sourcePath)}
                      onChange={(e) => {
                        const next = new Set(picked);
                        if (e.currentTarget.checked) next.add(c.sourcePath);
                        else next.delete(c.sourcePath);
                        setPicked(next);
                      }}
                    />
                    <strong>{c.displayName}</strong> <code>{c.sourcePath}</code>
                    {!c.valid && <span className="tavro-settings-field-error"> {c.issues.join('; ')}</span>}
                  </label>
                </li>
              ))}
            </ul>
            <button type="button" disabled={disabled || picked.size === 0} onClick={() => void importPicked()}>
              {t('import.importSelected', { n: picked.size })}
            </button>
          </>
        )}
      </section>
      <section className="tavro-settings-card">
        <h3>{t('byId.title')}</h3>
        <p className="tavro-settings-hint">{t('byId.hint')}</p>
        <div className="tavro-pet-row">
          <input
            aria-label={t('byId.title')}
            value={byId}
            placeholder={t('byId.placeholder')}
            spellCheck={false}
            onChange={(e) => setById(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !disabled) void installById(byId);
            }}
          />
          <button type="button" disabled={disabled} onClick={() => void installById(byId)}>
            {t('byId.install')}
          </button>
          {pendingInstall && (
            <button type="button" onClick={() => void request({ type: 'pet/cancel', requestId: pendingInstall })}>
              {t('byId.cancel')}
            </button>
          )}
        </div>
      </section>
      <section className="tavro-settings-card">
        <h3>{t('registry.title')}</h3>
        <div className="tavro-pet-row">
          <input aria-label={t('registry.placeholder')} value={query} placeholder={t('registry.placeholder')} onChange={(e) => setQuery(e.currentTarget.value)} />
          <button type="button" disabled={disabled} onClick={() => void search()}>
            {t('registry.search')}
          </button>
        </div>
        {results && results.length > 0 && (
          <ul className="tavro-pet-list">
            {results.map((r) => (
              <li key={r.petId}>
                <span className="tavro-pet-thumb" aria-hidden>
                  <PawPrint size={22} strokeWidth={2} />
                </span>
                <span className="tavro-pet-name">
                  <strong>{r.displayName}</strong>
                  <code>{r.petId}</code>
                  {r.sizeBytes ? <span className="tavro-settings-hint">{Math.round(r.sizeBytes / 1024)} KB</span> : null}
                </span>
                <button type="button" disabled={disabled || r.installed} onClick={() => installResult(r)}>
                  {r.installed ? t('registry.installed') : t('registry.install')}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      {confirming && (
        <div className="tavro-pet-confirm" role="alertdialog" aria-modal="true" aria-label={t('panel.deleteTitle')} onKeyDown={(e) => e.key === 'Escape' && (e.preventDefault(), setConfirming(null))}>
          <div className="tavro-settings-card">
            <h3>{t('panel.deleteTitle')}</h3>
            <p>{t('panel.deleteBody', { name: confirming.displayName })}</p>
            <label className="tavro-pet-check">
              <input type="checkbox" checked={skipNext} onChange={(e) => setSkipNext(e.currentTarget.checked)} />
              {t('panel.dontAsk')}
            </label>
            <div className="tavro-pet-row">
              <button type="button" autoFocus onClick={() => setConfirming(null)}>
                {t('panel.cancel')}
              </button>
              <button
                type="button"
                className="tavro-pet-danger"
                onClick={() => {
                  if (skipNext) dontAsk.add(DONT_ASK_KEY);
                  const pet = confirming;
                  setConfirming(null);
                  void remove(pet);
                }}
              >
                {t('panel.delete')}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
