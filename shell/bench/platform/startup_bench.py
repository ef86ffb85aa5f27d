#!/usr/bin/env python3
"""Cold start to the page's first script and idle memory, app vs bare WebKitGTK.

Both programs print "[tavro] first page script" when the first script of their
page runs (the app with TAVRO_STARTUP_PROBE=1). The app is then left to reach
its workspace with this machine's host (TAVRO_READY_PROBE=local answers a first
start's question of which host to use; the time until it has painted the
workspace with the host ready is printed too) and both sit idle for a few
seconds.

Memory is the proportional set size (PSS, /proc/<pid>/smaps_rollup) of each
process on its own: the UI process, each web process (in the order they were
started: the main window's first), the network process, any other WebKit
process, and the host with its children. "app" is the UI, web and network
processes, the figure compared with the bare window; the host is reported on
its own. PSS splits a shared library's pages between the processes that map
it, so it moves with whatever else runs on the machine; the anonymous part
(Pss_Anon) is what a process holds itself and moves far less, so both are
printed. Runs alternate between the programs so all see the same machine load,
each run waits until the previous one's processes are gone, and every figure is
the median over the runs.

usage: startup_bench.py APP BARE [RUNS] [LABEL=APP ...]
  LABEL=APP adds another build of the app (say base=/path/to/tavro) to the same
  interleaved runs, so a change is measured before and after on one machine load.
"""
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PROBE = "[tavro] first page script"
READY = "[tavro] host ready"
IDLE_SECONDS = 5.0
READY_TIMEOUT_SECONDS = 60.0
MEMORY_TARGET = 1.15
STARTUP_TARGET = 1.20


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name (field 3 on), or None."""
    stat = read(f"/proc/{pid}/stat")
    return stat.rsplit(")", 1)[1].split() if stat else None


def descendants(pid):
    """pid and every process below it, parents before children."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = stat_fields(entry)
        if fields:
            children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop(0)
        out.append(p)
        todo.extend(sorted(children.get(p, [])))
    return out


def memory_kib(pid):
    """(PSS, anonymous PSS) of a process in KiB; zeros once it has gone."""
    pss = anon = 0
    for line in (read(f"/proc/{pid}/smaps_rollup") or "").splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
        elif line.startswith("Pss_Anon:"):
            anon = int(line.split()[1])
    return pss, anon


def pss_kib(pid):
    return memory_kib(pid)[0]


def role_of(comm):
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    if comm.startswith("WebKit"):
        return "webkit"
    return None


def classify(root):
    """Each process below `root` by role: [(name, in_app, pid)], the UI process first.

    Web processes are named by start order ("web 1" is the main window's); anything
    that is not a WebKit process is the host or one of its children, reported apart."""
    rows = [("ui", True, root)]
    webs, others = [], []
    for pid in descendants(root)[1:]:
        comm = (read(f"/proc/{pid}/comm") or "").strip()
        fields = stat_fields(pid)
        if fields is None:
            continue
        role = role_of(comm)
        if role == "web":
            webs.append((int(fields[19]), pid))  # field 22: start time
        elif role:
            rows.append((role, True, pid))
        else:
            others.append((f"host: {comm}" if not others else f"host child: {comm}", pid))
    for i, (_, pid) in enumerate(sorted(webs), 1):
        rows.insert(i, (f"web {i}", True, pid))
    rows.extend((name, False, pid) for name, pid in others)
    return rows


def wait_gone(pids, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in pids):
        time.sleep(0.05)


def read_lines(stream, lines):
    for line in stream:
        lines.put(line)
    lines.put(None)


