#!/usr/bin/env python3
"""A TDS 7.4 server for the tests: enough of MS-SQL's protocol for FreeTDS's ODBC driver.

    tds_test_server.py --port-file FILE --log FILE [--port N] [--rules FILE]
                       [--database tenant.db] [--lifetime SECONDS] [--parent PID]

It listens on 127.0.0.1 (port 0: a free one), writes the port to --port-file once it
listens, and serves every connection on a thread of its own: pre-login (no encryption
offered), login, SQL batches, remote procedure calls (sp_prepare, sp_execute,
sp_prepexec, sp_executesql, sp_unprepare: what FreeTDS sends for prepared statements and
their parameters), transaction manager requests (begin, commit, rollback, with the
transaction descriptors in ENVCHANGE tokens) and attentions (cancels).

A statement is answered by the first rule that matches it, else by the SQLite database
given with --database (tenant.db; its sibling files tenant.<Schema>.db are attached under
their schema's name), its MS-SQL text rewritten into SQLite's, else by an empty result
(a SELECT) or a count of 0.

Rules: a JSON file, read again whenever it changes, so a test may change them while the
program runs:
    {"rules": [ {"match": REGEX, ...what to do..., ...when...}, ... ]}
REGEX is searched in the statement's text (case-insensitive, "." matches line ends); a rule
with "on": "prelogin" applies to the pre-login (a stall there is a server that takes the
connection and answers nothing), "on": "login" is matched against "user=NAME db=NAME" at
the login, "on": "begin",
"commit" or "rollback" against a transaction manager request of that kind (REGEX may be
omitted). What to do:
    "columns": [[name, type], ...], "rows": [[v, ...], ...]   a result; type: int, bigint,
                                     float, text, datetime ("YYYY-MM-DD HH:MM:SS"), binary (hex)
    "rowcount": N                    no result, N rows affected
    "error": {"number": N, "message": TEXT, "class": 16, "state": 1}
    "stall": true | SECONDS          no answer (for ever, or that long, then the rest); an
                                     attention ends it with its acknowledgement unless
                                     "ignore_cancel": true
    "drop": true                     the connection is closed at once
    "drop_after_rows": N             the result's first N rows are sent, then it is closed
    "delay": SECONDS                 waits first, then does the rest (or answers normally)
    "applied_unanswered": true       ("on": "commit" or "rollback") the request is carried out
                                     but never answered (the answer lost on the way)
When: "once": true (the first match only), "after": N (from the N-th match on), "times": N
(the first N matches), "connection": K (only on the K-th connection of the server's run).

Log: one JSON object a line, flushed at once: {"t": seconds, "connection": K, "event": ...}
with event "listening" (port), "connect", "prelogin" (encryption the client asks for:
0 off, 1 on, 2 not supported, 3 required), "login" (user, password, database, app,
tds_version, packet_size), "statement" (proc: "batch" or the procedure, sql, params,
rule: the rule's index or null), "prepare", "unprepare", "transaction" (request,
begin_after), "stalling", "attention", "error" (number, message: what the statement got),
"dropped", "closed", "applied_unanswered" (request); "exception", "rules_error" and "database_error" tell a fault of the
server or its files. Ends after --lifetime seconds, when the process --parent ends, or on
SIGTERM.
"""
import argparse
import datetime
import decimal
import json
import os
import queue
import re
import socket
import sqlite3
import struct
import sys
import threading
import time
import traceback

COLLATION = b"\x09\x04\xd0\x00\x34"  # Latin1_General_CI_AS
START = time.time()
LOG_LOCK = threading.Lock()
ARGS = None

# Packet types.
P_BATCH, P_RPC, P_REPLY, P_ATTENTION, P_LOGIN7, P_TRANSACTION, P_PRELOGIN = 1, 3, 4, 6, 16, 14, 18
# Done status bits.
D_MORE, D_ERROR, D_COUNT, D_ATTN = 0x01, 0x02, 0x10, 0x20
T_DONE, T_DONEPROC, T_DONEINPROC = 0xFD, 0xFE, 0xFF


def log(connection, event, **fields):
    entry = {"t": round(time.time() - START, 3), "connection": connection, "event": event}
    entry.update(fields)
    line = json.dumps(entry, default=str, ensure_ascii=False)
    with LOG_LOCK:
        with open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(line + "\n")


# ---------------------------------------------------------------- rules

