#!/usr/bin/env python3
"""Fails when a statement text in the program's code names a declared table or column of the
tenant's database (data/tables/*.tables, ODBC tables) in another spelling than declared: on a
database of a case-sensitive collation that name does not exist.

    declared_spelling_check.py SOURCE_DIR

A statement text is a C++ string literal holding an SQL word; SQL string literals inside it
are data and left out, and so are texts for the in-memory SQLite work tables (SQLite compares
names without regard to case, and those tables declare their own spellings).
"""
import collections
import os
import re
import sys

FOLDERS = ["app", "archive", "calc", "data", "demo", "import", "masterdata", "report", "shell", "sqltools",
           "statements", "tenant", "viewer"]
SQL_WORD = re.compile(r"(?i)\b(select|update|insert|delete|from|where|alter|join|set)\b")
# English and SQL words that happen to be declared column names too.
NOT_NAMES = {"type", "date", "import", "name", "bezahlt"}


def declarations(root):
    spellings, work_tables = collections.defaultdict(set), set()
    odbc = False
    folder = os.path.join(root, "data", "tables")
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".tables"):
            continue
        for line in open(os.path.join(folder, file), encoding="utf-8"):
            m = re.match(r"\s*TABLE\((\w+),\s*\w+,\s*(\w+),\s*\"([^\"]*)\"", line)
            if m:
                odbc = m.group(2) == "ODBC"
                name = m.group(3).split(".")[-1]
                if odbc:
                    spellings[name.lower()].add(name)
                elif m.group(2) == "SQLITE":
                    work_tables.add(name.lower())
                continue
            if not odbc:
                continue
            column = re.search(r"COLUMN\(\"([^\"]*)\"\)", line)
            field = re.match(r"\s*F_\w+\((\w+)", line)
            if column:
                spellings[column.group(1).lower()].add(column.group(1))
            elif field:
                spellings[field.group(1).lower()].add(field.group(1))
    return spellings, work_tables


def main():
    root = sys.argv[1]
    spellings, work_tables = declarations(root)
    faults = []
    for folder in FOLDERS:
        for path, _, files in os.walk(os.path.join(root, folder)):
            for file in files:
                if not file.endswith((".cpp", ".h")):
                    continue
                full = os.path.join(path, file)
                source = open(full, encoding="utf-8", errors="replace").read()
                source = re.sub(r"//[^\n]*|#include[^\n]*", lambda m: " " * len(m.group(0)), source)
                for literal in re.finditer(r"\"((?:[^\"\\\n]|\\.)*)\"", source):
                    text = re.sub(r"'(?:[^']|'')*'", "''", literal.group(1))
                    if not SQL_WORD.search(text):
                        continue
                    words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text)
                    if any(w.lower() in work_tables for w in words):
                        continue
                    for w in words:
                        declared = spellings.get(w.lower())
                        if declared and w not in declared and w.lower() not in NOT_NAMES:
                            line = source.count("\n", 0, literal.start()) + 1
                            faults.append("%s:%d: %s, declared as %s" % (os.path.relpath(full, root), line, w,
                                                                         " or ".join(sorted(declared))))
    for f in faults:
        print(f)
    print("%d names in another spelling than declared" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
