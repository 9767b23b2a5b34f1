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


def date_literal(text):
    """A date as the connection writes it after SET DATEFORMAT dmy ('31.01.2026 23:59:59')
    as SQLite compares it ('2026-01-31 23:59:59')."""
    m = re.fullmatch(r"'(\d{1,2})\.(\d{1,2})\.(\d{4})(?: (\d{1,2}):(\d{2})(?::(\d{2}))?)?'", text)
    if not m:
        return text
    day, month, year, hour, minute, second = m.groups()
    out = "%s-%02d-%02d" % (year, int(month), int(day))
    if hour is not None:
        out += " %02d:%s:%s" % (int(hour), minute, second or "00")
    return "'" + out + "'"


def rewrite_words(s):
    s = re.sub(r"\b[A-Za-z_][A-Za-z0-9_]*\.(\[?INFORMATION_SCHEMA\]?)\.", r"\1.", s, flags=re.I)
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


APP_LOCKS = {}  # resource -> connection holding it
APP_LOCKS_GUARD = threading.Lock()


class Database:
    """One connection's SQLite session on the tenant's files."""

    def __init__(self, path, connection):
        self.connection = connection
        self.db = sqlite3.connect(path, timeout=2.0, isolation_level=None, check_same_thread=False,
                                  detect_types=sqlite3.PARSE_DECLTYPES)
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
        c.execute("CREATE TABLE INFORMATION_SCHEMA.COLUMNS (TABLE_CATALOG TEXT COLLATE NOCASE, "
                  "TABLE_SCHEMA TEXT COLLATE NOCASE, TABLE_NAME TEXT COLLATE NOCASE, COLUMN_NAME TEXT COLLATE NOCASE, "
                  "ORDINAL_POSITION INT, DATA_TYPE TEXT COLLATE NOCASE, CHARACTER_MAXIMUM_LENGTH INT, "
                  "IS_NULLABLE TEXT)")
        c.execute("CREATE TABLE INFORMATION_SCHEMA.TABLES (TABLE_CATALOG TEXT COLLATE NOCASE, "
                  "TABLE_SCHEMA TEXT COLLATE NOCASE, TABLE_NAME TEXT COLLATE NOCASE, TABLE_TYPE TEXT)")
        c.execute("CREATE TABLE INFORMATION_SCHEMA.ROUTINES (ROUTINE_NAME TEXT COLLATE NOCASE, ROUTINE_TYPE TEXT)")
        c.execute("CREATE TABLE INFORMATION_SCHEMA.VIEWS (TABLE_NAME TEXT COLLATE NOCASE)")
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
            self.db.execute("COMMIT")

    def rollback(self):
        if self.db.in_transaction:
            self.db.execute("ROLLBACK")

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
        for statement in split_statements(sql):
            if re.match(r"(SET|DECLARE|PRINT|USE)\b", statement, re.I):
                continue
            text = to_sqlite(statement)
            used = [int(n) for n in re.findall(r"\?(\d+)", text)]
            try:
                cur = self.db.execute(text, values[:max(used)] if used else [])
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


def decode(t, v, info):
    if t in (0xE7, 0xEF, 0x63):
        return v.decode("utf-16-le", "replace")
    if t in (0xA7, 0xAF, 0x23):
        return v.decode("latin-1")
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
            answer = self.database.run(sql, params)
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
        self.answer(sql or "", values, proc, tail, more)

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
    ARGS = parser.parse_args()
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