class Rules:
    """The rules file, read again when it changes, with each rule's count of matches."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.stamp = None
        self.rules = []
        self.hits = {}

    def _load(self):
        if not self.path:
            return
        try:
            st = os.stat(self.path)
        except OSError:
            self.rules, self.stamp = [], None
            return
        stamp = (st.st_mtime_ns, st.st_size)
        if stamp == self.stamp:
            return
        try:
            with open(self.path, encoding="utf-8") as f:
                self.rules = json.load(f).get("rules", [])
        except (OSError, ValueError) as e:
            log(0, "rules_error", message=str(e))
            self.rules = []
        self.stamp = stamp
        self.hits = {}

    def find(self, on, text, connection):
        with self.lock:
            self._load()
            for i, rule in enumerate(self.rules):
                if rule.get("on", "statement") != on:
                    continue
                if "match" in rule and not re.search(rule["match"], text, re.I | re.S):
                    continue
                if "connection" in rule and rule["connection"] != connection:
                    continue
                n = self.hits.get(i, 0) + 1
                self.hits[i] = n
                if rule.get("once") and n > 1:
                    continue
                if "times" in rule and n > rule["times"]:
                    continue
                if n < rule.get("after", 1):
                    continue
                return i, rule
        return None, None


# ---------------------------------------------------------------- encoding

def b_varchar(s):
    return bytes([len(s)]) + s.encode("utf-16-le")


def us_varchar(s):
    return struct.pack("<H", len(s)) + s.encode("utf-16-le")


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return b"\xe3" + struct.pack("<H", len(body)) + body


def done(token=T_DONE, status=0, count=None, command=0xC1):
    if count is not None:
        status |= D_COUNT
    return bytes([token]) + struct.pack("<HHQ", status, command, count or 0)


def message(token, number, text, cls, state=1):
    body = struct.pack("<iBB", number, state, cls) + us_varchar(text) + b_varchar("QAVTDS") + b_varchar("") \
        + struct.pack("<i", 1)
    return bytes([token]) + struct.pack("<H", len(body)) + body


def error_token(number, text, cls=16, state=1):
    return message(0xAA, number, text, cls, state)


PLP_UNKNOWN = 0xFFFFFFFFFFFFFFFE


def plp(data):
    out = struct.pack("<Q", len(data))
    for i in range(0, len(data), 4000):
        part = data[i:i + 4000]
        out += struct.pack("<I", len(part)) + part
    return out + struct.pack("<I", 0)


class Column:
    def __init__(self, name, kind):
        self.name, self.kind = name, kind  # int, bigint, float, text, longtext, datetime, binary

    def meta(self):
        out = struct.pack("<IH", 0, 0x0009)  # user type; flags: nullable, updatable unknown
        k = self.kind
        if k == "int":
            out += b"\x26\x04"
        elif k == "bigint":
            out += b"\x26\x08"
        elif k == "float":
            out += b"\x6d\x08"
        elif k == "datetime":
            out += b"\x6f\x08"
        elif k == "text":
            out += b"\xe7" + struct.pack("<H", 8000) + COLLATION
        elif k == "longtext":
            out += b"\xe7" + struct.pack("<H", 0xFFFF) + COLLATION
        else:  # binary: varbinary(max)
            out += b"\xa5" + struct.pack("<H", 0xFFFF)
        return out + b_varchar(self.name)

    def value(self, v):
        k = self.kind
        if k in ("int", "bigint", "float", "datetime"):
            if v is None:
                return b"\x00"
            if k == "int":
                return b"\x04" + struct.pack("<i", int(v))
            if k == "bigint":
                return b"\x08" + struct.pack("<q", int(v))
            if k == "float":
                return b"\x08" + struct.pack("<d", float(v))
            d = to_datetime(v)
            if d is None:
                return b"\x00"
            days = (d.date() - datetime.date(1900, 1, 1)).days
            ticks = round((d.hour * 3600 + d.minute * 60 + d.second + d.microsecond / 1e6) * 300)
            return b"\x08" + struct.pack("<iI", days, ticks)
        if k == "text":
            if v is None:
                return b"\xff\xff"
            b = text_of(v).encode("utf-16-le")
            return struct.pack("<H", len(b)) + b
        if v is None:
            return struct.pack("<Q", 0xFFFFFFFFFFFFFFFF)
        if k == "longtext":
            return plp(text_of(v).encode("utf-16-le"))
        if isinstance(v, str):
            v = bytes.fromhex(v) if re.fullmatch(r"(?:[0-9a-fA-F]{2})*", v) else v.encode("utf-8")
        return plp(bytes(v))


def text_of(v):
    if isinstance(v, bytes):
        return v.decode("utf-8", "replace")
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def to_datetime(v):
    if isinstance(v, datetime.datetime):
        return v
    s = str(v).strip().replace("T", " ")
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"):
        try:
            return datetime.datetime.strptime(s[:26], fmt)
        except ValueError:
            pass
    return None


class StoredDateTime(str):
    """A value of a DATETIME or DATE column, as SQLite holds it."""


def result_columns(names, rows):
    """The wire type of each column from its values (NULLs alone: text)."""
    cols = []
    for i, name in enumerate(names):
        kinds = set()
        longest = 0
        for r in rows:
            v = r[i]
            if v is None:
                continue
            if isinstance(v, StoredDateTime) and to_datetime(v) is not None:
                kinds.add("datetime")
            elif isinstance(v, bool) or isinstance(v, int):
                kinds.add("bigint")
            elif isinstance(v, float):
                kinds.add("float")
            elif isinstance(v, (bytes, bytearray, memoryview)):
                kinds.add("binary")
            else:
                kinds.add("text")
                longest = max(longest, len(str(v)))
        if kinds == {"datetime"}:
            kind = "datetime"
        elif kinds and kinds <= {"bigint"}:
            kind = "bigint"
        elif kinds and kinds <= {"bigint", "float"}:
            kind = "float"
        elif "binary" in kinds:
            kind = "binary"
        else:
            kind = "longtext" if longest > 4000 else "text"
        cols.append(Column(name or "", kind))
    return cols


def colmetadata(cols):
    return b"\x81" + struct.pack("<H", len(cols)) + b"".join(c.meta() for c in cols)


def row_token(cols, values):
    return b"\xd1" + b"".join(c.value(v) for c, v in zip(cols, values))


class Answer:
    """What a statement gives: results (columns, rows), a count, or an error."""

    def __init__(self):
        self.results = []  # (cols, rows)
        self.count = None
        self.error = None  # (number, text, class, state)


# ---------------------------------------------------------------- MS-SQL on SQLite

def split_statements(sql):
    parts, cur, quote = [], "", None
    for ch in sql:
        if quote:
            cur += ch
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
            cur += ch
        elif ch == ";":
            if cur.strip():
                parts.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return parts


def outside_quotes(sql, fn, literal=lambda text: text):
    """Applies fn to the parts of sql outside string literals, literal to each literal."""
    out, i = [], 0
    for m in re.finditer(r"'(?:[^']|'')*'", sql):
        out.append(fn(sql[i:m.start()]))
        out.append(literal(m.group(0)))
        i = m.end()
    out.append(fn(sql[i:]))
    return "".join(out)


class ConversionError(Exception):
    """A date text the session's DATEFORMAT cannot read (MS-SQL's error 242)."""


SESSION = threading.local()  # the settings of the session whose statement runs on this thread


def session_dateformat():
    settings = getattr(SESSION, "settings", None)
    return settings["DATEFORMAT"] if settings else "mdy"


def read_date_text(text, dateformat):
    """(year, month, day, time or None) of a date text as MS-SQL reads it into a datetime under
    the DATEFORMAT given, None for a text that is no date; ConversionError for one out of range.
    Unambiguous whatever the DATEFORMAT: 'YYYY-MM-DDThh:mm:ss' (eight digits alone are left
    as they are: here they are far more often a number kept as text)."""
    if True:
        m = re.fullmatch(r"(\d{4})-(\d{1,2})-(\d{1,2})T(\d{1,2}:\d{2}:\d{2}(?:\.\d+)?)", text)
        if m:
            y, mo, d, t = int(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4)
        else:
            m = re.fullmatch(r"(\d{1,4})([./-])(\d{1,2})\2(\d{1,4})(?: (\d{1,2}:\d{2}(?::\d{2}(?:\.\d+)?)?))?", text)
            if not m:
                return None
            a, b, c, t = m.group(1), m.group(3), m.group(4), m.group(5)
            if len(a) == 4:
                # A year first: read year-day-month where the day comes before the month.
                order = "ydm" if dateformat in ("dmy", "dym", "ydm") else "ymd"
            elif len(c) == 4:
                order = dateformat if dateformat in ("mdy", "dmy") else ("dmy" if dateformat.index("d") < dateformat.index("m") else "mdy")
            else:
                return None
            parts = dict(zip(order, (int(a), int(b), int(c))))
            y, mo, d = parts["y"], parts["m"], parts["d"]
    try:
        datetime.date(y, mo, d)
        if y < 1753:
            raise ValueError
    except ValueError:
        raise ConversionError(text)
    return y, mo, d, t


def date_literal(text):
    """A date text as the session's DATEFORMAT reads it ('31.01.2026 23:59:59' after SET
    DATEFORMAT dmy), as SQLite compares it ('2026-01-31 23:59:59')."""
    read = read_date_text(text[1:-1], session_dateformat()) if len(text) > 2 else None
    if read is None:
        return text
    y, mo, d, t = read
    out = "%04d-%02d-%02d" % (y, mo, d)
    if t is not None:
        h, rest = t.split(":", 1)
        rest = rest.split(".")[0]
        out += " %02d:%s" % (int(h), rest if rest.count(":") else rest + ":00")
    return "'" + out + "'"


def rewrite_words(s):
    s = re.sub(r"(?:\b[A-Za-z_][A-Za-z0-9_]*|\[[^\]]+\])\.(\[?INFORMATION_SCHEMA\]?)\.", r"\1.", s, flags=re.I)
    s = re.sub(r"\[([^\]]*)\]", r'"\1"', s)
    s = re.sub(r'(?<![\w."])"?dbo"?\.', "", s, flags=re.I)
    s = re.sub(r"\bN'", "'", s)
    s = re.sub(r"@P(\d+)\b", r"?\1", s)
    s = re.sub(r"\bDATALENGTH\s*\(", "LENGTH(", s, flags=re.I)
    s = re.sub(r"\bISNULL\s*\(", "IFNULL(", s, flags=re.I)
    s = re.sub(r"\bSUBSTRING\s*\(", "SUBSTR(", s, flags=re.I)
    s = re.sub(r"\bGETDATE\s*\(\s*\)", "datetime('now','localtime')", s, flags=re.I)
    s = re.sub(r"\bAS\s+N?VARCHAR\s*\(\s*(MAX|\d+)\s*\)", "AS TEXT", s, flags=re.I)
    s = re.sub(r"\bAS\s+VARBINARY\s*\(\s*(MAX|\d+)\s*\)", "AS BLOB", s, flags=re.I)
    s = re.sub(r"\bVARBINARY\s*\(\s*MAX\s*\)", "BLOB", s, flags=re.I)
    s = re.sub(r"\bN?VARCHAR\s*\(\s*MAX\s*\)", "TEXT", s, flags=re.I)
    s = re.sub(r"\bWITH\s*\(\s*NOLOCK\s*\)", "", s, flags=re.I)
    return s


def ddl(s):
    """The structure statements MS-SQL has and SQLite words otherwise."""
    # An index is dropped by its name alone; a primary key constraint is a unique index.
    s = re.sub(r"^\s*DROP\s+INDEX\s+(\S+)\s+ON\s+\S+\s*$", r"DROP INDEX \1", s, flags=re.I)
    m = re.match(r"^\s*ALTER\s+TABLE\s+(\S+)\s+ADD\s+CONSTRAINT\s+(\S+)\s+PRIMARY\s+KEY\s*(\([^)]*\))", s, re.I)
    if m:
        return "CREATE UNIQUE INDEX %s ON %s %s" % (m.group(2), m.group(1), m.group(3))
    s = re.sub(r"\bCREATE\s+(UNIQUE\s+)?(?:NON)?CLUSTERED\s+INDEX\b", r"CREATE \1INDEX", s, flags=re.I)
    s = re.sub(r"\s+WITH\s*\([^)]*\)(\s+ON\s+\S+)?\s*$", "", s, flags=re.I)
    # A column added NOT NULL needs a value for the rows there (MS-SQL refuses it on a table
    # with rows; the program adds such columns to new tables only).
    if re.match(r"^\s*ALTER\s+TABLE\s+\S+\s+ADD\s+(?!CONSTRAINT)", s, re.I) and re.search(r"\bNOT\s+NULL\s*$", s, re.I) \
            and not re.search(r"\bDEFAULT\b", s, re.I):
        s += " DEFAULT 0"
    return s


def call_arguments(s, start):
    """The arguments of the call whose "(" is at start, and the index after its ")"."""
    args, depth, quote, cur, i = [], 0, False, "", start + 1
    while i < len(s):
        ch = s[i]
        if quote:
            cur += ch
            if ch == "'":
                quote = False
        elif ch == "'":
            quote = True
            cur += ch
        elif ch == "(":
            depth += 1
            cur += ch
        elif ch == ")":
            if depth == 0:
                args.append(cur.strip())
                return args, i + 1
            depth -= 1
            cur += ch
        elif ch == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
        else:
            cur += ch
        i += 1
    return None, len(s)


def rewrite_calls(s, name, make):
    """Every call of the function `name` (outside literals) as make(arguments) gives it."""
    out, i = "", 0
    pattern = re.compile(r"'(?:[^']|'')*'|\b%s\s*\(" % name, re.I)
    while True:
        m = pattern.search(s, i)
        if not m:
            return out + s[i:]
        if m.group(0).startswith("'"):
            out += s[i:m.end()]
            i = m.end()
            continue
        args, end = call_arguments(s, m.end() - 1)
        if args is None:
            return out + s[i:]
        out += s[i:m.start()] + make([rewrite_calls(a, name, make) for a in args])
        i = end


def day_difference(args):
    """DATEDIFF(day, a, b): the days between the dates of a and b."""
    first = re.sub(r"^'(\d{4})(\d{2})(\d{2})'$", r"'\1-\2-\3'", args[1])
    return "CAST(julianday(date(%s)) - julianday(date(%s)) AS INTEGER)" % (args[2], first)


def to_sqlite(sql):
    """The SQLite text of one MS-SQL statement."""
    s = ddl(outside_quotes(sql, rewrite_words, date_literal))
    s = rewrite_calls(s, "DATEDIFF", lambda a: day_difference(a) if len(a) == 3 and a[0].lower() == "day"
                      else "DATEDIFF(%s)" % ", ".join(a))
    s = rewrite_calls(s, "CHARINDEX", lambda a: "instr(%s, %s)" % (a[1], a[0]) if len(a) == 2
                      else "CHARINDEX(%s)" % ", ".join(a))
    # LEN leaves trailing blanks out.
    s = rewrite_calls(s, "LEN", lambda a: "length(rtrim(%s))" % ", ".join(a))
    s = re.sub(r"\s+OFFSET\s+(\d+)\s+ROWS\s+FETCH\s+(?:NEXT|FIRST)\s+(\d+)\s+ROWS\s+ONLY\s*$",
               r" LIMIT \2 OFFSET \1", s, flags=re.I)
    # TOP n after the statement's first SELECT becomes a LIMIT at its end.
    m = re.match(r"(\s*SELECT\s+(?:DISTINCT\s+)?)TOP\s*\(?\s*(\d+)\s*\)?\s+", s, re.I)
    if m:
        s = m.group(1) + s[m.end():] + " LIMIT " + m.group(2)
    return s


def sqlite_param(v):
    if isinstance(v, datetime.datetime):
        text = v.strftime("%Y-%m-%d %H:%M:%S")
        return text
    if isinstance(v, decimal.Decimal):
        return float(v)
    return v


# ---------------------------------------------------------------- session settings

SETTING_DEFAULTS = {"DATEFORMAT": "mdy", "LOCK_TIMEOUT": -1}  # us_english, wait for ever
LANGUAGE_DATEFORMATS = {"us_english": "mdy", "english": "mdy", "deutsch": "dmy", "german": "dmy",
                        "british": "dmy", "français": "dmy", "italiano": "dmy"}


def new_settings():
    return dict(SETTING_DEFAULTS)


def apply_set(settings, statement):
    """A SET statement of an option the server keeps for the session (DATEFORMAT, LANGUAGE,
    LOCK_TIMEOUT) applied to settings; every other SET is taken and has no effect."""
    m = re.fullmatch(r"SET\s+DATEFORMAT\s+(\w+)\s*", statement, re.I)
    if m and m.group(1).lower() in ("mdy", "dmy", "ymd", "ydm", "myd", "dym"):
        settings["DATEFORMAT"] = m.group(1).lower()
    m = re.fullmatch(r"SET\s+LANGUAGE\s+\[?'?([^\]']+)'?\]?\s*", statement, re.I)
    if m and m.group(1).strip().lower() in LANGUAGE_DATEFORMATS:
        settings["DATEFORMAT"] = LANGUAGE_DATEFORMATS[m.group(1).strip().lower()]
    m = re.fullmatch(r"SET\s+LOCK_TIMEOUT\s+(-?\d+)\s*", statement, re.I)
    if m:
        settings["LOCK_TIMEOUT"] = int(m.group(1))


class Cancelled(Exception):
    """An attention ended a statement's wait for a lock."""


