#!/usr/bin/env python3
"""Cold start to the page's first script and idle memory, app vs bare WebKitGTK.

Both programs print "[tavro] first page script" when the first script of their
page runs (the app with TAVRO_STARTUP_PROBE=1). Memory is the proportional set
size (PSS) summed over the process and all its descendants (web and network
processes), taken after a few idle seconds. Runs alternate between the two so
both see the same machine load. Needs a display (run it under xvfb-run).

usage: startup_bench.py APP BARE [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PROBE = "[tavro] first page script"
IDLE_SECONDS = 4.0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(binary):
    home = tempfile.mkdtemp(prefix="tavro-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
               TAVRO_STARTUP_PROBE="1")
    start = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        startup_ms = None
        for line in proc.stdout:
            if line.startswith(PROBE):
                startup_ms = (time.monotonic() - start) * 1000
                break
        if startup_ms is None:
            raise RuntimeError(f"{binary} exited before its first page script")
        time.sleep(IDLE_SECONDS)
        procs = descendants(proc.pid)
        pss = sum(pss_kib(p) for p in procs)
        return startup_ms, pss / 1024, len(procs)
    finally:
        for p in reversed(descendants(proc.pid)):
            try:
                os.kill(p, 15)
            except OSError:
                pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    app, bare = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    results = {"app": [], "bare": []}
    one_run(bare)  # warm the file cache so the first measured run is not an outlier
    for _ in range(runs):
        results["bare"].append(one_run(bare))
        results["app"].append(one_run(app))
    med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v), v[0][2])
           for k, v in results.items()}
    print(f"platform start-up and idle memory, median of {runs} runs (PSS summed over the process tree)")
    for k in ("bare", "app"):
        print(f"  {k:4}: first page script {med[k][0]:7.1f} ms   idle PSS {med[k][1]:7.1f} MiB   ({med[k][2]} processes)")
    print(f"  ratio app/bare: start-up {med['app'][0] / med['bare'][0]:.2f} (target <= 1.20)   "
          f"memory {med['app'][1] / med['bare'][1]:.2f} (target <= 1.15)")


if __name__ == "__main__":
    main()
