"""Parses every T-SQL text of the project with sqlfluff's T-SQL grammar.

No SQL Server runs here, so this is what can be checked: the scripts under
sql/sqlserver/ (batch by batch, split at GO) and every T-SQL form the
program's units write, as printed by the tsql_forms program. Bound "?"
parameters are parsed as the driver sends them: @P1, @P2, ...

A statement the grammar tool itself gets wrong is listed in the reviewed
file with the section sqlfluff reports and the reason it is valid T-SQL.
Everything else must parse, and every reviewed entry must still be needed.

usage: tsql_grammar.py --forms PROGRAM --scripts FOLDER --reviewed FILE
Script paths are reported (and reviewed) as given, relative to the folder it
runs in.
"""

import argparse
import json
import multiprocessing
import os
import pathlib
import re
import subprocess
import sys
import time

# A GO line ends a batch; sqlfluff parses a long script much faster batch by batch.
GO_LINE = re.compile(r"^[ \t]*GO[ \t]*(?:\d+[ \t]*)?$", re.IGNORECASE | re.MULTILINE)
# What may hold a "?" that is no parameter: quoted text, bracketed names, comments.
PLACEHOLDER = re.compile(
    r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|\[(?:[^\]]|\]\])*\]|--[^\n]*|/\*.*?\*/|\?", re.DOTALL
)


class Unit:
    """One piece of T-SQL to parse: a script batch or a source form."""

    def __init__(self, where, text, first_line=None):
        self.where = where
        self.text = text
        self.first_line = first_line  # in its script; None for a source form


def script_units(folder):
    units = []
    for path in sorted(pathlib.Path(folder).rglob("*.sql")):
        text = path.read_text(encoding="utf-8")
        where = path.as_posix()
        start = 0
        for go in list(GO_LINE.finditer(text)) + [None]:
            end = go.start() if go else len(text)
            batch = text[start:end]
            if batch.strip():
                units.append(Unit(where, batch, text.count("\n", 0, start) + 1))
            if go:
                start = go.end()
    return units


def as_sent(text):
    numbers = iter(range(1, text.count("?") + 1))
    return PLACEHOLDER.sub(
        lambda m: "@P%d" % next(numbers) if m.group(0) == "?" else m.group(0), text
    )


def form_units(program):
    output = subprocess.run([program], check=True, capture_output=True).stdout
    return [Unit(form["where"], as_sent(form["text"])) for form in json.loads(output)]


def read_reviewed(path):
    """Entries "where | section | reason"; '#' starts a comment line."""
    entries = []
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        parts = [part.strip() for part in line.split(" | ")]
        if len(parts) != 3 or not all(parts):
            sys.exit("%s:%d: expected 'where | section | reason'" % (path, number))
        entries.append({"where": parts[0], "section": parts[1], "line": number, "used": False})
    return entries


_linter = None


def _start_worker():
    global _linter
    from sqlfluff.core import FluffConfig, Linter

    _linter = Linter(config=FluffConfig(overrides={"dialect": "tsql", "templater": "raw"}))


def _failures(index_and_text):
    index, text = index_and_text
    parsed = _linter.parse_string(text)
    found = []
    for violation in parsed.violations:
        segment = getattr(violation, "segment", None)
        section = segment.raw if segment is not None else violation.desc()
        found.append((violation.line_no, " ".join(section.split())))
    return index, found


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--forms", required=True)
    arguments.add_argument("--scripts", required=True)
    arguments.add_argument("--reviewed", required=True)
    options = arguments.parse_args()

    began = time.monotonic()
    scripts = script_units(options.scripts)
    forms = form_units(options.forms)
    if not scripts or not forms:
        sys.exit("nothing to parse: %d script batches, %d source forms" % (len(scripts), len(forms)))
    units = scripts + forms
    reviewed = read_reviewed(options.reviewed)

    # The longest first, so that no worker is left with a long batch at the end.
    order = sorted(range(len(units)), key=lambda i: -len(units[i].text))
    with multiprocessing.Pool(os.cpu_count(), initializer=_start_worker) as pool:
        results = dict(pool.imap_unordered(_failures, [(i, units[i].text) for i in order]))

    faults = []
    for index, unit in enumerate(units):
        for line, section in results[index]:
            entry = next(
                (e for e in reviewed if e["where"] == unit.where and e["section"] == section), None
            )
            if entry:
                entry["used"] = True
                continue
            if len(section) > 160:
                section = section[:160] + "..."
            if unit.first_line is None:
                faults.append("%s: sqlfluff cannot parse %r in\n    %s" % (unit.where, section, unit.text))
            else:
                place = "%s:%d" % (unit.where, unit.first_line + line - 1)
                faults.append("%s: sqlfluff cannot parse %r" % (place, section))
    for entry in reviewed:
        if not entry["used"]:
            faults.append(
                "%s:%d: reviewed entry %s | %s no longer fails: remove it"
                % (options.reviewed, entry["line"], entry["where"], entry["section"])
            )

    print(
        "parsed %d batches of %d scripts and %d T-SQL forms of the sources in %.1f s"
        % (len(scripts), len({u.where for u in scripts}), len(forms), time.monotonic() - began)
    )
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