# ---------------------------------------------------------------- reserved words

RESERVED = set("""
ADD ALL ALTER AND ANY AS ASC AUTHORIZATION BACKUP BEGIN BETWEEN BREAK BROWSE BULK BY CASCADE CASE
CHECK CHECKPOINT CLOSE CLUSTERED COALESCE COLLATE COLUMN COMMIT COMPUTE CONSTRAINT CONTAINS
CONTAINSTABLE CONTINUE CONVERT CREATE CROSS CURRENT CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP
CURRENT_USER CURSOR DATABASE DBCC DEALLOCATE DECLARE DEFAULT DELETE DENY DESC DISK DISTINCT
DISTRIBUTED DOUBLE DROP DUMP ELSE END ERRLVL ESCAPE EXCEPT EXEC EXECUTE EXISTS EXIT EXTERNAL FETCH
FILE FILLFACTOR FOR FOREIGN FREETEXT FREETEXTTABLE FROM FULL FUNCTION GOTO GRANT GROUP HAVING
HOLDLOCK IDENTITY IDENTITY_INSERT IDENTITYCOL IF IN INDEX INNER INSERT INTERSECT INTO IS JOIN KEY
KILL LEFT LIKE LINENO LOAD MERGE NATIONAL NOCHECK NONCLUSTERED NOT NULL NULLIF OF OFF OFFSETS ON
OPEN OPENDATASOURCE OPENQUERY OPENROWSET OPENXML OPTION OR ORDER OUTER OVER PERCENT PIVOT PLAN
PRECISION PRIMARY PRINT PROC PROCEDURE PUBLIC RAISERROR READ READTEXT RECONFIGURE REFERENCES
REPLICATION RESTORE RESTRICT RETURN REVERT REVOKE RIGHT ROLLBACK ROWCOUNT ROWGUIDCOL RULE SAVE
SCHEMA SECURITYAUDIT SELECT SEMANTICKEYPHRASETABLE SEMANTICSIMILARITYDETAILSTABLE
SEMANTICSIMILARITYTABLE SESSION_USER SET SETUSER SHUTDOWN SOME STATISTICS SYSTEM_USER TABLE
TABLESAMPLE TEXTSIZE THEN TO TOP TRAN TRANSACTION TRIGGER TRUNCATE TRY_CONVERT TSEQUAL UNION
UNIQUE UNPIVOT UPDATE UPDATETEXT USE USER VALUES VARYING VIEW WAITFOR WHEN WHERE WHILE WITH
WRITETEXT""".split())
# Reserved words that are functions without parentheses: the login, not a column.
NILADIC_USERS = {"USER", "CURRENT_USER", "SESSION_USER", "SYSTEM_USER"}


def masked(sql):
    """sql with its literals, bracketed and double-quoted names made neutral ('' and x)."""
    return re.sub(r"'(?:[^']|'')*'|\[[^\]]*\]|\"[^\"]*\"", lambda m: "''" if m.group(0)[0] == "'" else "x", sql)


def top_level_items(text):
    items, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            items.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        items.append(cur.strip())
    return items


def closing(text, start):
    """The index of the ")" that closes the "(" at start."""
    depth = 0
    for i in range(start, len(text)):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return i
    return len(text)


def reserved_word_misuse(statement):
    """The reserved word a statement uses bare where it names a column, table, index or
    alias (MS-SQL answers Msg 156), or None."""
    s = masked(statement)
    word = lambda w: w.upper() in RESERVED
    for m in re.finditer(r"(?<!\d)\.\s*([A-Za-z_]\w*)", s):
        if word(m.group(1)):
            return m.group(1)
    for m in re.finditer(r"\bAS\s+([A-Za-z_]\w*)", s, re.I):
        if word(m.group(1)) and m.group(1).upper() not in ("SELECT", "WITH", "BEGIN", "RETURN"):
            return m.group(1)
    lists = []  # column lists: each item's first word is a name
    m = re.match(r"\s*INSERT\s+INTO\s+[^\s(]+\s*\(", s, re.I)
    if m:
        lists.append(s[m.end():closing(s, m.end() - 1)])
    m = re.match(r"\s*CREATE\s+TABLE\s+[^\s(]+\s*\(", s, re.I)
    if m:
        lists.append(s[m.end():closing(s, m.end() - 1)])
    m = re.match(r"\s*CREATE\s+(?:UNIQUE\s+)?(?:(?:NON)?CLUSTERED\s+)?INDEX\s+(\w+)\s+ON\s+[^\s(]+\s*\(", s, re.I)
    if m:
        if word(m.group(1)):
            return m.group(1)
        lists.append(s[m.end():closing(s, m.end() - 1)])
    m = re.match(r"\s*UPDATE\s+\S+\s+SET\s+(.*?)(?:\bWHERE\b|\bFROM\b|$)", s, re.I | re.S)
    if m:
        lists.append(",".join(i.split("=")[0] for i in top_level_items(m.group(1))))
    m = re.match(r"\s*ALTER\s+TABLE\s+\S+\s+(?:ADD|ALTER\s+COLUMN|DROP\s+COLUMN)\s+(\w+)", s, re.I)
    if m and word(m.group(1)) and m.group(1).upper() not in (
            "CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK", "DEFAULT"):
        return m.group(1)
    m = re.match(r"\s*SELECT\s+(?:DISTINCT\s+)?(?:TOP\s*\(?\s*\d+\s*\)?\s+)?(.*?)\bFROM\b", s, re.I | re.S)
    if m:
        lists.append(",".join(i for i in top_level_items(m.group(1)) if re.fullmatch(r"\w+", i)))
    for m in re.finditer(r"\b(?:ORDER|GROUP)\s+BY\s+(.*?)(?:\bHAVING\b|\bUNION\b|\bOFFSET\b|\)|$)", s, re.I | re.S):
        lists.append(",".join(re.sub(r"\s+(ASC|DESC)$", "", i, flags=re.I) for i in top_level_items(m.group(1))
                              if re.fullmatch(r"\w+(\s+(ASC|DESC))?", i, re.I)))
    for items in lists:
        for item in top_level_items(items):
            first = re.match(r"\s*([A-Za-z_]\w*)", item)
            if not first:
                continue
            w = first.group(1)
            if word(w) and w.upper() not in ("CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK", "INDEX") \
                    and not (w.upper() in NILADIC_USERS and not re.match(r"\s*(INSERT|CREATE|UPDATE)", s, re.I)):
                return w
    return None


