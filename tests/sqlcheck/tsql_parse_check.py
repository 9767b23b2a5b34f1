#!/usr/bin/env python3
"""Reads every statement text the program sends to MS-SQL with a T-SQL parser nobody here
wrote (Debian's python3-sqlglot, read="tsql") and fails on each one it cannot read.

    tsql_parse_check.py --texts-tool BIN --mssql-tests BIN --out FOLDER [--filter GTEST_FILTER]

The texts: those the program builds without a server (the texts tool: the structure update's
statements for every declared table), and every statement the MS-SQL tests send to the
tests' TDS server while they run (recorded by the server). The distinct texts are written to
FOLDER/tsql_texts.txt (one a line, each with where it came from), their number printed.
"""
import argparse
import json
import os
import re
import subprocess
import sys

import sqlglot
from sqlglot.errors import ParseError, TokenError

# Valid T-SQL that sqlglot 10.6 cannot read, each with the reason: (pattern of the whole
# text, reason, rewrite). With a rewrite (pattern, replacement) the text is read again in the
# words sqlglot knows (each (pattern, replacement) of the rewrite in turn), so that the rest of it is still checked; without one it is taken as is.
ALLOWED = [
    # EXEC of a system procedure with named arguments (sp_getapplock, sp_releaseapplock):
    # sqlglot 10.6 has no EXEC statement.
    (r"(?si)\s*(DECLARE\s+@r\s+INT;\s*)?EXEC\s+(@r\s*=\s*)?sp_(get|release)applock\b.*", "EXEC of a system procedure", None),
    # SET of a session option (DATEFORMAT, LOCK_TIMEOUT, ...): sqlglot 10.6 reads SET only as
    # the assignment of a variable.
    (r"(?si)\s*SET\s+(DATEFORMAT|LOCK_TIMEOUT|NOCOUNT|ANSI_\w+|TEXTSIZE|QUOTED_IDENTIFIER|LANGUAGE|"
     r"TRANSACTION\s+ISOLATION\s+LEVEL|IMPLICIT_TRANSACTIONS|XACT_ABORT|CONCAT_NULL_YIELDS_NULL|ARITHABORT)\b.*",
     "SET of a session option", None),
    # SAVE TRANSACTION name / ROLLBACK TRANSACTION name: not in sqlglot 10.6's grammar.
    (r"(?si)\s*(SAVE|ROLLBACK)\s+TRAN(SACTION)?\s+\w+\s*", "savepoint statements", None),
    # CREATE INDEX ... ON schema.table (...): sqlglot 10.6 takes only a bare table name there,
    # no ASC/DESC after a column of the index, and no filter (WHERE ... after the columns);
    # the filter's condition is read on its own, as the condition of a query.
    (r"(?si)\s*create\s+(unique\s+)?((non)?clustered\s+)?index\s+\S+\s+on\s+\[?\w+\]?\.\S+\s*\(.*",
     "schema-qualified table, descending columns and filter of CREATE INDEX",
     [(r"(?i)(\bon\s+)\[?\w+\]?\.", r"\1"), (r"(?i)\s+(asc|desc)\b", ""),
      (r"(?si)^(.*?\))\s+WHERE\s+(.*)$", r"\1; SELECT 1 FROM t WHERE \2")]),
    # ALTER TABLE ... ALTER COLUMN c type [NOT] NULL: not in sqlglot 10.6's ALTER TABLE; the
    # column's definition is read as that of an added column.
    (r"(?si)\s*ALTER\s+TABLE\s+\S+\s+ALTER\s+COLUMN\s+.*", "ALTER COLUMN",
     [(r"(?si)^\s*ALTER\s+TABLE\s+(\S+)\s+ALTER\s+COLUMN\s+", r"ALTER TABLE \1 ADD ")]),
    # DROP INDEX name ON table: sqlglot 10.6 knows only the older DROP INDEX table.name.
    (r"(?si)\s*DROP\s+INDEX\s+\S+\s+ON\s+\S+\s*", "DROP INDEX ... ON",
     [(r"(?si)^\s*DROP\s+INDEX\s+(\S+)\s+ON\s+(\S+)\s*$", r"DROP INDEX \2.\1")]),
    # A key's index options and file group (WITH (IGNORE_DUP_KEY = OFF, ...) ON [PRIMARY]):
    # not in sqlglot 10.6's ALTER TABLE ... ADD CONSTRAINT.
    (r"(?si)\s*ALTER\s+TABLE\s+\S+\s+ADD\s+CONSTRAINT\s+.*\bWITH\s*\([^)]*\)(\s+ON\s+\S+)?\s*",
     "index options of a key", [(r"(?si)\s+WITH\s*\([^)]*\)(\s+ON\s+\S+)?\s*$", "")]),
]


