// Attribution of a page's long main-thread tasks from a Chromium trace: for each task over the
// limit, the timeline work inside it (script, style, layout, paint, GC) by self time, and the
// sampled JavaScript by self and by inclusive time, named through the build's source maps.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

/** Trace categories that carry both the task tree and the sampling profiler. */
export const TRACE_CATEGORIES = [
  'toplevel',
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'v8.execute',
  'v8',
  'blink.user_timing',
  'disabled-by-default-v8.cpu_profiler',
];

/**
 * The page's long tasks by thread time: on a shared machine a task's wall time also counts the
 * time its thread waited for a core, which the longtask entries cannot tell apart.
 */
export function threadTimeLongTasks(trace, limitMs = 50) {
  const events = (trace.traceEvents ?? trace).filter((e) => e && typeof e === 'object');
  const thread = mainThread(events);
  if (!thread) return null;
  const name = taskName(events);
  const tasks = events.filter((e) => e.pid === thread.pid && e.tid === thread.tid && e.name === name && e.ph === 'X' && typeof e.tdur === 'number');
  if (tasks.length === 0) return null;
  const over = tasks.filter((e) => e.tdur > limitMs * 1000);
  return { count: over.length, longestMs: Math.max(0, ...tasks.map((e) => e.tdur)) / 1000 };
}

/** Resolves generated script positions to source names through the `.map` files next to them. */
class SourceNames {
  constructor(distDir, SourceMapConsumer) {
    this.distDir = distDir;
    this.SourceMapConsumer = SourceMapConsumer;
    this.maps = new Map();
  }

  consumer(url) {
    if (this.maps.has(url)) return this.maps.get(url);
    let consumer = null;
    try {
      const path = new URL(url).pathname;
      const file = join(this.distDir, `${decodeURIComponent(path)}.map`);
      if (this.SourceMapConsumer && existsSync(file)) consumer = new this.SourceMapConsumer(JSON.parse(readFileSync(file, 'utf8')));
    } catch {
      consumer = null;
    }
    this.maps.set(url, consumer);
    return consumer;
  }

  /** "name (src/file.ts:line)" for app code, "name (package)" for libraries, the raw name otherwise. */
  name(frame) {
    const raw = frame.functionName || '(anonymous)';
    if (!frame.url) return raw === '(anonymous)' ? '(native)' : raw;
    const consumer = this.consumer(frame.url);
    if (!consumer) return `${raw} (${frame.url.replace(/^.*\//, '')})`;
    const at = consumer.originalPositionFor({ line: frame.lineNumber + 1, column: frame.columnNumber });
    if (!at.source) return `${raw} (${frame.url.replace(/^.*\//, '')})`;
    const source = at.source.replace(/^(\.\.\/)+/, '');
    const pkg = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(source);
    const name = at.name || raw;
    return pkg ? `${name} (${pkg[1]})` : `${name} (${source.replace(/^.*?\bsrc\//, 'src/')}:${at.line})`;
  }
}

async function loadSourceMapConsumer() {
  try {
    return (await import('source-map-js')).SourceMapConsumer;
  } catch {
    return null;
  }
}

function top(map, n) {
  return [...map.entries()].sort((a, b) => b[1] - a[1]).slice(0, n);
}

const ms = (us) => `${(us / 1000).toFixed(1)} ms`;

/** The name of the outermost task events: the timeline's when traced, the scheduler's otherwise. */
function taskName(events) {
  return events.some((e) => e.name === 'RunTask' && e.ph === 'X') ? 'RunTask' : 'ThreadControllerImpl::RunTask';
}

/** The renderer main thread that ran the longest tasks in total (the page under test). */
function mainThread(events) {
  const task = taskName(events);
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain') names.set(`${e.pid}:${e.tid}`, true);
  const busy = new Map();
  for (const e of events) {
    if (e.name !== task || e.ph !== 'X') continue;
    const key = `${e.pid}:${e.tid}`;
    if (names.has(key)) busy.set(key, (busy.get(key) ?? 0) + e.dur);
  }
  const best = top(busy, 1)[0];
  if (!best) return null;
  const [pid, tid] = best[0].split(':').map(Number);
  return { pid, tid };
}