def with_login(statement, login):
    """USER and its kin, bare outside a name: the login's name, as MS-SQL gives it."""
    def words(part):
        return re.sub(r"(?<![.\w@#])(USER|CURRENT_USER|SESSION_USER|SYSTEM_USER)\b(?!\s*\()",
                      "'" + login.replace("'", "''") + "'", part, flags=re.I)
    out, i = [], 0
    for m in re.finditer(r"'(?:[^']|'')*'|\[[^\]]*\]|\"[^\"]*\"", statement):
        out.append(words(statement[i:m.start()]))
        out.append(m.group(0))
        i = m.end()
    out.append(words(statement[i:]))
    return "".join(out)


MADE_NOT_NULL = set()  # (table, column) made NOT NULL by ALTER COLUMN (SQLite cannot change a column)
MADE_NOT_NULL_GUARD = threading.Lock()


def table_and_schema(name):
    name = re.sub(r'[\[\]"]', "", name)
    name = re.sub(r"^dbo\.", "", name, flags=re.I)
    schema, _, table = name.rpartition(".")
    return schema or "main", table


def alter_column(db, statement):
    """ALTER TABLE t ALTER COLUMN c TYPE [NOT] NULL as MS-SQL answers it: an Answer, or None
    for another statement. A column made NOT NULL holding a NULL is refused (515); otherwise
    the column counts as NOT NULL from then on (its type stays as SQLite has it)."""
    m = re.match(r"\s*ALTER\s+TABLE\s+(\S+)\s+ALTER\s+COLUMN\s+(\[[^\]]+\]|\w+)\s+(.*?)\s*$", statement, re.I | re.S)
    if not m:
        return None
    answer = Answer()
    schema, table = table_and_schema(m.group(1))
    column = m.group(2).strip("[]")
    try:
        names = [r[1].lower() for r in db.execute('PRAGMA "%s".table_info("%s")' % (schema, table)).fetchall()]
        if not names:
            answer.error = (4902, "Cannot find the object \"%s\" because it does not exist or you do not have "
                            "permissions." % table, 16, 1)
            return answer
        if column.lower() not in names:
            answer.error = (4924, "ALTER TABLE ALTER COLUMN failed because column '%s' does not exist in table '%s'."
                            % (column, table), 16, 1)
            return answer
        if re.search(r"\bNOT\s+NULL\s*$", m.group(3), re.I):
            nulls = db.execute('SELECT COUNT(*) FROM "%s"."%s" WHERE "%s" IS NULL' % (schema, table, column)).fetchone()[0]
            if nulls:
                answer.error = (515, "Cannot insert the value NULL into column '%s', table '%s'; column does not allow "
                                "nulls. UPDATE fails." % (column, table), 16, 2)
                return answer
            with MADE_NOT_NULL_GUARD:
                MADE_NOT_NULL.add((table.lower(), column.lower()))
        else:
            with MADE_NOT_NULL_GUARD:
                MADE_NOT_NULL.discard((table.lower(), column.lower()))
    except sqlite3.Error as e:
        answer.error = sqlite_error(e)
        return answer
    answer.count = 0
    return answer


def nullable_key_columns(db, statement):
    """A primary key added on a nullable column: (table, column), which MS-SQL refuses
    (Msg 8111), or None."""
    m = re.match(r"\s*ALTER\s+TABLE\s+(\S+)\s+ADD\s+(?:CONSTRAINT\s+\S+\s+)?PRIMARY\s+KEY\s*"
                 r"(?:(?:NON)?CLUSTERED\s*)?\(([^)]*)\)", statement, re.I)
    if not m:
        return None
    schema, name = table_and_schema(m.group(1))
    try:
        info = db.execute('PRAGMA "%s".table_info("%s")' % (schema, name)).fetchall()
    except sqlite3.Error:
        return None
    with MADE_NOT_NULL_GUARD:
        nullable = {col.lower(): not notnull and not pk and (name.lower(), col.lower()) not in MADE_NOT_NULL
                    for _, col, _, notnull, _, pk in info}
    for column in m.group(2).split(","):
        column = re.sub(r'[\[\]"]|\s+(ASC|DESC)\s*$', "", column.strip(), flags=re.I).strip()
        if nullable.get(column.lower()):
            return name, column
    return None


LOCK_SLICE = 0.05     # seconds of SQLite's own wait between two looks at the lock time-out
COMMIT_WAIT_MS = 2000
APP_LOCKS = {}  # resource -> connection holding it
APP_LOCKS_GUARD = threading.Lock()


class Database:
    """One connection's SQLite session on the tenant's files."""

    def __init__(self, path, connection):
        self.connection = connection
        self.db = sqlite3.connect(path, timeout=LOCK_SLICE, isolation_level=None, check_same_thread=False,
                                  detect_types=sqlite3.PARSE_DECLTYPES)
        self.settings = new_settings()  # the session's, replaced by the session's own dict
        self.login = "dbo"
        self.cancelled = lambda: False  # whether an attention came (set by the session)
        base = path[:-3] if path.endswith(".db") else path
        folder = os.path.dirname(os.path.abspath(path))
        prefix = os.path.basename(base) + "."
        for name in sorted(os.listdir(folder)):
            if name.startswith(prefix) and name.endswith(".db"):
                schema = name[len(prefix):-3]
                if schema and "." not in schema:
                    self.db.execute("ATTACH DATABASE ? AS \"%s\"" % schema, (os.path.join(folder, name),))
        self.db.execute("ATTACH DATABASE ':memory:' AS INFORMATION_SCHEMA")
        self._catalogue()

    def _catalogue(self):
        c = self.db
        create_catalogue_table(c, "CREATE TABLE INFORMATION_SCHEMA.COLUMNS (TABLE_CATALOG TEXT COLLATE NOCASE, "
                  "TABLE_SCHEMA TEXT COLLATE NOCASE, TABLE_NAME TEXT COLLATE NOCASE, COLUMN_NAME TEXT COLLATE NOCASE, "
                  "ORDINAL_POSITION INT, DATA_TYPE TEXT COLLATE NOCASE, CHARACTER_MAXIMUM_LENGTH INT, "
                  "IS_NULLABLE TEXT)")
        create_catalogue_table(c, "CREATE TABLE INFORMATION_SCHEMA.TABLES (TABLE_CATALOG TEXT COLLATE NOCASE, "
                  "TABLE_SCHEMA TEXT COLLATE NOCASE, TABLE_NAME TEXT COLLATE NOCASE, TABLE_TYPE TEXT)")
        create_catalogue_table(c, "CREATE TABLE INFORMATION_SCHEMA.ROUTINES (ROUTINE_NAME TEXT COLLATE NOCASE, ROUTINE_TYPE TEXT)")
        create_catalogue_table(c, "CREATE TABLE INFORMATION_SCHEMA.VIEWS (TABLE_NAME TEXT COLLATE NOCASE)")
        schemas = [r[1] for r in c.execute("PRAGMA database_list") if r[1] not in ("temp", "INFORMATION_SCHEMA")]
        for schema in schemas:
            owner = "dbo" if schema == "main" else schema
            for name, kind in c.execute('SELECT name, type FROM "%s".sqlite_master WHERE type IN (\'table\', '
                                        "'view') AND name NOT LIKE 'sqlite_%%'" % schema).fetchall():
                c.execute("INSERT INTO INFORMATION_SCHEMA.TABLES VALUES ('eazybusiness', ?, ?, ?)",
                          (owner, name, "VIEW" if kind == "view" else "BASE TABLE"))
                if kind == "view":
                    c.execute("INSERT INTO INFORMATION_SCHEMA.VIEWS VALUES (?)", (name,))
                for cid, col, decl, notnull, _, _ in c.execute('PRAGMA "%s".table_info("%s")' % (schema, name)).fetchall():
                    dtype, length = mssql_type(decl)
                    c.execute("INSERT INTO INFORMATION_SCHEMA.COLUMNS VALUES ('eazybusiness', ?, ?, ?, ?, ?, ?, ?)",
                              (owner, name, col, cid + 1, dtype, length, "NO" if notnull else "YES"))

    def close(self):
        with APP_LOCKS_GUARD:
            for resource in [r for r, c in APP_LOCKS.items() if c == self.connection]:
                del APP_LOCKS[resource]
        try:
            self.db.close()
        except sqlite3.Error:
            pass

    def begin(self):
        if not self.db.in_transaction:
            self.db.execute("BEGIN")

    def commit(self):
        if self.db.in_transaction:
            # MS-SQL's commit waits for no other session's locks; SQLite's waits for readers.
            self.waiting(lambda: self.db.execute("COMMIT"), COMMIT_WAIT_MS)

    def rollback(self):
        if self.db.in_transaction:
            self.db.execute("ROLLBACK")

    def waiting(self, call, timeout_ms):
        """call, tried again while another session holds the lock it needs: for the session's
        LOCK_TIMEOUT (-1: until an attention cancels the statement), then "database is locked"
        (1222)."""
        end = None if timeout_ms < 0 else time.time() + timeout_ms / 1000.0
        while True:
            try:
                return call()
            except sqlite3.OperationalError as e:
                if "locked" not in str(e) and "busy" not in str(e):
                    raise
                if end is not None and time.time() >= end:
                    raise
                if self.cancelled():
                    raise Cancelled()

    def run(self, sql, params):
        answer = Answer()
        values = [sqlite_param(v) for v in params]
        applock = re.search(r"sp_getapplock\s+@Resource\s*=\s*N?'([^']*)'", sql, re.I)
        if applock:
            with APP_LOCKS_GUARD:
                holder = APP_LOCKS.get(applock.group(1))
                granted = holder in (None, self.connection)
                if granted:
                    APP_LOCKS[applock.group(1)] = self.connection
            if re.search(r"\bSELECT\s+@r\b", sql, re.I):
                answer.results.append(([Column("", "int")], [(0 if granted else -1,)]))
            return answer
        release = re.search(r"sp_releaseapplock\s+@Resource\s*=\s*N?'([^']*)'", sql, re.I)
        if release:
            with APP_LOCKS_GUARD:
                if APP_LOCKS.get(release.group(1)) == self.connection:
                    del APP_LOCKS[release.group(1)]
            return answer
        SESSION.settings = self.settings
        for statement in split_statements(sql):
            refused = mssql_refusal(self, statement)
            if refused:
                answer.error = refused
                return answer
            if savepoint_statement(self.db, statement, answer):
                if answer.error:
                    return answer
                continue
            if re.match(r"SET\b", statement, re.I):
                apply_set(self.settings, statement)
                continue
            if re.match(r"(DECLARE|PRINT|USE)\b", statement, re.I):
                continue
            bare = reserved_word_misuse(statement)
            if bare:
                answer.error = (156, "Incorrect syntax near the keyword '%s'." % bare.upper(), 15, 1)
                return answer
            altered = alter_column(self.db, statement)
            if altered:
                if altered.error:
                    answer.error = altered.error
                    return answer
                answer.count = 0
                continue
            key = nullable_key_columns(self.db, statement)
            if key:
                answer.error = (8111, "Cannot define PRIMARY KEY constraint on nullable column '%s' in table '%s'."
                                % (key[1], key[0]), 16, 1)
                return answer
            try:
                text = to_sqlite(with_login(statement, self.login))
            except ConversionError:
                answer.error = (242, "The conversion of a varchar data type to a datetime data type resulted in an "
                                "out-of-range value.", 16, 3)
                return answer
            used = [int(n) for n in re.findall(r"\?(\d+)", text)]
            try:
                cur = self.waiting(lambda: self.db.execute(text, values[:max(used)] if used else []),
                                   self.settings["LOCK_TIMEOUT"])
            except sqlite3.Error as e:
                answer.error = sqlite_error(e)
                return answer
            if cur.description:
                rows = cur.fetchall()
                names = [d[0] for d in cur.description]
                answer.results.append((result_columns(names, rows), rows))
            else:
                answer.count = cur.rowcount if cur.rowcount >= 0 else 0
        return answer


