#!/usr/bin/env python3
"""The floors of the source tree: every folder stands above what it uses.

Checks, over the program's own folders (tests and benches aside):
  1. the folders' includes form no cycle: no folder includes a header of a folder that
     (directly or through others) includes one of its own. A folder and its subfolders
     other than ui/ count as one floor (data/tables, shell/services, ...);
  2. a subsystem's GUI-free core never includes its windows (X/ui/) and no Qt widget header;
  3. every library links only the program's libraries it uses: one of its files includes,
     directly or through other headers, a header of the library's folders.
Prints each breach and exits 1 if there is one.
Usage: floors_check.py <source root>
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
SKIP = {"tests", "bench", "docs", "scripts"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
WIDGET_INCLUDE = re.compile(r"^\s*#\s*include\s*<(QtWidgets/\w+|QtWidgets|Q(Widget|Dialog|Application|MainWindow|"
                            r"LineEdit|PushButton|Label|MessageBox|ComboBox|CheckBox|TableView|TreeView))>", re.M)


def kept(top):
    """A top folder of the program's own sources (not a build folder, tests or tools)."""
    return top not in SKIP and not top.startswith(".") and not os.path.exists(os.path.join(ROOT, top, "CMakeCache.txt"))


def source_files():
    for folder, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(folder, ROOT)
        if rel == ".":
            dirs[:] = [d for d in dirs if kept(d)]
            continue
        for f in files:
            if f.endswith((".h", ".cpp")):
                yield os.path.join(rel, f).replace(os.sep, "/")


FILES = sorted(source_files())
FILE_SET = set(FILES)
INCLUDES = {}
for path in FILES:
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    INCLUDES[path] = [i for i in INCLUDE.findall(text) if i in FILE_SET]
    if path.endswith(".cpp") or path.endswith(".h"):
        INCLUDES[path + "#widgets"] = bool(WIDGET_INCLUDE.search(text))


def floor(path):
    """The floor a file stands on: its top folder, or top/ui (and top/ui/...) for windows."""
    parts = path.split("/")[:-1]
    if len(parts) >= 2 and parts[1] == "ui":
        return parts[0] + "/ui"
    if parts[0] == "ui" or parts[0] == "runtime":
        # The window framework and the runtime hold layers of their own in subfolders
        # (ui/querywizard above ui, runtime/filter and runtime/widgets above runtime).
        return "/".join(parts[:2])
    return parts[0]


breaches = []

# 1. No cycle among the floors.
edges = defaultdict(set)
for path in FILES:
    for inc in INCLUDES[path]:
        a, b = floor(path), floor(inc)
        if a != b:
            edges[a].add(b)
state = {}


def visit(node, trail):
    state[node] = "open"
    for nxt in sorted(edges[node]):
        if state.get(nxt) == "open":
            cycle = trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            breaches.append("include cycle: " + " -> ".join(cycle))
        elif nxt not in state:
            visit(nxt, trail + [nxt])
    state[node] = "done"


for node in sorted(edges):
    if node not in state:
        visit(node, [node])

# 2. GUI-free cores.
cores = {p.split("/")[0] for p in FILES if "/ui/" in p and not p.startswith("ui/")}
for path in FILES:
    top = path.split("/")[0]
    if top in cores and floor(path) == top:
        for inc in INCLUDES[path]:
            if inc.startswith(top + "/ui/"):
                breaches.append(f"{path}: the GUI-free core includes its window {inc}")
        if INCLUDES[path + "#widgets"]:
            breaches.append(f"{path}: the GUI-free core includes a Qt widget header")

# 3. Libraries link what they use.
ADD_LIBRARY = re.compile(r"add_library\(\s*(\w+)\s+(STATIC|SHARED|OBJECT)\s+([^)]*)\)")
GLOB = re.compile(r"file\(\s*GLOB\s+(\w+)\s+(?:CONFIGURE_DEPENDS\s+)?([^)]*)\)")
LINK = re.compile(r"target_link_libraries\(\s*(\w+)\s+([^)]*)\)")
lib_folders = defaultdict(set)
links = defaultdict(set)
for folder, dirs, files in os.walk(ROOT):
    rel = os.path.relpath(folder, ROOT)
    if rel == ".":
        dirs[:] = [d for d in dirs if kept(d)]
        continue
    if "CMakeLists.txt" not in files:
        continue
    with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
        text = re.sub(r"#.*", "", f.read())
    globs = {m.group(1): m.group(2).split() for m in GLOB.finditer(text)}
    for m in ADD_LIBRARY.finditer(text):
        for src in m.group(3).split():
            patterns = globs.get(src[2:-1], []) if src.startswith("${") else [src]
            for p in patterns:
                lib_folders[m.group(1)].add(os.path.normpath(os.path.join(rel, os.path.dirname(p))).replace(os.sep, "/"))
    for m in LINK.finditer(text):
        links[m.group(1)].update(w for w in m.group(2).split() if w not in ("PUBLIC", "PRIVATE", "INTERFACE"))

reach_cache = {}


def reached(path):
    """Every file a file includes, directly or through other headers."""
    if path not in reach_cache:
        reach_cache[path] = set()
        todo = list(INCLUDES.get(path, []))
        while todo:
            inc = todo.pop()
            if inc not in reach_cache[path]:
                reach_cache[path].add(inc)
                todo.extend(INCLUDES.get(inc, []))
    return reach_cache[path]


for lib, folders in sorted(lib_folders.items()):
    own = [p for p in FILES if os.path.dirname(p) in folders]
    used = set()
    for p in own:
        used |= {os.path.dirname(i) for i in reached(p)}
    for dep in sorted(links[lib]):
        if dep in lib_folders and not (lib_folders[dep] & used):
            breaches.append(f"{lib} links {dep} but includes none of its headers")

for b in breaches:
    print(b)
sys.exit(1 if breaches else 0)