def one_run(binary, wait_ready=True):
    """(first page script ms, workspace painted ms or None, {process name: (in_app, PSS KiB, anon KiB)})."""
    home = tempfile.mkdtemp(prefix="tavro-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               TAVRO_STARTUP_PROBE="1", TAVRO_READY_PROBE="local")
    start = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = queue.Queue()
    threading.Thread(target=read_lines, args=(proc.stdout, lines), daemon=True).start()
    pids = [proc.pid]
    try:
        startup_ms = ready_ms = None
        deadline = start + READY_TIMEOUT_SECONDS
        while True:
            try:
                line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"{binary} did not reach its workspace in {READY_TIMEOUT_SECONDS:.0f} s") from None
            if line is None:
                raise RuntimeError(f"{binary} exited before it was ready")
            if line.startswith(PROBE) and startup_ms is None:
                startup_ms = (time.monotonic() - start) * 1000
                if not wait_ready:
                    break
            if line.startswith(READY):
                ready_ms = (time.monotonic() - start) * 1000
                break
        if startup_ms is None:
            raise RuntimeError(f"{binary} was ready before its first page script")
        time.sleep(IDLE_SECONDS)
        rows = classify(proc.pid)
        pids = [pid for _, _, pid in rows]
        return startup_ms, ready_ms, {name: (in_app, *memory_kib(pid)) for name, in_app, pid in rows}
    finally:
        pids = list(dict.fromkeys(pids + descendants(proc.pid)))
        for p in reversed(pids):
            try:
                os.kill(p, 15)
            except OSError:
                pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        wait_gone(pids)
        shutil.rmtree(home, ignore_errors=True)


def summarise(runs):
    """Medians: start-up ms, workspace ms (or None), app PSS and anon KiB, and per process
    (in_app, PSS, anon, runs seen in)."""
    names = list(dict.fromkeys(name for _, _, procs in runs for name in procs))
    per = {}
    for name in names:
        seen = [procs[name] for _, _, procs in runs if name in procs]
        per[name] = (seen[0][0], statistics.median(s[1] for s in seen), statistics.median(s[2] for s in seen),
                     len(seen))
    app_pss = statistics.median(sum(v[1] for v in procs.values() if v[0]) for _, _, procs in runs)
    app_anon = statistics.median(sum(v[2] for v in procs.values() if v[0]) for _, _, procs in runs)
    ready = [r[1] for r in runs if r[1] is not None]
    return (statistics.median(r[0] for r in runs), statistics.median(ready) if ready else None, app_pss, app_anon,
            per)


def mib(kib):
    return f"{kib / 1024:7.1f}"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    app, bare = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    runs = int(rest.pop(0)) if rest and rest[0].isdigit() else 5
    programs = [("bare", bare), ("app", app)]
    for extra in rest:
        label, _, path = extra.partition("=")
        if not label or not path:
            sys.exit(f"not LABEL=APP: {extra}")
        programs.append((label, os.path.abspath(path)))
    results = {label: [] for label, _ in programs}
    for label, binary in programs:  # warm the file cache so no first measured run is an outlier
        one_run(binary, wait_ready=label != "bare")
    for i in range(runs):
        # A different program goes first in each round, so none always follows the same one.
        order = programs[i % len(programs):] + programs[:i % len(programs)]
        for label, binary in order:
            results[label].append(one_run(binary, wait_ready=label != "bare"))
    summary = {label: summarise(r) for label, r in results.items()}
    bare_start, _, bare_pss, bare_anon, _ = summary["bare"]
    print(f"platform start-up and idle memory, median of {runs} interleaved runs, {IDLE_SECONDS:.0f} s idle "
          f"(app: at its workspace with the host ready)")
    for label, _ in programs:
        start_ms, ready_ms, app_pss, app_anon, per = summary[label]
        ready = "" if ready_ms is None else f"   workspace painted {ready_ms:7.1f} ms"
        print(f"  {label}: first page script {start_ms:7.1f} ms{ready}")
        print(f"    idle PSS {mib(app_pss)} MiB (anonymous {mib(app_anon)} MiB) over the UI, web and network processes")
        for name, (in_app, pss, anon, seen) in per.items():
            note = "" if in_app else "   (not counted in the app)"
            if seen != runs:
                note += f"   (in {seen} of {runs} runs)"
            print(f"    {name:24} PSS {mib(pss)} MiB   anonymous {mib(anon)} MiB{note}")
    for label, _ in programs[1:]:
        start_ms, _, app_pss, app_anon, _ = summary[label]
        print(f"  ratio {label}/bare: start-up {start_ms / bare_start:.2f} (target <= {STARTUP_TARGET:.2f})   "
              f"memory {app_pss / bare_pss:.2f} (target <= {MEMORY_TARGET:.2f})   "
              f"anonymous memory {app_anon / bare_anon:.2f}")


if __name__ == "__main__":
    main()