# ---------------------------------------------------------------- MS-SQL's name rules

CASE_SENSITIVE = False  # the database's collation: names compare as written (--case-sensitive)


def use_case_sensitive_collation():
    """Latin1_General_CS_AS: identifiers and the catalogue's names compare case-sensitively."""
    global CASE_SENSITIVE, COLLATION
    CASE_SENSITIVE = True
    COLLATION = b"\x09\x04\xc0\x00\x33"


def create_catalogue_table(c, sql):
    """INFORMATION_SCHEMA's names compare by the database's collation."""
    c.execute(sql if not CASE_SENSITIVE else sql.replace("COLLATE NOCASE", "COLLATE BINARY"))


NAME_TOKEN = re.compile(r"'(?:[^']|'')*'|\[(?:[^\]]|\]\])*\]|\"[^\"]*\"|[@#]*[A-Za-z_][\w@#$]*|\d+(?:\.\d+)?|\S")
# Words after which a name, not an alias, follows, and words that end a table reference.
CLAUSE_END = {"where", "group", "order", "having", "set", "union", "except", "intersect", "select",
              "values", "output", "option", "for", "when", "then", "else", "end"}
NOT_AN_ALIAS = CLAUSE_END | {"on", "join", "inner", "left", "right", "full", "cross", "outer", "with", "as", "and", "or",
                             "not", "from", "into", "apply", "pivot", "unpivot", "default", "using", "exists"}


def unbracket(token):
    if token[:1] == "[" and token[-1:] == "]":
        return token[1:-1].replace("]]", "]")
    if token[:1] == '"' and token[-1:] == '"':
        return token[1:-1]
    return token


def name_tokens(sql):
    """The statement's tokens, a multi-part name as one ("name", [part, ...], next index's token)."""
    raw = [t for t in NAME_TOKEN.findall(sql)]
    out, i = [], 0
    while i < len(raw):
        t = raw[i]
        if t[:1] in "[\"" or re.match(r"[@#]*[A-Za-z_]", t):
            parts = [unbracket(t)]
            while i + 2 < len(raw) and raw[i + 1] == "." and (raw[i + 2][:1] in "[\"*" or re.match(r"[A-Za-z_]", raw[i + 2])):
                parts.append(unbracket(raw[i + 2]))
                i += 2
            out.append(("name", parts, t[:1] in "[\""))
        elif t[:1] == "'":
            out.append(("literal", t, False))
        else:
            out.append(("punct", t, False))
        i += 1
    return out


def word(token):
    return token[1][0].lower() if token[0] == "name" and len(token[1]) == 1 and not token[2] else None


def unbound_name(sql):
    """The first multi-part column name of a query that names no table or alias in its scope
    (Msg 4104): a table given an alias is known by the alias only, a derived table by its
    alias; a sub-query sees its own names and those of the queries around it."""
    if not re.match(r"\s*(SELECT|WITH|INSERT|UPDATE|DELETE)\b", sql, re.I):
        return None
    tokens = name_tokens(sql)
    scopes = [{"exposed": set(), "from": False}]
    stack = [0]  # the scope of each open bracket's contents
    brackets = []  # per open bracket: (pushed a scope, is a derived table)
    refs = []  # (parts, scope chain)
    expect_table = False
    i = 0
    while i < len(tokens):
        kind, value, _ = tokens[i]
        scope = scopes[stack[-1]]
        w = word(tokens[i])
        if kind == "punct" and value == "(":
            nxt = word(tokens[i + 1]) if i + 1 < len(tokens) else None
            derived = expect_table
            expect_table = False
            if nxt in ("select", "with"):
                scopes.append({"exposed": set(), "from": False, "chain": [stack[-1]]})
                brackets.append((True, derived))
                stack.append(len(scopes) - 1)
            else:
                brackets.append((False, False))
                stack.append(stack[-1])
        elif kind == "punct" and value == ")":
            pushed, derived = brackets.pop() if brackets else (False, False)
            stack.pop() if len(stack) > 1 else None
            if derived:
                j = i + 1
                if j < len(tokens) and word(tokens[j]) == "as":
                    j += 1
                if j < len(tokens) and tokens[j][0] == "name" and word(tokens[j]) not in NOT_AN_ALIAS:
                    scopes[stack[-1]]["exposed"].add(tokens[j][1][-1].lower())
                    i = j
        elif kind == "punct" and value == ",":
            if scope["from"] and scope.get("depth") == len(brackets):
                expect_table = True
        elif w in ("from", "join"):
            scope["from"], scope["depth"], expect_table = True, len(brackets), True
        elif w in ("update", "into"):
            scope["from"], expect_table = False, True
        elif w in CLAUSE_END:
            scope["from"], expect_table = False, False
        elif kind == "name" and expect_table:
            expect_table = False
            parts = [p.lower() for p in value]
            j = i + 1
            if j < len(tokens) and word(tokens[j]) == "as":
                j += 1
            if j < len(tokens) and tokens[j][0] == "name" and len(tokens[j][1]) == 1 and word(tokens[j]) not in NOT_AN_ALIAS:
                scope["exposed"].add(tokens[j][1][0].lower())
                i = j
            else:
                scope["exposed"].add(parts[-1])
                scope["exposed"].add(".".join(parts[-2:]) if len(parts) > 1 else "dbo." + parts[-1])
        elif kind == "name" and len(value) > 1 and len(value) <= 3 and not value[0].startswith(("@", "#")):
            calls = i + 1 < len(tokens) and tokens[i + 1][1] == "("
            if not calls:
                chain, s = [], stack[-1]
                while s is not None:
                    chain.append(s)
                    s = scopes[s].get("chain", [None])[0]
                refs.append((value, chain))
        i += 1
    for parts, chain in refs:
        qualifier = ".".join(p.lower() for p in parts[:-1])
        if not any(qualifier in scopes[s]["exposed"] for s in chain):
            return ".".join(parts)
    return None


CATALOGUE_WORDS = {"select", "from", "where", "and", "or", "not", "null", "is", "in", "as", "on", "join", "inner",
                   "left", "right", "outer", "cross", "group", "by", "order", "having", "insert", "into", "values",
                   "update", "set", "delete", "create", "alter", "drop", "table", "index", "add", "column",
                   "constraint", "primary", "key", "unique", "default", "exists", "like", "between", "case",
                   "when", "then", "else", "end", "asc", "desc", "top", "distinct", "union", "all", "int",
                   "integer", "bigint", "smallint", "tinyint", "float", "real", "decimal", "numeric", "varchar",
                   "nvarchar", "char", "nchar", "text", "ntext", "date", "datetime", "time", "bit", "varbinary",
                   "image", "money", "max", "with", "nolock", "clustered", "nonclustered", "identity", "cast",
                   "convert", "count", "sum", "min", "avg", "isnull", "coalesce", "user", "tran", "transaction"}


