#!/usr/bin/env python3
# The README statement table run end to end: writes each README of testdata/readme/statements.txt
# into a project of its own (README.md, README.rst or README.txt by the record's kind) under a
# scratch directory, runs the given verdaxis binary on it with -f json, so that the README goes
# through the markup converters as in real use, and prints the share of projects whose first
# result is the first stated license (or that give nothing when none is stated) and the mean
# number of licenses reported, then each project that gave a wrong first result or a license it
# does not state.
#
#   python3 licensedb/internal/db/readme_bench.py build/release/cmd/verdaxis/verdaxis [SCRATCH]
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = {"md": "README.md", "rst": "README.rst", "txt": "README.txt"}


def records(path):
    table, current = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("@@@@ "):
                fields = [x.strip() for x in line[5:].split("|")]
                current = {"name": fields[0],
                           "stated": [w for w in fields[1].split() if w != "-"], "text": ""}
                table.append(current)
            elif current is not None:
                current["text"] += line
    return table


def main():
    binary = sys.argv[1]
    scratch = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="readme-bench-")
    table = records(os.path.join(HERE, "testdata", "readme", "statements.txt"))
    shutil.rmtree(scratch, ignore_errors=True)
    right, reported, wrong = 0, 0, []
    for r in table:
        project = os.path.join(scratch, r["name"])
        os.makedirs(project)
        with open(os.path.join(project, KINDS[r["name"].split("-")[0]]), "w",
                  encoding="utf-8") as f:
            f.write(r["text"])
        out = subprocess.run([binary, "-f", "json", project], capture_output=True, text=True,
                             check=True).stdout
        got = [m["license"] for m in (json.loads(out)[0].get("matches") or [])]
        ok = got[:1] == r["stated"][:1] if r["stated"] else not got
        right += ok
        reported += len(got)
        if not ok or any(g not in r["stated"] for g in got):
            wrong.append((r["name"], r["stated"], got[:8], len(got)))
    shutil.rmtree(scratch, ignore_errors=True)
    print("first_right %.3f mean_reported %.2f projects %d" %
          (right / len(table), reported / len(table), len(table)))
    for name, stated, got, n in wrong:
        print("  %s: stated %s, got %s (%d)" % (name, " ".join(stated) or "-", " ".join(got), n))


if __name__ == "__main__":
    main()
