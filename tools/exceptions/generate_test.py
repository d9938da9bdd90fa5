#!/usr/bin/env python3
# Tests of generate.py on small inputs of its own: no package is downloaded and the SPDX list is
# not needed. Run: python3 -m unittest tools/exceptions/generate_test.py
import gzip
import io
import os
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

MACHINE_READABLE = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
License: GPL-2+ with Example exception
 This program is free software.
 .
 As a special exception, you may
   link this file   with anything.
 .
 That is all.

License: LGPL-2+
 As a special exception, you may
 do the other thing.
"""


def source(**fields):
    values = {"id": "Example-exception", "package": "pkg", "version": "1", "start": "As a",
              "end": "."}
    values.update(fields)
    return generate.Source(**values)


class ExtractTest(unittest.TestCase):
    def test_undoes_only_the_one_space_indent_and_the_dot_lines(self):
        got = generate.extract(source(start="As a special exception", end="That is all."),
                               MACHINE_READABLE)
        # Deeper indentation and inner spaces stay as the package has them.
        self.assertEqual(got, "As a special exception, you may\n  link this file   with anything."
                         "\n\nThat is all.\n")

    def test_after_picks_a_later_occurrence(self):
        got = generate.extract(
            source(start="As a special exception", end="other thing.", after="License: LGPL"),
            MACHINE_READABLE)
        self.assertEqual(got, "As a special exception, you may\ndo the other thing.\n")

    def test_free_form_files_are_taken_as_they_are(self):
        text = "Preamble.\n\n  EXCEPTION\n\n  You may link.\n  .\nEnd.\n"
        got = generate.extract(source(start="EXCEPTION", end="link."), text)
        self.assertEqual(got, "  EXCEPTION\n\n  You may link.\n")

    def test_errors_name_what_is_missing(self):
        cases = [
            (source(start="No such line", end="x"), MACHINE_READABLE, "starts with"),
            (source(start="As a special", end="never"), MACHINE_READABLE, "ends with"),
            (source(start="As a", end="x", after="nowhere"), MACHINE_READABLE, "holds"),
            # A range that runs out of its field into the next paragraph's first line.
            (source(start="That is all.", end="LGPL-2+"), MACHINE_READABLE, "continuation"),
            (source(start="a", end="b"), "a\r\nb\r\n", "CR"),
        ]
        for s, text, words in cases:
            with self.subTest(start=s.start, end=s.end):
                with self.assertRaises(ValueError) as raised:
                    generate.extract(s, text)
                self.assertIn(words, str(raised.exception))
                self.assertIn("Example-exception", str(raised.exception))


class ArchiveTest(unittest.TestCase):
    TEXTS = {"./b-exception.txt": "second\n", "./A-exception.txt": "first \u00e9\n" * 100}

    def test_layout_matches_licenses_tar(self):
        data = generate.build_tar(self.TEXTS)
        self.assertEqual(len(data) % 512, 0)
        self.assertEqual(data[-1024:], b"\0" * 1024)
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            members = tar.getmembers()
            # tarfile reads "./" as "."; the header holds "./".
            self.assertEqual(data[:3], b"./\0")
            self.assertEqual([m.name for m in members],
                             [".", "./A-exception.txt", "./b-exception.txt"])
            self.assertTrue(members[0].isdir())
            for m in members:
                self.assertEqual((m.uid, m.gid, m.gname, m.uname), (501, 20, "staff", ""))
                self.assertEqual(m.mtime, 1652054978)
                self.assertEqual(m.mode, 0o755 if m.isdir() else 0o644)
            for name, text in self.TEXTS.items():
                self.assertEqual(tar.extractfile(name).read().decode("utf-8"), text)

    def test_output_is_the_same_on_every_run(self):
        first = generate.compress(generate.build_tar(self.TEXTS))
        self.assertEqual(first, generate.compress(generate.build_tar(dict(self.TEXTS))))
        self.assertEqual(first[4:8], b"\0\0\0\0")  # gzip mtime 0
        self.assertEqual(gzip.decompress(first), generate.build_tar(self.TEXTS))

    def test_deprecated_identifiers_get_the_prefix(self):
        self.assertEqual(generate.entry_name(source()), "./Example-exception.txt")
        self.assertEqual(generate.entry_name(source(deprecated=True)),
                         "./deprecated_Example-exception.txt")

    def test_table_is_sound(self):
        ids = [s.id for s in generate.EXCEPTIONS]
        self.assertEqual(len(ids), len(set(ids)))
        self.assertEqual(ids, sorted(ids))
        for s in generate.EXCEPTIONS:
            self.assertTrue(s.start and s.end and s.version, s.id)


LIST_XML = """\
<?xml version="1.0" encoding="UTF-8"?>
<list xmlns="http://www.spdx.org/license">
  <exception licenseId="Example-exception" name="Example">
    <text>
      <titleText><p>Example Exception</p></titleText>
      <p>As a special exception, the <alt match=".+" name="who">authors</alt> give
         you ``permission''<optional> to link</optional>.</p>
      <list><item><bullet>1.</bullet> First&#8212;item.</item></list>
      <p><alt match="-*" name="dash"/>End</p>
    </text>
  </exception>
</list>
"""


class CompareTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.xml = os.path.join(folder.name, "Example-exception.xml")
        with open(self.xml, "w", encoding="utf-8") as f:
            f.write(LIST_XML)

    def test_renders_words_with_where_they_stand(self):
        words, gaps, deprecated = generate.render_list_text(self.xml)
        self.assertFalse(deprecated)
        self.assertEqual(words, [
            ("example", "title"), ("exception", "title"), ("as", ""), ("a", ""),
            ("special", ""), ("exception,", ""), ("the", ""), ("authors", "alt"),
            ("give", ""), ("you", ""), ('"permission"', ""), ("to", "optional"),
            ("link.", "optional"), ("1.", "bullet"), ("first-item.", ""), ("end", ""),
        ])
        self.assertIn(15, gaps)  # the empty alt before "end"

    def test_same_words_give_no_difference(self):
        text = ("EXAMPLE EXCEPTION\n\nAs a special exception, the authors give you\n"
                "\u201cpermission\u201d to link.\n\n1. First--item.\n\nEnd\n")
        self.assertEqual(generate.compare(source(), text, self.xml), [])

    def test_differences_say_whether_the_list_allows_them(self):
        text = ("As a special exception, the copyright holders give you \"permission\".\n"
                "1. First-item.\n---- End\n")
        got = generate.compare(source(deprecated=True), text, self.xml)
        self.assertIn("deprecated: the list says False, the table True", got[0][0])
        by_list = {d[1].split(":", 1)[1].strip(): d for d in got[1:]}
        self.assertEqual(set(by_list),
                         {"example exception", "authors", '"permission" to link.', "(nothing)"})
        self.assertIn("replaceable or omittable", by_list["authors"][0])
        self.assertIn("copyright holders", by_list["authors"][2])
        self.assertIn("replaceable or omittable", by_list["(nothing)"][0])  # the dashes
        # "permission" itself is plain text that the package changed.
        self.assertNotIn("replaceable", by_list['"permission" to link.'][0])


if __name__ == "__main__":
    unittest.main()