def case_refusal(db, sql):
    """On a database of a case-sensitive collation, a table or column written in another case
    than it was created in: (208 invalid object | 207 invalid column, its name); else None."""
    if not CASE_SENSITIVE or re.match(r"\s*(CREATE\s+TABLE|SET|DECLARE|PRINT|USE|EXEC)\b", sql, re.I):
        return None
    tables = {}  # lower-case name -> (schema, name) as created
    schemas = {}
    for row in db.execute("PRAGMA database_list").fetchall():
        schema = row[1]
        if schema == "temp":
            continue
        owner = "dbo" if schema == "main" else schema
        schemas[owner.lower()] = owner
        for (name,) in db.execute('SELECT name FROM "%s".sqlite_master WHERE type IN (\'table\', \'view\')' % schema):
            tables.setdefault(name.lower(), []).append((owner, name, schema))
    tokens = name_tokens(re.sub(r"'(?:[^']|'')*'", "''", sql))
    referenced, aliases = [], set()
    for n, (kind, value, _) in enumerate(tokens):
        if kind != "name":
            continue
        if n > 0 and word(tokens[n - 1]) == "as":
            aliases.add(value[-1])
        for k, part in enumerate(value):
            if k > 0 and value[k - 1].lower() not in schemas:
                continue  # a column of a table or alias
            if k + 1 < len(value) and part.lower() in schemas:
                if part != schemas[part.lower()]:
                    return (208, "Invalid object name '%s'." % ".".join(value))
                continue
            found = tables.get(part.lower())
            if found:
                if part not in [f[1] for f in found] and part.lower() not in CATALOGUE_WORDS:
                    return (208, "Invalid object name '%s'." % ".".join(value[:k + 1]))
                referenced.extend(found)
    columns = {}
    for owner, name, schema in referenced:
        for row in db.execute('PRAGMA "%s".table_info("%s")' % (schema, name)).fetchall():
            columns.setdefault(row[1].lower(), set()).add(row[1])
    adding = re.match(r"\s*ALTER\s+TABLE\s+\S+\s+ADD\s+(?!CONSTRAINT)\[?(\w+)", sql, re.I)
    for n, (kind, value, bracketed) in enumerate(tokens):
        if kind != "name":
            continue
        column = value[-1]
        if column.startswith(("@", "#")) or column in aliases or (adding and column == adding.group(1)):
            continue
        if len(value) == 1 and not bracketed and column.lower() in CATALOGUE_WORDS:
            continue
        if n + 1 < len(tokens) and tokens[n + 1][1] == "(" and column.lower() not in columns:
            continue
        known = columns.get(column.lower())
        if known and column not in known and column.lower() not in tables:
            return (207, "Invalid column name '%s'." % column)
    return None


def mssql_refusal(database, statement):
    """What MS-SQL refuses before it runs a statement: (number, text, class, state) or None."""
    unbound = unbound_name(statement)
    if unbound:
        return (4104, 'The multi-part identifier "%s" could not be bound.' % unbound, 16, 1)
    wrong_case = case_refusal(database.db, statement)
    if wrong_case:
        log(database.connection, "wrong_case", number=wrong_case[0], message=wrong_case[1])
        return wrong_case + (16, 1)
    return None


RECORD_LOCK = threading.Lock()


def record_statement(sql):
    """Appends the statement's text to the file $QAV_TDS_STATEMENT_RECORD (one JSON string a
    line), for the check that reads every text the tests send."""
    path = os.environ.get("QAV_TDS_STATEMENT_RECORD")
    if not path:
        return
    with RECORD_LOCK, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(sql) + "\n")


def savepoint_statement(db, statement, answer):
    """SAVE TRANSACTION name and ROLLBACK TRANSACTION name as MS-SQL takes them: a savepoint
    inside the open transaction, and a roll-back to it that leaves the transaction open.
    True when the statement was one of them (answer.error tells a refusal)."""
    m = re.match(r"\s*(SAVE|ROLLBACK)\s+TRAN(?:SACTION)?\s+([A-Za-z_@#][\w@#$]*)\s*$", statement, re.I)
    if not m:
        return False
    kind, name = m.group(1).upper(), m.group(2)
    if not db.in_transaction:
        answer.error = ((628, "Cannot issue SAVE TRANSACTION when there is no active transaction.", 16, 1)
                        if kind == "SAVE" else
                        (6401, "Cannot roll back %s. No transaction or savepoint of that name was found." % name,
                         16, 1))
        return True
    try:
        # Savepoint names compare case-sensitively on every collation.
        db.execute('SAVEPOINT "sp_%s"' % name.encode().hex() if kind == "SAVE"
                   else 'ROLLBACK TO SAVEPOINT "sp_%s"' % name.encode().hex())
    except sqlite3.Error:
        answer.error = (6401, "Cannot roll back %s. No transaction or savepoint of that name was found." % name,
                        16, 1)
    return True


def mssql_type(decl):
    d = (decl or "").upper()
    m = re.match(r"(N?VARCHAR|N?CHAR)\s*\(\s*(\d+)\s*\)", d)
    if m:
        return m.group(1).lower(), int(m.group(2))
    if d.startswith("DATETIME") or d == "DATE":
        return "datetime", None
    if d in ("INT", "INTEGER"):
        return "int", None
    if d == "TINYINT":
        return "tinyint", None
    if d == "BLOB":
        return "varbinary", -1
    if d == "TEXT":
        return "nvarchar", -1
    return "float", None


def sqlite_error(e):
    text = str(e)
    if "UNIQUE constraint failed" in text:
        return (2601, "Cannot insert duplicate key row in object with unique index. (%s)" % text, 14, 1)
    if "database is locked" in text or "busy" in text:
        return (1222, "Lock request time out period exceeded.", 16, 56)
    if "no such table" in text:
        return (208, "Invalid object name '%s'." % text.split(":", 1)[-1].strip(), 16, 1)
    if "duplicate column name" in text:
        return (2705, "Column names in each table must be unique. (%s)" % text, 16, 4)
    if "no such index" in text:
        return (3701, "Cannot drop the index '%s', because it does not exist or you do not have permission."
                % text.split(":", 1)[-1].strip(), 11, 7)
    if re.match(r"(table|index) \S+ already exists", text):
        return (2714, "There is already an object named '%s' in the database." % text.split()[1], 16, 6)
    if "no such column" in text:
        return (207, "Invalid column name '%s'." % text.split(":", 1)[-1].strip(), 16, 1)
    return (50000, text, 16, 1)


sqlite3.register_converter("DATETIME", lambda b: StoredDateTime(b.decode("utf-8", "replace")))
sqlite3.register_converter("DATE", lambda b: StoredDateTime(b.decode("utf-8", "replace")))


# ---------------------------------------------------------------- parameters of a call

def read_type_info(d, p):
    t = d[p]
    p += 1
    info = {"type": t}
    if t in (0x30, 0x34, 0x38, 0x7F, 0x3E, 0x32, 0x3B, 0x3D, 0x3A, 0x7A, 0x3C, 0x1F):
        info["fixed"] = {0x30: 1, 0x34: 2, 0x38: 4, 0x7F: 8, 0x3E: 8, 0x32: 1, 0x3B: 4, 0x3D: 8, 0x3A: 4,
                         0x7A: 4, 0x3C: 8, 0x1F: 0}[t]
    elif t in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24):
        info["len"] = d[p]
        p += 1
    elif t in (0x6A, 0x6C, 0x37, 0x3F):
        info["len"], info["precision"], info["scale"] = d[p], d[p + 1], d[p + 2]
        p += 3
    elif t == 0x28:
        pass
    elif t in (0x29, 0x2A, 0x2B):
        info["scale"] = d[p]
        p += 1
    elif t in (0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD):
        info["max"] = struct.unpack("<H", d[p:p + 2])[0]
        p += 2
        if t in (0xA7, 0xAF, 0xE7, 0xEF):
            p += 5
    elif t in (0x23, 0x63, 0x22):
        info["max"] = struct.unpack("<i", d[p:p + 4])[0]
        p += 4
        if t != 0x22:
            p += 5
    else:
        raise ValueError("parameter type 0x%02x" % t)
    return info, p


def read_value(info, d, p):
    t = info["type"]
    if "fixed" in info:
        n = info["fixed"]
        return decode(t, d[p:p + n], info), p + n
    if t in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24, 0x6A, 0x6C, 0x37, 0x3F, 0x28, 0x29, 0x2A, 0x2B):
        n = d[p]
        p += 1
        return (decode(t, d[p:p + n], info) if n else None), p + n
    if t in (0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD):
        if info["max"] == 0xFFFF:
            total = struct.unpack("<Q", d[p:p + 8])[0]
            p += 8
            if total == 0xFFFFFFFFFFFFFFFF:
                return None, p
            data = b""
            while True:
                n = struct.unpack("<I", d[p:p + 4])[0]
                p += 4
                if n == 0:
                    break
                data += d[p:p + n]
                p += n
            return decode(t, data, info), p
        n = struct.unpack("<H", d[p:p + 2])[0]
        p += 2
        if n == 0xFFFF:
            return None, p
        return decode(t, d[p:p + n], info), p + n
    if t in (0x23, 0x63, 0x22):
        size = struct.unpack("<i", d[p:p + 4])[0]
        p += 4
        if size < 0:
            return None, p
        return decode(t, d[p:p + size], info), p + size
    raise ValueError("parameter type 0x%02x" % t)


def cp1252_text(v):
    """varchar bytes in the collation's code page (Latin1_General: 1252, where 0x80 is "€");
    its five unassigned bytes read as the control characters of the same number."""
    try:
        return bytes(v).decode("cp1252")
    except UnicodeDecodeError:
        return "".join(bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)
                       for b in bytes(v))


