#!/usr/bin/env python3
"""Fails when a source file of the shell includes a layer above its own.

lib/ (what every module may use) includes only lib/; platform/ (the framework
seam) includes lib/ and platform/; a feature module includes lib/, platform/
and itself, never another feature; only the assembly (app/, main.cpp)
includes feature modules.
"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
foundation = {"lib": {"lib"}, "platform": {"lib", "platform"}}

faults = []
for path in sorted(src.rglob("*")):
    if path.suffix not in {".cpp", ".hpp", ".h"}:
        continue
    rel = path.relative_to(src)
    if len(rel.parts) < 2 or rel.parts[0] == "app":
        continue
    layer = rel.parts[0]
    allowed = foundation.get(layer, {"lib", "platform", layer})
    for folder in include.findall(path.read_text(encoding="utf-8", errors="replace")):
        if folder not in allowed:
            faults.append(f"{rel}: includes {folder}/, which {layer}/ must not depend on")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
