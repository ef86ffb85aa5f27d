// The page's own memory care: a pressure level from the shell's reports (with hysteresis and a
// hold after each escalation), parking a page hidden for long, and the renderer self-heal.

export type PressureLevel = 'normal' | 'moderate' | 'critical';

const MIB = 1024 * 1024;
const RANK: Record<PressureLevel, number> = { normal: 0, moderate: 1, critical: 2 };
export const DOWNGRADE_HOLD_MS = 180_000;
export const PARK_AFTER_MS = 120_000;
export const SELF_HEAL_INTERVAL_MS = 30_000;
export const SELF_HEAL_FOOTPRINT = 512 * MIB;
export const SELF_HEAL_COOLDOWN_MS = 600_000;
export const SELF_HEAL_UNFOCUSED_MS = 300_000;

export interface PressureReport {
  bytes?: number;
  availableBytes?: number;
  level?: PressureLevel;
}

export function parsePressureReport(payload: unknown): PressureReport | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  const out: PressureReport = {};
  if (p.level === 'normal' || p.level === 'moderate' || p.level === 'critical') out.level = p.level;
  if (typeof p.bytes === 'number' && Number.isFinite(p.bytes) && p.bytes >= 0) out.bytes = p.bytes;
  if (typeof p.availableBytes === 'number' && Number.isFinite(p.availableBytes) && p.availableBytes >= 0) out.availableBytes = p.availableBytes;
  return out.level || out.bytes !== undefined || out.availableBytes !== undefined ? out : null;
}

/** The level a report asks for, given the current level (the hysteresis depends on it). */
export function levelFromReport(report: PressureReport, current: PressureLevel): PressureLevel {
  if (report.level) return report.level;
  let byFree: PressureLevel = 'normal';
  if (report.availableBytes !== undefined) {
    if (report.availableBytes <= 64 * MIB) byFree = 'critical';
    else if (report.availableBytes <= 256 * MIB) byFree = 'moderate';
  }
  let byFootprint: PressureLevel = 'normal';
  if (report.bytes !== undefined) {
    const b = report.bytes;
    if (b >= 1536 * MIB || (current === 'critical' && b >= 1472 * MIB)) byFootprint = 'critical';
    else if (b >= 768 * MIB || (current !== 'normal' && b >= 704 * MIB)) byFootprint = 'moderate';
  }
  return RANK[byFree] >= RANK[byFootprint] ? byFree : byFootprint;
}

export interface PressureState {
  level: PressureLevel;
  lastEscalationAt: number | null;
  lastFootprint: number | null;
}

export const INITIAL_PRESSURE: PressureState = { level: 'normal', lastEscalationAt: null, lastFootprint: null };

export interface PressureStep {
  state: PressureState;
  escalated: boolean;
}

/** Applies one report. A lower level waits until 180 s after the last escalation. */
export function applyPressureReport(state: PressureState, report: PressureReport, now: number): PressureStep {
  const wanted = levelFromReport(report, state.level);
  const lastFootprint = report.bytes ?? state.lastFootprint;
  if (RANK[wanted] > RANK[state.level]) {
    return { state: { level: wanted, lastEscalationAt: now, lastFootprint }, escalated: true };
  }
  if (RANK[wanted] < RANK[state.level] && (state.lastEscalationAt === null || now - state.lastEscalationAt >= DOWNGRADE_HOLD_MS)) {
    return { state: { ...state, level: wanted, lastFootprint }, escalated: false };
  }
  return { state: lastFootprint === state.lastFootprint ? state : { ...state, lastFootprint }, escalated: false };
}

export interface SelfHealInput {
  now: number;
  footprint: number | null;
  runBusy: boolean;
  lastAttemptAt: number | null;
  hiddenSince: number | null;
  unfocusedSince: number | null;
}

export function shouldSelfHeal(input: SelfHealInput): boolean {
  if (input.footprint === null || input.footprint < SELF_HEAL_FOOTPRINT || input.runBusy) return false;
  if (input.lastAttemptAt !== null && input.now - input.lastAttemptAt <= SELF_HEAL_COOLDOWN_MS) return false;
  const hiddenLong = input.hiddenSince !== null && input.now - input.hiddenSince >= PARK_AFTER_MS;
  const unfocusedLong = input.unfocusedSince !== null && input.now - input.unfocusedSince >= SELF_HEAL_UNFOCUSED_MS;
  return hiddenLong || unfocusedLong;
}
