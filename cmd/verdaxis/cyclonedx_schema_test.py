#!/usr/bin/env python3
"""Validates the CycloneDX BOMs of verdaxis against the CycloneDX 1.6 JSON schema.

Usage: cyclonedx_schema_test.py VERDAXIS SAMPLES SCHEMA_DIR

The BOMs are those of the binary on small projects made here (licensed, several files, no
license, a missing path) and that of SAMPLES (hand-built results: declarations, expressions,
free text). A BOM broken on purpose must fail, so that a validator that checks nothing is seen.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile
import warnings

import jsonschema

BOM_SCHEMA = "bom-1.6.SNAPSHOT.schema.json"
REFERENCED = ["spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"]

MIT = """MIT License

Copyright (c) 2027 Someone

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
"""


def validator(schema_dir):
    def load(name):
        with open(os.path.join(schema_dir, name), encoding="utf-8") as f:
            return json.load(f)

    bom = load(BOM_SCHEMA)
    # The BOM schema names the others relative to its $id.
    base = bom["$id"].rsplit("/", 1)[0] + "/"
    store = {bom["$id"]: bom}
    for name in REFERENCED:
        store[base + name] = load(name)
    # Debian 12's jsonschema 4.10 fails while it words the error of "additionalItems" on an
    # array of objects (it sorts them), which the schema's license choice meets in every BOM
    # with a license list: the same rule, worded without sorting.
    def additional_items(validator, additional, instance, schema):
        items = schema.get("items", {})
        if not validator.is_type(instance, "array") or validator.is_type(items, "object"):
            return
        if validator.is_type(additional, "object"):
            for index, item in enumerate(instance[len(items):], start=len(items)):
                yield from validator.descend(item, additional, path=index)
        elif not additional and len(instance) > len(items):
            yield jsonschema.ValidationError(
                "Additional items are not allowed (%d unexpected)" % (len(instance) - len(items)))

    cls = jsonschema.validators.extend(
        jsonschema.Draft7Validator, {"additionalItems": additional_items})
    try:
        # jsonschema 4.18 and later resolve references through a registry.
        import referencing
        import referencing.jsonschema

        registry = referencing.Registry().with_resources(
            (uri, referencing.Resource.from_contents(
                doc, default_specification=referencing.jsonschema.DRAFT7))
            for uri, doc in store.items())
        return cls(bom, registry=registry, format_checker=jsonschema.FormatChecker())
    except ImportError:
        resolver = jsonschema.RefResolver.from_schema(bom, store=store)
        return cls(bom, resolver=resolver, format_checker=jsonschema.FormatChecker())


def errors(v, document):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return [f"{list(e.absolute_path)}: {e.message}" for e in v.iter_errors(document)]


def main():
    verdaxis, samples, schema_dir = sys.argv[1:4]
    v = validator(schema_dir)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        licensed = os.path.join(tmp, "licensed")
        several = os.path.join(tmp, "several")
        empty = os.path.join(tmp, "empty")
        for d in (licensed, os.path.join(several, "LICENSES"), empty):
            os.makedirs(d)
        for path in ("licensed/LICENSE", "several/COPYING", "several/LICENSES/MIT.txt"):
            with open(os.path.join(tmp, path), "w", encoding="utf-8") as f:
                f.write(MIT)
        run = subprocess.run(
            [verdaxis, "-f", "cyclonedx", "--created", "2027-01-03T00:00:00Z", licensed,
             several, empty, os.path.join(tmp, "missing")],
            capture_output=True, check=False)
        if run.returncode != 0:
            failures.append(f"verdaxis exited {run.returncode}: {run.stderr!r}")
        boms = {"verdaxis": run.stdout}
        boms["samples"] = subprocess.run([samples], capture_output=True, check=True).stdout
    for name, raw in boms.items():
        bom = json.loads(raw)
        for e in errors(v, bom):
            failures.append(f"{name}: {e}")
        if not bom.get("components"):
            failures.append(f"{name}: no components")
        # Broken on purpose: an identifier the list does not hold, where only those may stand.
        broken = copy.deepcopy(bom)
        for c in broken["components"]:
            for entry in c.get("licenses", []):
                if "license" in entry and "id" in entry["license"]:
                    entry["license"]["id"] = "Not-A-License-Id"
        broken["serialNumber"] = "urn:uuid:not-a-uuid"
        if not errors(v, broken):
            failures.append(f"{name}: a broken BOM passed the schema")
    if failures:
        print("\n".join(failures))
        return 1
    print("ok: %d BOMs valid" % len(boms))
    return 0


if __name__ == "__main__":
    sys.exit(main())
