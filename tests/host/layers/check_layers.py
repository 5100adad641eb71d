#!/usr/bin/env python3
"""The includes of the product's libraries against the layers of docs/architecture.md.

Each source file belongs to the library whose CMake source list names it; a header to the library
of its source of the same name (foo.h: foo.cpp, foo_win.cpp or foo_posix.cpp), else to the one
named below, else to the lowest library of its folder. An include of a header of a higher layer
fails the check; includes across to another library of the same layer are listed only.
Usage: check_layers.py SOURCE-ROOT"""
import os, re, sys
root = sys.argv[1]
layers = {  # the table of docs/architecture.md
    "onesetup_formats": 0, "onesetup_core": 0,
    "onesetup_install_portable": 1, "onesetup_ui_parsers": 1, "onesetup_ui_library_decoders": 1,
    "onesetup_platform": 2, "onesetup_core_win": 3, "onesetup_destination": 4,
    "onesetup_install": 5, "onesetup_ui": 5, "onesetup_pages": 6,
    "onesetup_installer_program": 7, "onesetup-stub": 7,
}
folders = ["core", "formats", "platform", "install", "ui", "destination", "installer"]
owner = {}
for folder in folders:
    text = open(os.path.join(root, folder, "CMakeLists.txt")).read()
    for m in re.finditer(r"add_(?:library|executable)\((\S+)\s+(?:STATIC|WIN32)\s+([^)]*)\)", text):
        name, body = m.group(1), m.group(2)
        if name not in layers: continue
        for src in body.split():
            if src.endswith((".cpp", ".rc")): owner[f"{folder}/{src}"] = name
headers = {  # header-only files with no source of their own to name their library
    "core/fatal_error_owner_win.h": "onesetup_core_win", "core/worker_wait_win.h": "onesetup_core_win",
    "ui/library_decoders.h": "onesetup_ui_library_decoders", "ui/control_ids.h": "onesetup_ui",
    "ui/pause_deadline.h": "onesetup_ui",
}
def library_of(path):
    if path in owner: return owner[path]
    if path in headers: return headers[path]
    folder, base = path.split("/", 1)
    stem = base.rsplit(".", 1)[0]
    for cand in (stem, stem + "_win", stem + "_posix", re.sub(r"_win$", "", stem)):
        if f"{folder}/{cand}.cpp" in owner: return owner[f"{folder}/{cand}.cpp"]
    # A header without a source of its own: the lowest library of its folder.
    libs = [l for p, l in owner.items() if p.startswith(folder + "/")]
    return min(libs, key=lambda l: layers[l]) if libs else None
up, side = [], []
for folder in folders:
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if not name.endswith((".cpp", ".h")): continue
        path = f"{folder}/{name}"
        lib = library_of(path)
        if lib is None or (path.endswith(".cpp") and path not in owner): continue
        for line in open(os.path.join(root, path), encoding="utf-8", errors="replace"):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m or m.group(1).split("/")[0] not in folders: continue
            target = library_of(m.group(1))
            if target is None or target == lib: continue
            entry = f"{path} [{lib}, {layers[lib]}] -> {m.group(1)} [{target}, {layers[target]}]"
            if layers[target] > layers[lib]: up.append(entry)
            elif layers[target] == layers[lib]: side.append(entry)
print(f"includes up a layer: {len(up)}")
for e in up: print("  " + e)
print(f"includes across to another library of the same layer: {len(side)}")
for e in side: print("  " + e)
sys.exit(1 if up else 0)