def allowed(text):
    """The reason when the text is one sqlglot 10.6 cannot read though it is valid T-SQL,
    and the parse error of its rewrite (None when it reads)."""
    for pattern, reason, rewrite in ALLOWED:
        if re.fullmatch(pattern, text):
            if rewrite is None:
                return reason, None
            for find, replace in rewrite:
                text = re.sub(find, replace, text)
            return reason, parse_error(text)
    return None, None


def static_texts(tool):
    out = subprocess.run([tool], check=True, capture_output=True, text=True).stdout
    return [tuple(json.loads(line)) for line in out.splitlines() if line.strip()]


def recorded_texts(mssql_tests, folder, gtest_filter):
    record = os.path.join(folder, "recorded.jsonl")
    if os.path.exists(record):
        os.remove(record)
    env = dict(os.environ, QAV_TDS_STATEMENT_RECORD=record)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    run = subprocess.run([mssql_tests, "--gtest_filter=" + gtest_filter], env=env, capture_output=True, text=True,
                         cwd=folder)
    if run.returncode != 0:
        sys.stdout.write(run.stdout[-4000:])
        raise SystemExit("the MS-SQL tests failed (exit %d): their texts are not all there" % run.returncode)
    if "[  SKIPPED ]" in run.stdout and not os.path.exists(record):
        raise SystemExit("the MS-SQL tests were skipped: no TDS server here")
    texts = []
    with open(record, encoding="utf-8") as f:
        for line in f:
            texts.append(("sent by the MS-SQL tests", json.loads(line)))
    return texts


def parse_error(text):
    try:
        for tree in sqlglot.parse(text, read="tsql"):
            if tree is None and text.strip():
                return "nothing read"
    except (ParseError, TokenError) as e:
        return str(e).splitlines()[0]
    except Exception as e:  # an exception of the parser itself is a text it cannot read
        return "%s: %s" % (type(e).__name__, e)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--texts-tool", required=True)
    parser.add_argument("--mssql-tests", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--filter", default="*")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    texts = static_texts(args.texts_tool) + recorded_texts(args.mssql_tests, args.out, args.filter)
    distinct = {}
    for origin, text in texts:
        distinct.setdefault(text, origin)
    failures, allowed_count = [], 0
    listing = os.path.join(args.out, "tsql_texts.txt")
    with open(listing, "w", encoding="utf-8") as f:
        for text, origin in distinct.items():
            error = parse_error(text)
            reason = None
            if error:
                reason, rest = allowed(text)
                if reason and rest:
                    error, reason = "%s (rewritten for %s)" % (rest, reason), None
            if error and reason:
                allowed_count += 1
            elif error:
                failures.append((text, origin, error))
            f.write("%s\t%s\t%s\n" % ("FAIL" if error and not reason else "ALLOWED" if reason else "ok", origin,
                                      json.dumps(text, ensure_ascii=False)))
    print("sqlglot %s read %d distinct statement texts (%d in all: %d built without a server, the rest sent by "
          "the MS-SQL tests); %d allowed where sqlglot cannot read valid T-SQL; list: %s"
          % (sqlglot.__version__, len(distinct), len(texts), sum(1 for o, _ in texts if o != "sent by the MS-SQL tests"),
             allowed_count, listing))
    for text, origin, error in failures:
        print("NOT T-SQL (%s): %s\n    %s" % (origin, error, text[:600]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