def decode(t, v, info):
    if t in (0xE7, 0xEF, 0x63):
        return v.decode("utf-16-le", "replace")
    if t in (0xA7, 0xAF, 0x23):
        return cp1252_text(v)
    if t in (0xA5, 0xAD, 0x22):
        return bytes(v)
    if t in (0x26, 0x30, 0x34, 0x38, 0x7F, 0x68, 0x32):
        return int.from_bytes(v, "little", signed=(t != 0x30 and not (t == 0x26 and len(v) == 1)))
    if t in (0x6D, 0x3E, 0x3B):
        return struct.unpack("<d" if len(v) == 8 else "<f", v)[0]
    if t in (0x6F, 0x3D, 0x3A):
        if len(v) == 8:
            days, ticks = struct.unpack("<iI", v)
            return datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, seconds=round(ticks / 300, 3))
        days, minutes = struct.unpack("<HH", v)
        return datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
    if t in (0x6A, 0x6C, 0x37, 0x3F):
        sign = 1 if v[0] == 1 else -1
        n = int.from_bytes(v[1:], "little")
        return decimal.Decimal(sign * n).scaleb(-info.get("scale", 0))
    if t in (0x28, 0x2A, 0x2B, 0x29):
        scale = info.get("scale", 7)
        if t == 0x28:
            days = int.from_bytes(v[0:3], "little")
            return datetime.datetime(1, 1, 1) + datetime.timedelta(days=days)
        tlen = len(v) - 3 - (2 if t == 0x2B else 0)
        if t == 0x29:
            tlen = len(v)
        units = int.from_bytes(v[0:tlen], "little")
        seconds = units / (10 ** scale)
        if t == 0x29:
            return (datetime.datetime(1900, 1, 1) + datetime.timedelta(seconds=seconds)).time().isoformat()
        days = int.from_bytes(v[tlen:tlen + 3], "little")
        return datetime.datetime(1, 1, 1) + datetime.timedelta(days=days, seconds=seconds)
    return v.hex()


def shown(v):
    if isinstance(v, (bytes, bytearray)):
        return "0x" + bytes(v[:32]).hex() + ("...(%d bytes)" % len(v) if len(v) > 32 else "")
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, decimal.Decimal):
        return float(v)
    return v


# ---------------------------------------------------------------- one connection

class Dropped(Exception):
    """The connection is gone (closed by the client or dropped by a rule)."""