/** CPU samples of the sampling profiler on one thread: [{ ts, stack: [frame names, leaf first] }]. */
function cpuSamples(events, thread, names) {
  const byId = new Map();
  for (const e of events) {
    if (e.pid !== thread.pid) continue;
    if (e.name === 'Profile' && e.tid === thread.tid) byId.set(e.id, { start: e.args.data.startTime, nodes: new Map(), samples: [], deltas: [] });
  }
  for (const e of events) {
    if (e.name !== 'ProfileChunk' || e.pid !== thread.pid) continue;
    const profile = byId.get(e.id);
    if (!profile) continue;
    const data = e.args.data;
    for (const node of data.cpuProfile?.nodes ?? []) profile.nodes.set(node.id, node);
    profile.samples.push(...(data.cpuProfile?.samples ?? []));
    profile.deltas.push(...(data.timeDeltas ?? []));
  }
  const out = [];
  for (const profile of byId.values()) {
    const stacks = new Map();
    const stackOf = (id) => {
      if (stacks.has(id)) return stacks.get(id);
      const node = profile.nodes.get(id);
      if (!node) return [];
      const frame = node.callFrame;
      const own = ['(root)', '(program)', '(idle)'].includes(frame.functionName) ? null : frame.functionName === '(garbage collector)' ? '(garbage collector)' : names.name(frame);
      const parent = node.parent !== undefined ? stackOf(node.parent) : [];
      const stack = own ? [own, ...parent] : parent;
      stacks.set(id, stack);
      return stack;
    };
    // Children name their parent in newer profiles; older ones list children instead.
    for (const node of profile.nodes.values()) for (const child of node.children ?? []) {
      const c = profile.nodes.get(child);
      if (c && c.parent === undefined) c.parent = node.id;
    }
    let ts = profile.start;
    for (let i = 0; i < profile.samples.length; i += 1) {
      ts += profile.deltas[i] ?? 0;
      out.push({ ts, stack: stackOf(profile.samples[i]) });
    }
  }
  return out.sort((a, b) => a.ts - b.ts);
}

/** Self time of the timeline events nested inside [start, end] on the thread, by event name. */
function timelineSelf(events, start, end) {
  const inside = events.filter((e) => e.ts >= start && e.ts + e.dur <= end).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  const close = (until) => {
    while (stack.length && stack[stack.length - 1].end <= until) stack.pop();
  };
  for (const e of inside) {
    close(e.ts);
    const parent = stack[stack.length - 1];
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur);
    stack.push({ name: e.name, end: e.ts + e.dur });
  }
  return self;
}

