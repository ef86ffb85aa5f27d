// The host configuration fields a page edits, and how an edited text becomes a value: numbers
// within their range, lists one entry per line. A field that does not parse names its problem and
// the page refuses to save.
import { text, type LocalizedText } from '../text';
import type { SettingsDomain } from '../../host/vocabulary/settings';

export type AreaField =
  | { domain: SettingsDomain; key: string; kind: 'bool'; label: LocalizedText; hint?: LocalizedText }
  | { domain: SettingsDomain; key: string; kind: 'int'; label: LocalizedText; hint?: LocalizedText; min: number; max: number }
  | { domain: SettingsDomain; key: string; kind: 'choice'; label: LocalizedText; hint?: LocalizedText; options: readonly { value: string; label: LocalizedText }[] }
  | { domain: SettingsDomain; key: string; kind: 'list'; label: LocalizedText; hint?: LocalizedText }
  | { domain: SettingsDomain; key: string; kind: 'text'; label: LocalizedText; hint?: LocalizedText }
  /** Several lines kept as written (a prompt); only white space at the ends is dropped. */
  | { domain: SettingsDomain; key: string; kind: 'longText'; label: LocalizedText; hint?: LocalizedText };

/** A field's value in its area; a key with dots ("custom.model") reaches into nested objects. */
export function readKey(areaValue: Record<string, unknown>, key: string): unknown {
  let at: unknown = areaValue;
  for (const part of key.split('.')) at = typeof at === 'object' && at !== null && !Array.isArray(at) ? (at as Record<string, unknown>)[part] : undefined;
  return at;
}

/** The area with one field set, copying the nested objects on the way so the stored area is untouched. */
export function writeKey(areaValue: Record<string, unknown>, key: string, value: unknown): Record<string, unknown> {
  const [head, ...rest] = key.split('.');
  if (rest.length === 0) return { ...areaValue, [head!]: value };
  const inner = areaValue[head!];
  return { ...areaValue, [head!]: writeKey(typeof inner === 'object' && inner !== null && !Array.isArray(inner) ? (inner as Record<string, unknown>) : {}, rest.join('.'), value) };
}

export const NOT_A_WHOLE_NUMBER = text('请输入 {min} 到 {max} 之间的整数', 'Enter a whole number from {min} to {max}');

/** The text a field shows for a stored value. */
export function fieldText(field: AreaField, value: unknown): string {
  if (field.kind === 'list') return Array.isArray(value) ? value.map((entry) => (typeof entry === 'string' ? entry : JSON.stringify(entry))).join('\n') : '';
  if (field.kind === 'bool') return value === true ? 'true' : 'false';
  if (value === undefined || value === null) return '';
  return String(value);
}

export type ParsedField = { ok: true; value: unknown } | { ok: false; error: LocalizedText; params?: Record<string, number> };

/** The value an edited text stands for. */
export function parseField(field: AreaField, raw: string): ParsedField {
  switch (field.kind) {
    case 'bool':
      return { ok: true, value: raw === 'true' };
    case 'int': {
      const trimmed = raw.trim();
      const n = Number(trimmed);
      if (!/^-?\d+$/.test(trimmed) || n < field.min || n > field.max) return { ok: false, error: NOT_A_WHOLE_NUMBER, params: { min: field.min, max: field.max } };
      return { ok: true, value: n };
    }
    case 'list':
      return { ok: true, value: raw.split('\n').map((line) => line.trim()).filter(Boolean) };
    case 'choice':
      return field.options.some((option) => option.value === raw) ? { ok: true, value: raw } : { ok: true, value: field.options[0]!.value };
    case 'text':
    case 'longText':
      return { ok: true, value: raw.trim() };
  }
}

/**
 * The areas to save: each edited area is its current value with the edited fields laid over it,
 * so fields the form does not show are kept as the host has them.
 */
export function areasFromForm(
  fields: readonly AreaField[],
  form: Record<string, string>,
  current: (domain: SettingsDomain) => Record<string, unknown>,
): { wanted: Partial<Record<SettingsDomain, unknown>>; errors: Record<string, { error: LocalizedText; params?: Record<string, number> }> } {
  const wanted: Partial<Record<SettingsDomain, Record<string, unknown>>> = {};
  const errors: Record<string, { error: LocalizedText; params?: Record<string, number> }> = {};
  for (const field of fields) {
    const id = fieldId(field);
    const stored = readKey(current(field.domain), field.key);
    // A field left as shown keeps the host's value exactly: a list of records cannot round-trip
    // through one line per entry, and a missing or null value (a model of "none") shows as an empty
    // text that would otherwise be saved as "" and count as a change.
    if ((form[id] ?? '') === fieldText(field, stored) && (field.kind !== 'int' || stored !== undefined)) {
      wanted[field.domain] = writeKey(wanted[field.domain] ?? current(field.domain), field.key, stored);
      continue;
    }
    const parsed = parseField(field, form[id] ?? '');
    if (!parsed.ok) {
      errors[id] = parsed.params ? { error: parsed.error, params: parsed.params } : { error: parsed.error };
      continue;
    }
    wanted[field.domain] = writeKey(wanted[field.domain] ?? current(field.domain), field.key, parsed.value);
  }
  return { wanted, errors };
}

/**
 * The areas in which at least one field no longer shows what the form first showed. Only these are
 * saved: an area the host leaves out is shown with the page's defaults, and saving it untouched
 * would write those defaults to the host as if the user had changed something.
 */
export function editedDomains(fields: readonly AreaField[], form: Record<string, string>, shown: Record<string, string>): Set<SettingsDomain> {
  const edited = new Set<SettingsDomain>();
  for (const field of fields) {
    const id = fieldId(field);
    if ((form[id] ?? '') !== (shown[id] ?? '')) edited.add(field.domain);
  }
  return edited;
}

export function fieldId(field: AreaField): string {
  return `${field.domain}.${field.key}`;
}