class Session:
    def __init__(self, sock, number, rules):
        self.sock, self.number, self.rules = sock, number, rules
        self.packets = queue.Queue()
        self.packet_size = 4096
        self.prepared = {}
        self.next_handle = 1
        self.transaction = 0
        self.database = None
        self.closed = False
        self.pending_attention = False
        self.settings = new_settings()

    # -- packets
    def _read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def reader(self):
        try:
            message_data = b""
            while True:
                header = self._read_exact(8)
                kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
                payload = self._read_exact(length - 8)
                if kind == P_ATTENTION:
                    self.packets.put((P_ATTENTION, b""))
                    continue
                message_data += payload
                if status & 1:
                    self.packets.put((kind, message_data))
                    message_data = b""
        except (EOFError, OSError):
            self.packets.put((None, b""))

    def send(self, payload):
        size = self.packet_size - 8
        chunks = [payload[i:i + size] for i in range(0, len(payload), size)] or [b""]
        for i, chunk in enumerate(chunks):
            last = i == len(chunks) - 1
            header = struct.pack(">BBHHBB", P_REPLY, 1 if last else 0, len(chunk) + 8, 0, (i + 1) & 0xFF, 0)
            self.sock.sendall(header + chunk)

    def drop(self):
        log(self.number, "dropped")
        self.close()
        raise Dropped()

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def wait(self, seconds, cancellable):
        """Waits (None: for ever); True when an attention ended the wait."""
        end = None if seconds is None else time.time() + seconds
        while True:
            left = None if end is None else end - time.time()
            if left is not None and left <= 0:
                return False
            try:
                kind, _ = self.packets.get(timeout=left)
            except queue.Empty:
                return False
            if kind is None:
                raise Dropped()
            if kind == P_ATTENTION:
                log(self.number, "attention")
                if cancellable:
                    return True
            else:
                log(self.number, "ignored_during_wait", packet=kind)

    def attention_waiting(self):
        """An attention that came while a statement was answered."""
        found = False
        rest = []
        while True:
            try:
                item = self.packets.get_nowait()
            except queue.Empty:
                break
            if item[0] == P_ATTENTION:
                log(self.number, "attention")
                found = True
            else:
                rest.append(item)
        for item in rest:
            self.packets.put(item)
        return found

    # -- protocol
    def prelogin(self, data):
        asked = None
        p = 0
        while p < len(data) and data[p] != 0xFF:
            token, offset, length = struct.unpack(">BHH", data[p:p + 5])
            if token == 1 and length >= 1:
                asked = data[offset]
            p += 5
        log(self.number, "prelogin", encryption=asked)
        index, rule = self.rules.find("prelogin", "prelogin", self.number)
        if rule and self.before(rule):
            return
        options = [(0, struct.pack(">BBHH", 16, 0, 0, 0)), (1, b"\x02"), (2, b"\x00"), (3, struct.pack(">I", 0)),
                   (4, b"\x00")]
        header_size = 5 * len(options) + 1
        head, body = b"", b""
        for token, value in options:
            head += struct.pack(">BHH", token, header_size + len(body), len(value))
            body += value
        self.send(head + b"\xff" + body)

    def login(self, data):
        version, packet_size = struct.unpack("<II", data[4:12])
        names = ["host", "user", "password", "app", "server", "extension", "library", "language", "database"]
        info = {}
        for i, name in enumerate(names):
            offset, chars = struct.unpack("<HH", data[36 + 4 * i:40 + 4 * i])
            raw = data[offset:offset + 2 * chars]
            if name == "password":
                raw = bytes(((((b ^ 0xA5) & 0x0F) << 4) | (((b ^ 0xA5) & 0xF0) >> 4)) for b in raw)
            info[name] = raw.decode("utf-16-le", "replace")
        self.packet_size = packet_size if 512 <= packet_size <= 32767 else 4096
        log(self.number, "login", user=info["user"], password=info["password"], database=info["database"],
            app=info["app"], server=info["server"], tds_version="%08x" % version, packet_size=packet_size)
        index, rule = self.rules.find("login", "user=%s db=%s" % (info["user"], info["database"]), self.number)
        if rule:
            self.before(rule)
            if "error" in rule:
                e = rule["error"]
                self.send(error_token(e.get("number", 18456), e.get("message", "Login failed for user '%s'."
                                                                    % info["user"]), e.get("class", 14))
                          + done(status=D_ERROR, command=0))
                return
        db = info["database"] or "master"
        if ARGS.database:
            try:
                self.database = Database(ARGS.database, self.number)
                self.database.settings, self.database.login = self.settings, info["user"] or "dbo"
                self.database.cancelled = self.attention_waiting
            except sqlite3.Error as e:
                log(self.number, "database_error", message=str(e))
        out = envchange(1, b_varchar(db), b_varchar("master"))
        out += message(0xAB, 5701, "Changed database context to '%s'." % db, 0)
        out += envchange(7, bytes([5]) + COLLATION, b"\x00")
        out += envchange(2, b_varchar("us_english"), b_varchar(""))
        out += message(0xAB, 5703, "Changed language setting to us_english.", 0)
        ack = b"\x01" + struct.pack(">I", 0x74000004) + b_varchar("Microsoft SQL Server") + b"\x10\x00\x10\x00"
        out += b"\xad" + struct.pack("<H", len(ack)) + ack
        out += envchange(4, b_varchar(str(self.packet_size)), b_varchar("4096"))
        out += done(command=0)
        self.send(out)

    def before(self, rule):
        """Delay, drop and stall of a rule; True when an attention cancelled the statement."""
        if "delay" in rule:
            if self.wait(float(rule["delay"]), True):
                return True
        if rule.get("drop"):
            self.drop()
        if rule.get("stall"):
            seconds = None if rule["stall"] is True else float(rule["stall"])
            log(self.number, "stalling", seconds=seconds)
            if self.wait(seconds, not rule.get("ignore_cancel")):
                return True
        return False

    def answer(self, sql, params, proc, rpc_tail=b"", more_calls=0):
        """Answers one statement (a batch or the statement of a call)."""
        index, rule = self.rules.find("statement", sql, self.number)
        log(self.number, "statement", proc=proc, sql=sql, params=[shown(v) for v in params], rule=index)
        record_statement(sql)
        final = T_DONEPROC if proc != "batch" else T_DONE
        more = T_DONEINPROC if proc != "batch" else T_DONE
        if rule and self.before(rule):
            self.send(done(final, D_ATTN, command=0))
            return
        answer = Answer()
        drop_after = None
        if rule and "error" in rule:
            e = rule["error"]
            answer.error = (e.get("number", 50000), e.get("message", "error"), e.get("class", 16), e.get("state", 1))
        elif rule and "columns" in rule:
            cols = [Column(n, k) for n, k in rule["columns"]]
            answer.results.append((cols, [tuple(r) for r in rule.get("rows", [])]))
            drop_after = rule.get("drop_after_rows")
        elif rule and "rowcount" in rule:
            answer.count = int(rule["rowcount"])
        elif self.database:
            try:
                answer = self.database.run(sql, params)
            except Cancelled:
                self.send(done(final, D_ATTN, command=0))
                return
        elif re.match(r"\s*(SELECT|WITH)\b", sql, re.I):
            answer.results.append(([Column("x", "text")], []))
        else:
            answer.count = 0
        out = b""
        for cols, rows in answer.results:
            out += colmetadata(cols)
            for n, r in enumerate(rows):
                if drop_after is not None and n >= drop_after:
                    self.send(out)
                    time.sleep(0.1)
                    self.drop()
                out += row_token(cols, r)
                if len(out) > 65536:
                    self.send_part(out)
                    out = b""
                    if self.attention_waiting():
                        self.send(done(final, D_ATTN, command=0))
                        return
            if drop_after is not None:
                self.send(out)
                time.sleep(0.1)
                self.drop()
            out += done(more, D_MORE, count=len(rows))
        if answer.error:
            number, text, cls, state = answer.error
            log(self.number, "error", number=number, message=text)
            out += error_token(number, text, cls, state) + rpc_tail + done(final, D_ERROR | more_calls, command=0)
        elif answer.results:
            out += rpc_tail + done(final, more_calls, command=0)
        elif proc != "batch":
            # A count inside the procedure, as the server gives it for the statement run.
            out += done(more, D_MORE, count=answer.count or 0) + rpc_tail + done(final, more_calls, command=0)
        else:
            out += done(final, count=answer.count or 0)
        self.send(out)

    def send_part(self, payload):
        """Sends whole packets of a long answer (not the last), so the client may read on."""
        size = self.packet_size - 8
        while len(payload) >= size:
            chunk, payload = payload[:size], payload[size:]
            self.sock.sendall(struct.pack(">BBHHBB", P_REPLY, 0, len(chunk) + 8, 0, 1, 0) + chunk)
        if payload:
            self.sock.sendall(struct.pack(">BBHHBB", P_REPLY, 0, len(payload) + 8, 0, 1, 0) + payload)

    @staticmethod
    def headers_end(data):
        return struct.unpack("<I", data[0:4])[0]

    def batch(self, data):
        sql = data[self.headers_end(data):].decode("utf-16-le", "replace")
        self.answer(sql, [], "batch")

    def rpc(self, data):
        """One or more calls (FreeTDS sends a parameter array as calls one after another)."""
        d = data[self.headers_end(data):]
        calls, p = [], 0
        while p < len(d):
            proc, params, p = self.parse_call(d, p)
            calls.append((proc, params))
            if p < len(d) and d[p] in (0x80, 0xFF):
                p += 1
            else:
                break
        for i, (proc, params) in enumerate(calls):
            self.call(proc, params, i == len(calls) - 1)

    @staticmethod
    def parse_call(d, p):
        length = struct.unpack("<H", d[p:p + 2])[0]
        if length == 0xFFFF:
            proc_id = struct.unpack("<H", d[p + 2:p + 4])[0]
            p += 4
            proc = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
                    15: "sp_unprepare"}.get(proc_id, "proc%d" % proc_id)
        else:
            proc = d[p + 2:p + 2 + 2 * length].decode("utf-16-le")
            p += 2 + 2 * length
        p += 2  # option flags
        params = []
        while p < len(d) and d[p] not in (0x80, 0xFF, 0xFE):
            n = d[p]
            name = d[p + 1:p + 1 + 2 * n].decode("utf-16-le")
            p += 1 + 2 * n
            status = d[p]
            p += 1
            info, p = read_type_info(d, p)
            value, p = read_value(info, d, p)
            params.append((name, status, value))
        return proc, params, p

    def call(self, proc, params, last):
        tail = b"\x79" + struct.pack("<i", 0)
        more = 0 if last else D_MORE
        if proc == "sp_unprepare":
            handle = params[0][2] if params else None
            log(self.number, "unprepare", handle=handle)
            self.prepared.pop(handle, None)
            self.send(tail + done(T_DONEPROC, more, command=0xE0))
            return
        if proc in ("sp_prepexec", "sp_prepare"):
            sql = params[2][2] if len(params) > 2 else ""
            values = [v for _, _, v in params[3:]]
            handle = self.next_handle
            self.next_handle += 1
            self.prepared[handle] = sql
            handle_name = params[0][0] if params else "@handle"
            tail += b"\xac" + struct.pack("<H", 0) + b_varchar(handle_name) + b"\x01" + struct.pack("<IH", 0, 0x0009) \
                + b"\x26\x04\x04" + struct.pack("<i", handle)
            if proc == "sp_prepare":
                log(self.number, "prepare", sql=sql, handle=handle)
                self.send(tail + done(T_DONEPROC, more, command=0xE0))
                return
        elif proc == "sp_executesql":
            sql = params[0][2] if params else ""
            values = [v for _, _, v in params[2:]]
        elif proc == "sp_execute":
            handle = params[0][2] if params else None
            sql = self.prepared.get(handle, "")
            values = [v for _, _, v in params[1:]]
        else:
            sql = proc
            values = [v for _, _, v in params]
        self.answer_call(sql or "", values, proc, tail, more)

    def answer_call(self, sql, values, proc, tail, more):
        """A call's statement: the SET options it makes end with it, as MS-SQL restores them
        at the end of a procedure (sp_executesql and sp_prepexec included)."""
        kept = dict(self.settings)
        try:
            self.answer(sql, values, proc, tail, more)
        finally:
            self.settings.clear()
            self.settings.update(kept)

    def transaction_request(self, data):
        d = data[self.headers_end(data):]
        request = struct.unpack("<H", d[0:2])[0]
        kind = {5: "begin", 7: "commit", 8: "rollback", 9: "save"}.get(request, str(request))
        begin_after = False
        if request in (7, 8):
            n = d[2]
            flags_at = 3 + 2 * n
            begin_after = len(d) > flags_at and bool(d[flags_at] & 1)
        log(self.number, "transaction", request=kind, begin_after=begin_after)
        index, rule = self.rules.find(kind, kind, self.number)
        if rule and rule.get("applied_unanswered"):
            self.apply_unanswered(kind)
            return
        if rule:
            if self.before(rule):
                self.send(done(T_DONE, D_ATTN, command=0))
                return
            if "error" in rule:
                e = rule["error"]
                if self.database and kind == "commit":
                    self.database.rollback()
                self.send(error_token(e.get("number", 50000), e.get("message", "error"), e.get("class", 16))
                          + done(status=D_ERROR, command=0))
                return
        out = b""
        old = struct.pack("<Q", self.transaction)
        try:
            if kind == "begin":
                if self.database:
                    self.database.begin()
                self.transaction += 1
                out += envchange(8, b"\x08" + struct.pack("<Q", self.transaction), b"\x00")
            elif kind in ("commit", "rollback"):
                if self.database:
                    self.database.commit() if kind == "commit" else self.database.rollback()
                out += envchange(9 if kind == "commit" else 10, b"\x00", b"\x08" + old)
                if begin_after:
                    if self.database:
                        self.database.begin()
                    self.transaction += 1
                    out += envchange(8, b"\x08" + struct.pack("<Q", self.transaction), b"\x00")
        except sqlite3.Error as e:
            number, text, cls, state = sqlite_error(e)
            log(self.number, "error", number=number, message=text)
            self.send(error_token(number, text, cls, state) + done(status=D_ERROR, command=0))
            return
        self.send(out + done(command=0))

    def apply_unanswered(self, kind):
        """A commit or rollback carried out whose answer never reaches the client (lost on the
        way): the work is done, and the connection waits, answering nothing, until it ends."""
        if self.database and kind in ("commit", "rollback"):
            self.database.commit() if kind == "commit" else self.database.rollback()
        log(self.number, "applied_unanswered", request=kind)
        while True:
            self.wait(None, False)

    def run(self):
        threading.Thread(target=self.reader, daemon=True).start()
        try:
            while True:
                kind, data = self.packets.get()
                if kind is None:
                    break
                if kind == P_PRELOGIN:
                    self.prelogin(data)
                elif kind == P_LOGIN7:
                    self.login(data)
                elif kind == P_BATCH:
                    self.batch(data)
                elif kind == P_RPC:
                    self.rpc(data)
                elif kind == P_TRANSACTION:
                    self.transaction_request(data)
                elif kind == P_ATTENTION:
                    log(self.number, "attention")
                    self.send(done(T_DONE, D_ATTN, command=0))
                else:
                    log(self.number, "ignored", packet=kind)
        except Dropped:
            pass
        except Exception:
            log(self.number, "exception", trace=traceback.format_exc())
        finally:
            if self.database:
                self.database.close()
            log(self.number, "closed")
            self.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description="TDS test server")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--rules")
    parser.add_argument("--database")
    parser.add_argument("--lifetime", type=float, default=900)
    parser.add_argument("--parent", type=int, default=0)
    parser.add_argument("--case-sensitive", action="store_true",
                        help="a database of a case-sensitive collation: names as created, or 208/207")
    ARGS = parser.parse_args()
    if ARGS.case_sensitive:
        use_case_sensitive_collation()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", ARGS.port))
    server.listen(64)
    server.settimeout(0.2)
    port = server.getsockname()[1]
    log(0, "listening", port=port, pid=os.getpid())
    temp = ARGS.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write("%d\n" % port)
    os.replace(temp, ARGS.port_file)
    rules = Rules(ARGS.rules)
    count = 0
    while time.time() - START < ARGS.lifetime:
        if ARGS.parent and os.getppid() != ARGS.parent:
            break
        try:
            sock, address = server.accept()
        except socket.timeout:
            continue
        count += 1
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        log(count, "connect", peer="%s:%d" % address)
        threading.Thread(target=Session(sock, count, rules).run, daemon=True).start()
    log(0, "ended")
    os._exit(0)


if __name__ == "__main__":
    main()