/** What started the work inside a task: its outermost timeline events, with their detail. */
function entries(nested, task) {
  const out = new Map();
  let reach = task.ts;
  for (const e of [...nested].sort((a, b) => a.ts - b.ts || b.dur - a.dur)) {
    if (e.ts < reach) continue;
    reach = e.ts + e.dur;
    const data = e.args?.data ?? {};
    const detail = data.type ?? data.functionName ?? (data.url ? data.url.replace(/^.*\//, '') : '');
    const key = detail ? `${e.name}(${detail})` : e.name;
    out.set(key, (out.get(key) ?? 0) + e.dur);
  }
  return top(out, 5).map(([n, us]) => `${n} ${ms(us)}`);
}

const IGNORED = new Set(['RunTask', 'ThreadControllerImpl::RunTask', 'RunMicrotasks']);

/**
 * Prints, for the `count` longest tasks over `limitMs`, what filled them. `distDir` is the served
 * build (its source maps name the functions).
 */
export async function printLongTaskCauses(trace, { distDir, limitMs = 50, count = 8, log = console.log }) {
  const events = (trace.traceEvents ?? trace).filter((e) => e && typeof e === 'object');
  const thread = mainThread(events);
  if (!thread) {
    log('  (no renderer main thread in the trace)');
    return;
  }
  const names = new SourceNames(distDir, await loadSourceMapConsumer());
  const onThread = events.filter((e) => e.pid === thread.pid && e.tid === thread.tid && e.ph === 'X' && typeof e.dur === 'number');
  // The task that starts the sampling profiler is the tracing's own.
  const profilerStart = onThread.filter((e) => e.name === 'CpuProfiler::StartProfiling');
  const tasks = onThread
    .filter((e) => e.name === 'RunTask' && e.dur > limitMs * 1000)
    .filter((task) => !profilerStart.some((p) => p.ts >= task.ts && p.ts <= task.ts + task.dur))
    .sort((a, b) => a.ts - b.ts);
  const samples = cpuSamples(events, thread, names);
  const first = tasks[0]?.ts ?? 0;
  log(`  long tasks in the trace: ${tasks.length} (over ${limitMs} ms); the ${Math.min(count, tasks.length)} longest:`);
  const longest = [...tasks].sort((a, b) => b.dur - a.dur).slice(0, count);
  const overall = new Map();
  for (const task of longest.sort((a, b) => a.ts - b.ts)) {
    const end = task.ts + task.dur;
    const nested = onThread.filter((e) => e !== task && !IGNORED.has(e.name) && e.ts >= task.ts && e.ts + e.dur <= end);
    const timeline = timelineSelf(nested, task.ts, end);
    const inTask = samples.filter((s) => s.ts >= task.ts && s.ts <= end);
    const selfFn = new Map();
    const inclusiveFn = new Map();
    let previous = task.ts;
    for (const sample of inTask) {
      const weight = sample.ts - previous;
      previous = sample.ts;
      const leaf = sample.stack[0] ?? '(program)';
      selfFn.set(leaf, (selfFn.get(leaf) ?? 0) + weight);
      for (const name of new Set(sample.stack.filter((n) => n.includes('src/')))) inclusiveFn.set(name, (inclusiveFn.get(name) ?? 0) + weight);
    }
    for (const [name, us] of inclusiveFn) overall.set(name, (overall.get(name) ?? 0) + us);
    // Thread time apart from wall time: on a busy machine the difference is time spent descheduled.
    const cpu = typeof task.tdur === 'number' ? ` (thread ${ms(task.tdur)})` : '';
    log(`  ── task at +${((task.ts - first) / 1e6).toFixed(2)} s: ${ms(task.dur)}${cpu}`);
    log(`     entered by:    ${entries(nested, task).join(', ')}`);
    log(`     timeline self: ${top(timeline, 6).filter(([, us]) => us >= 500).map(([n, us]) => `${n} ${ms(us)}`).join(', ')}`);
    log(`     js self:       ${top(selfFn, 6).map(([n, us]) => `${n} ${ms(us)}`).join(', ')}`);
    log(`     app inclusive: ${top(inclusiveFn, Number(process.env.TAVRO_PROFILE_TOP ?? 8)).map(([n, us]) => `${n} ${ms(us)}`).join(', ')}`);
  }
  if (overall.size) log(`  app code over those tasks (inclusive): ${top(overall, 10).map(([n, us]) => `${n} ${ms(us)}`).join(', ')}`);
}

/**
 * Where the main thread's time goes between `fromS` seconds after the first task and the end of
 * the trace (the steady streaming phase): sampled JavaScript by self and by inclusive app time.
 */
export async function printSteadyCosts(trace, { distDir, fromS = 5, log = console.log }) {
  const events = (trace.traceEvents ?? trace).filter((e) => e && typeof e === 'object');
  const thread = mainThread(events);
  if (!thread) return;
  const names = new SourceNames(distDir, await loadSourceMapConsumer());
  const tasks = events.filter((e) => e.pid === thread.pid && e.tid === thread.tid && e.name === 'RunTask' && e.ph === 'X').sort((a, b) => a.ts - b.ts);
  if (tasks.length === 0) return;
  const from = tasks[0].ts + fromS * 1e6;
  const steady = tasks.filter((e) => e.ts >= from);
  const seconds = steady.length ? (steady[steady.length - 1].ts - steady[0].ts) / 1e6 : 0;
  const busy = steady.reduce((sum, e) => sum + (e.tdur ?? e.dur), 0);
  log(`  after +${fromS} s: main thread busy ${ms(busy)} of ${seconds.toFixed(1)} s (${((busy / 1e4) / Math.max(seconds, 1e-9)).toFixed(0)} %)`);
  const samples = cpuSamples(events, thread, names).filter((s) => s.ts >= from);
  const self = new Map();
  const inclusive = new Map();
  for (let i = 1; i < samples.length; i += 1) {
    const weight = Math.min(samples[i].ts - samples[i - 1].ts, 5000);
    const stack = samples[i].stack;
    if (stack.length === 0) continue;
    self.set(stack[0], (self.get(stack[0]) ?? 0) + weight);
    for (const name of new Set(stack.filter((n) => n.includes('src/')))) inclusive.set(name, (inclusive.get(name) ?? 0) + weight);
  }
  log(`     js self:       ${top(self, 12).map(([n, us]) => `${n} ${ms(us)}`).join(', ')}`);
  log(`     app inclusive: ${top(inclusive, Number(process.env.TAVRO_PROFILE_TOP ?? 16)).map(([n, us]) => `${n} ${ms(us)}`).join(', ')}`);
}
