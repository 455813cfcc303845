#!/usr/bin/python3
"""The T-SQL syntax check: every statement text in the given logs parses as T-SQL.

The logs are what the data layer writes with ORVPAINS_TSQL_LOG set: each batch as its
caller wrote it, before any SQLite rewriting, as "<bytes>\\n<text>\\n". Debian's sqlglot
(dialect tsql) stands in for the SQL Server that cannot run here. A batch holds one or
more statements without semicolons between them, which sqlglot does not read: where it
stops at a word that begins a statement, the batch is cut there and each part is parsed
on its own. A statement that does not parse fails the check unless an entry of KNOWN
names it, with the reason.

Usage: check_tsql.py LOG... (exit 0: all parse; 1: some do not; 2: no statement at all)
"""
import logging
import os
import re
import sys

logging.disable(logging.CRITICAL)  # sqlglot warns on stderr about what it skips
import sqlglot  # noqa: E402
from sqlglot.errors import ParseError, TokenError  # noqa: E402

# Statements that are not the component's T-SQL, or that the component builds malformed on
# purpose, each with why it is left out. Every entry must match at least one statement of
# the run, or the check fails (a stale entry hides nothing).
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "db", "sqlite",
                      "schema.sql")


def words(text):
    return " ".join(text.split())


def schema_statements():
    text = "\n".join(l for l in open(SCHEMA, encoding="utf-8").read().split("\n")
                     if not l.lstrip().startswith("--"))
    return {words(s) for s in text.split(";") if s.strip()}


class InSchema:
    """Matches a statement of the SQLite schema script, whatever its blanks."""

    def __init__(self):
        self.statements = None

    def search(self, text):
        if self.statements is None:
            self.statements = schema_statements()
        return words(text).rstrip(";") in self.statements


KNOWN = [
    ("sqlite-schema", InSchema(),
     "the tests' fixtures apply the SQLite schema (db/sqlite/schema.sql) through the data "
     "layer: SQLite's dialect (AUTOINCREMENT), not a statement of the component"),
    ("column-less-condition",
     re.compile(r"(\(|\bAND|\bOR)\s*(=|<>|>=|<=|<|>|\bLIKE\b)\s*[^\s]", re.I),
     "a saved filter row whose property has no column (a payroll item the builder cannot "
     "name, a property id of no class): the builder writes its condition without the "
     "column, and the tests expect the query to fail"),
]

STATEMENT_WORDS = {"select", "insert", "update", "delete", "create", "drop", "alter",
                   "declare", "set", "exec", "execute", "if", "begin", "with", "truncate",
                   "print", "return", "while"}


def read_log(path):
    data = open(path, "rb").read()
    out, i = [], 0
    while i < len(data):
        nl = data.index(b"\n", i)
        n = int(data[i:nl])
        out.append(data[nl + 1:nl + 1 + n].decode("utf-8", "replace"))
        i = nl + 1 + n + 1
    return out


def offset_of(text, line, col):
    lines = text.split("\n")
    return sum(len(l) + 1 for l in lines[:line - 1]) + col - 1


def problem(text):
    """None when the batch parses, else sqlglot's description of the first fault."""
    try:
        sqlglot.parse(text, read="tsql")
        return None
    except (ParseError, TokenError) as e:
        errors = getattr(e, "errors", None) or []
        if errors and errors[0].get("line") and errors[0].get("col"):
            at = offset_of(text, errors[0]["line"], errors[0]["col"])
            # The position is within the token the parser stopped at.
            start = min(at, len(text))
            while start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
                start -= 1
            word = re.match(r"[A-Za-z_]*", text[start:]).group(0).lower()
            if word in STATEMENT_WORDS and text[:start].strip():
                return problem(text[:start]) or problem(text[start:])
        return str(e).split("\n")[0]


def main(paths):
    statements = {}
    for p in paths:
        try:
            for s in read_log(p):
                statements.setdefault(s, p)
        except FileNotFoundError:
            print(f"no statements from {p}")
    if not statements:
        print("no statement was logged")
        return 2
    used = {name: 0 for name, _, _ in KNOWN}
    failures = []
    for text, path in statements.items():
        why = problem(text)
        if why is None:
            continue
        known = next((name for name, pattern, _ in KNOWN if pattern.search(text)), None)
        if known:
            used[known] += 1
        else:
            failures.append((path, why, text))
    print(f"{len(statements)} distinct statement texts, "
          f"{len(statements) - len(failures) - sum(used.values())} parse as T-SQL")
    for name, _, reason in KNOWN:
        print(f"  left out ({name}, {used[name]}): {reason}")
    status = 0
    for name, count in used.items():
        if count == 0:
            print(f"the known-limit entry {name} matches no statement any more: remove it")
            status = 1
    for path, why, text in failures:
        print(f"\nDOES NOT PARSE as T-SQL ({path}): {why}\n{text}")
        status = 1
    return status


def self_test(folder):
    """The check catches what it must: a malformed statement fails it, a batch of several
    statements and the known limits pass, and a stale known-limit entry fails it."""
    def write(name, texts):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            for t in texts:
                b = t.encode("utf-8")
                f.write(str(len(b)).encode() + b"\n" + b + b"\n")
        return path

    batch = "select FID, txt into #t from t_case where n = 1 select count(*) from #t"
    schema = next(s for s in open(SCHEMA, encoding="utf-8").read().split(";")
                  if "AUTOINCREMENT" in s)
    schema = "\n".join(l for l in schema.split("\n") if not l.lstrip().startswith("--")).strip()
    known = ["select a.FItemID from t_PA_Item a where 1=1 AND ( (= 'x') )", schema]
    cases = [
        ("good", [batch, "SELECT TOP 5 [FName] FROM t_Item WHERE FName LIKE N'张%'"] + known, 0),
        ("malformed", known + ["select a.FID from t_PA_Item a where a.FID = = 1"], 1),
        ("malformed-in-batch", known + [batch + " select from where"], 1),
        ("stale-entry", [batch, schema], 1),
    ]
    status = 0
    for name, texts, expected in cases:
        got = main([write(name + ".log", texts)])
        if got != expected:
            print(f"SELF-TEST {name}: exit {got}, expected {expected}")
            status = 1
    return status


if __name__ == "__main__":
    if sys.argv[1:2] == ["--self-test"]:
        sys.exit(self_test(sys.argv[2]))
    sys.exit(main(sys.argv[1:]))
