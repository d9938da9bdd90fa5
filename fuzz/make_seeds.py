#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: fuzz/seeds/<target>/<name>, one small input per
file, made here from scratch (the binary formats with zlib and SHA-1 from the standard library).
Run by hand after changing it, from anywhere: python3 fuzz/make_seeds.py; commit the output."""

import hashlib
import os
import shutil
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
SEEDS = {}


def seed(target, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    SEEDS.setdefault(target, {})[name] = data


# --- Text -------------------------------------------------------------------------------------

MIT = (
    "MIT License\n\nCopyright (c) 2021 Example Author\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software "
    "and associated documentation files (the \"Software\"), to deal in the Software without "
    "restriction, including without limitation the rights to use, copy, modify, merge, publish, "
    "distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the "
    "Software is furnished to do so, subject to the following conditions:\n\n"
    "The above copyright notice and this permission notice shall be included in all copies or "
    "substantial portions of the Software.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
    "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
    "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR "
    "ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, "
    "ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE "
    "SOFTWARE.\n"
)

BSD_HEAD = (
    "Copyright (c) 2019, The Example Project\nAll rights reserved.\n\n"
    "Redistribution and use in source and binary forms, with or without modification, are "
    "permitted provided that the following conditions are met:\n\n"
    "1. Redistributions of source code must retain the above copyright notice, this list of "
    "conditions and the following disclaimer.\n"
    "2. Redistributions in binary form must reproduce the above copyright notice, this list of "
    "conditions and the following disclaimer in the documentation and/or other materials "
    "provided with the distribution.\n"
)

APACHE_NOTICE = (
    "Licensed under the Apache License, Version 2.0 (the \"License\");\n"
    "you may not use this file except in compliance with the License.\n"
    "You may obtain a copy of the License at\n\n"
    "    http://www.apache.org/licenses/LICENSE-2.0\n"
)

TYPOGRAPHY = (
    "\u201cLicence\u201d \u2014 the Organisation\u2019s programme; \u00a9 2020 A. B\u00f6hm.\n"
    "  * item one\n  * item two\n\n====\n\nwhilst sub license per cent\u00a0\u2013 "
    "copyright owner\r\n\t\u2022 http://example.org/x \ufeff\xff"
)

for name, text in [("mit", MIT), ("bsd", BSD_HEAD), ("apache_notice", APACHE_NOTICE),
                   ("typography", TYPOGRAPHY), ("two_parts", MIT + "\n---------\n\n" + BSD_HEAD)]:
    seed("query_license_text", name, text)
    seed("normalize_relax", name, text)
    seed("normalize_split", name, text)
    for level in range(3):
        seed("normalize_license_text", "%s_%d" % (name, level), bytes([level + 1]) + text.encode())
seed("normalize_split", "separators", "a\n\n---\n\nb\n\n* * *\n\nc\n=====\n")

for name, text in [("mit", MIT), ("bsd", BSD_HEAD), ("apache_notice", APACHE_NOTICE),
                   ("typography", TYPOGRAPHY)]:
    seed("copyright_statements", name, text)
seed("copyright_statements", "comments",
     "/*\n * Copyright (c) 2010 Alice Example\n *               2012 Bob Example\n */\n"
     "# Copyright 2019 The Foo Authors. All rights reserved.\n"
     ";; Copyright (C) 2001, 2002 Free Software Foundation, Inc.\n"
     "Copyright (c) 2015-2016, Carol\n  and Dave\nCOPYRIGHT 1990\nDIGITAL EQUIPMENT CORPORATION\n"
     "Copyright 1990 by the Regents of\nthe University of California\n")
seed("copyright_statements", "placeholders",
     "Copyright (c) <year> <copyright holders>\nCopyright [yyyy] [name of copyright owner]\n"
     "**Copyright (c) 2019 [Jane Doe](https://jane.example)**\n"
     "SPDX-FileCopyrightText: 2022 Jane Doe <jane@example.org>\n")

README = (
    "# example\n\nA small tool.\n\n## License\n\nThis project is licensed under the MIT License - "
    "see the [LICENSE.md](docs/LICENSE.md) file for details.\n"
)
seed("query_readme_text", "reference", README + "\0docs/LICENSE.md\n" + MIT)
seed("query_readme_text", "mention", "Example\n=======\n\nReleased under the BSD 3-Clause "
     "License. Copyright (c) 2020 Someone.\n")
seed("query_readme_text", "url", "Licensed under the Apache License 2.0, see "
     "https://www.apache.org/licenses/LICENSE-2.0 for the text.\n")
seed("query_readme_text", "rst_reference", "See docs/COPYING.rst.\0docs/COPYING.rst\n"
     "License\n=======\n\n" + BSD_HEAD)

HTML = [
    ("license", "<!DOCTYPE html><html><head><title>License</title><style>p{}</style></head>"
     "<body><h1>MIT&nbsp;License</h1><p>Copyright &copy; 2021 <b>A</b>&amp;B</p>"
     "<p>Permission is <i>hereby</i> granted<br/>free of charge.</p><ul><li>one</li><li>two"
     "</ul><pre>  kept\n  as is</pre><script>var x = '</p>';</script></body></html>"),
    ("entities", "&lt;&gt;&quot;&#39;&#x263A;&#128512;&notin;&not &AMP &amp;amp; &#0; &#xD800; "
     "&unknown; &"),
    ("broken", "<p class=\"a>text<!-- open comment <a href='x'>link</a > <table><tr><td>c"
     "</td><td>d</tr></table> <textarea><b></textarea> <![CDATA[x]]> </"),
]
for name, text in HTML:
    seed("html", name, text)

MARKDOWN = [
    ("readme", "# Title {#t}\n\nSome *emphasis*, **strong**, `code`, ~~gone~~ and a "
     "[link](https://example.org \"t\").\n\n- item\n- [ ] task\n  1. nested\n\n> quote\n\n"
     "```sh\nmake install\n```\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\n[ref]: https://x.y\n"),
    ("license", "The MIT License (MIT)\n===\n\nCopyright (c) 2015 **Example**\n\n"
     "THE SOFTWARE IS PROVIDED *\"AS IS\"*...\n\n---\n\nTerm\n: definition\n"),
    ("html", "<div align=\"center\">\n<img src=\"x.png\" alt=\"logo\">\n</div>\n\n"
     "<!-- comment -->\n\nText <b>bold</b> &copy; &#169; www.example.com a@b.cd\n\n"
     "    indented code\n\n***\n"),
    ("edge", "\\*not\\* [a][b] ![i](<a b>) <https://a.b> __*mix*__ `` ` `` 1) x\n\n"
     "Setext\n---\n\n* a\n\n\n* b\r\n\r\n\t\tdeep\n[b]: </u> 'title'\n"),
]
for name, text in MARKDOWN:
    seed("markdown", name, text)

# Soup picks: the first byte the soup, each further byte a fragment of it.
seed("markdown_cmark", "markup", bytes([0, 18, 50, 14, 15, 21, 50, 14, 11, 50, 11, 14, 8, 50, 9,
                                         60, 14, 29, 25, 14, 54, 15]))
seed("markdown_cmark", "links", bytes([0, 4, 50, 10, 14, 62, 14, 63, 53, 1, 50, 1, 35, 38]))
seed("markdown_cmark", "raw_html", bytes([1, 0, 34, 1, 35, 9, 35, 22, 32, 23, 35, 2, 33, 4, 35]))
seed("markdown_cmark", "raw_html_blocks", bytes([1, 20, 34, 21, 35, 15, 36, 10, 11, 51, 41, 40]))

RST = [
    ("document", "=======\nTitle\n=======\n\nSubtitle\n--------\n\nA *paragraph* with **strong**,"
     " ``literal`` and a link_ and `an inline <https://example.org>`_.\n\n.. _link: "
     "https://x.y\n\n- bullet\n- list\n\n1. one\n2. two\n\n#. auto\n\nterm\n   definition\n\n"
     ":field: value\n\n::\n\n    literal block\n\n> quoted\n"),
    ("tables", "+-----+-----+\n| a   | b   |\n+=====+=====+\n| 1   | 2   |\n+-----+-----+\n\n"
     "=====  =====\nA      B\n=====  =====\nx      y\n=====  =====\n"),
    ("directives", ".. note::\n\n   Be careful.\n\n.. code-block:: python\n\n   print(1)\n\n"
     ".. |sub| replace:: substituted\n\nUse |sub| here.\n\n.. comment\n   hidden\n\n"
     ".. image:: x.png\n\n.. [1] footnote\n"),
    ("license", "License\n=======\n\nCopyright (c) 2020\n\n" + BSD_HEAD.replace("\n", "\n\n")),
]
for name, text in RST:
    seed("rst", name, text)

# --- Command line and addresses ---------------------------------------------------------------

URLS = [
    "https://example.com/org/repo.git", "http://user:p%40ss@example.com:8080/r/", "git://[::1]:9418/r%20x",
    "ssh://me@example.com:2222/srv/repo", "git+ssh://example.com/~me/repo", "git@github.com:o/r.git",
    "example.com:repo", "me@[::1]:repo", "file:///srv/my%20repo", "file://localhost/srv/repo",
    "/srv/repo", "./dir:with-colon", "ssh://-oProxyCommand=x/y", "https://tok@h/p?q#f",
]
for i, url in enumerate(URLS):
    seed("url", "url%02d" % i, url)
    seed("args", "arg%02d" % i, url)
seed("args", "relative", "../other/project")
seed("args", "bad", "a b:c")

FLAGS = [
    ("plain", "."), ("format", "-f\0json\0dir\0other"), ("long", "--format=text\0a\0--\0-f"),
    ("cluster", "-fjson\0-f=text\0x"), ("help", "-h"), ("unknown", "--frmat\0x\0-x"),
    ("empty", "\0-\0--"),
]
for name, words in FLAGS:
    seed("flags", name, words)

ARGFILES = [
    ("lines", "./a\n/srv/b\nhttps://example.com/r.git\n"), ("crlf", "a\r\n\r\nb\r\n"),
    ("blank", "\n\n x \n\t\n"), ("last", "a\nno-newline"),
    ("long", "x\n" + "y" * 65537 + "\nz"),
]
for name, text in ARGFILES:
    seed("argfile", name, text)

# --- Tables and archives ----------------------------------------------------------------------

seed("csv", "names", b"\0MIT,MIT License\nBSD-3-Clause,\"BSD 3-Clause \"\"New\"\" License\"\n")
seed("csv", "urls", b"\x03MIT,://opensource.org/licenses/MIT,https\r\n0BSD,://x.y/\"z\",http\r\n")
seed("csv", "quoted", b"\x02\"a,b\",\"c\nd\"\n\n\"\",e\n")


def tar_header(name, size, prefix="", typeflag=b"0", magic=b"ustar\x0000"):
    h = bytearray(512)
    h[0:len(name)] = name.encode()[:100]
    h[100:107] = b"0000644"
    h[108:115] = b"0000765"
    h[116:123] = b"0000024"
    h[124:135] = b"%011o" % size
    h[136:147] = b"14233716322"
    h[156:157] = typeflag
    h[257:265] = magic
    h[297:302] = b"staff"
    h[345:345 + len(prefix)] = prefix.encode()[:155]
    h[148:156] = b" " * 8
    h[148:155] = (b"%06o" % sum(h)) + b"\0"  # six digits and a NUL; the last byte stays a space
    return bytes(h)


def tar(entries, end=True):
    out = b""
    for name, data, *rest in entries:
        out += tar_header(name, len(data), *rest) + data + b"\0" * ((512 - len(data) % 512) % 512)
    return out + (b"\0" * 1024 if end else b"")


seed("tar", "licenses", tar([("./", b"", "", b"5"), ("./MIT.txt", MIT.encode()),
                              ("./deprecated_GPL-2.0.txt", b"GNU General Public License\n")]))
seed("tar", "prefix", tar([("name.txt", b"data", "a/long/prefix")]))
seed("tar", "truncated", tar([("./A.txt", b"x" * 700)], end=False)[:900])
seed("tar", "gnu_magic", tar([("./B.txt", b"b", "", b"0", b"ustar  \0")]))

# --- Git objects, packs and the wire protocol -------------------------------------------------


def object_id(kind, data):
    return hashlib.sha1(b"%s %d\0" % (kind, len(data)) + data).digest()


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def entry_header(kind, size):
    b = [(kind << 4) | (size & 0x0F)]
    size >>= 4
    while size:
        b[-1] |= 0x80
        b.append(size & 0x7F)
        size >>= 7
    return bytes(b)


def ofs(offset):
    out = [offset & 0x7F]
    offset >>= 7
    while offset:
        offset -= 1
        out.insert(0, 0x80 | (offset & 0x7F))
        offset >>= 7
    return bytes(out)


def pack(entries, version=2):
    body = b"PACK" + struct.pack(">II", version, len(entries))
    for e in entries:
        body += e
    return body + hashlib.sha1(body).digest()


def whole(kind, data):
    return entry_header(kind, len(data)) + zlib.compress(data)


def delta(base, parts):
    """Delta instructions that make, from `base`, the concatenation of `parts`: (offset, length)
    tuples copy from the base, bytes are inserted."""
    ops, size = b"", 0
    for part in parts:
        if isinstance(part, tuple):
            off, n = part
            cmd, args = 0x80, b""
            for i in range(4):
                if (off >> (8 * i)) & 0xFF:
                    cmd |= 1 << i
                    args += bytes([(off >> (8 * i)) & 0xFF])
            for i in range(3):
                if (n >> (8 * i)) & 0xFF:
                    cmd |= 0x10 << i
                    args += bytes([(n >> (8 * i)) & 0xFF])
            ops += bytes([cmd]) + args
            size += n
        else:
            ops += bytes([len(part)]) + part
            size += len(part)
    return varint(len(base)) + varint(size) + ops


def tree(entries):
    return b"".join(b"%s %s\0" % (mode, name) + oid for mode, name, oid in entries)


blob = MIT.encode()
blob2 = b"README\n\nSee LICENSE.\n"
blob_id = object_id(b"blob", blob)
blob2_id = object_id(b"blob", blob2)
link_id = object_id(b"blob", b"LICENSE")
sub = tree([(b"100644", b"COPYING", blob_id)])
sub_id = object_id(b"tree", sub)
root = tree([(b"100644", b"LICENSE", blob_id), (b"100644", b"README.md", blob2_id),
             (b"40000", b"docs", sub_id), (b"120000", b"link", link_id),
             (b"160000", b"module", b"\x11" * 20), (b"100755", b"run.sh", blob2_id)])
root_id = object_id(b"tree", root)
commit = (b"tree %s\nauthor A <a@b> 1600000000 +0000\ncommitter A <a@b> 1600000000 +0000\n\n"
          b"first\n" % root_id.hex().encode())
commit_id = object_id(b"commit", commit)

seed("tree", "root", root)
seed("tree", "sub", sub)
seed("tree", "bad_mode", b"10x644 a\0" + b"\0" * 20)

d_ofs = delta(blob, [(0, 22), b"2022", (26, len(blob) - 26)])
d_ref = delta(blob2, [(0, 6), b"\n\nSee COPYING.\n"])
entries = [whole(1, commit), whole(2, root), whole(2, sub), whole(3, blob)]
offset_of_blob = 12 + sum(len(e) for e in entries[:3])
offset_of_delta = 12 + sum(len(e) for e in entries)
entries.append(entry_header(6, len(d_ofs)) + ofs(offset_of_delta - offset_of_blob) + zlib.compress(d_ofs))
entries.append(whole(3, blob2))
entries.append(entry_header(7, len(d_ref)) + blob2_id + zlib.compress(d_ref))
entries.append(whole(3, b"LICENSE"))
full_pack = pack(entries)
seed("pack", "repository", full_pack)
seed("pack", "version3", pack([whole(3, b"x"), whole(4, b"object " + blob_id.hex().encode() +
                                                    b"\ntype blob\ntag t\n\nmsg\n")], 3))
seed("pack", "empty", pack([]))

seed("delta", "copy_insert", struct.pack("<H", len(blob)) + blob + d_ofs)
seed("delta", "insert_only", struct.pack("<H", len(blob2)) + blob2 + d_ref)
seed("delta", "large_copy", struct.pack("<H", 4) + b"abcd" + varint(4) + varint(0x10000) +
     bytes([0x80 | 0x40]) + bytes([1]))


def pkt(payload):
    if isinstance(payload, str):
        payload = payload.encode()
    return b"%04x" % (len(payload) + 4) + payload


FLUSH, DELIM, END = b"0000", b"0001", b"0002"

seed("pktline", "lines", b"\x00\x0f\x03" + pkt("# service=git-upload-pack\n") + FLUSH +
     pkt("version 2\n") + pkt("agent=git/2.39\n") + DELIM + END)
seed("pktline", "pieces", b"\x5a\x33\x81" + pkt("ERR access denied\n") + pkt("") + FLUSH +
     b"PACK raw rest")
seed("pktline", "bad", b"\x01\x02\x00" + b"00zz" + pkt("x") + b"fff")
seed("pktline", "long", b"\xff\x00\x10" + pkt(b"\x01" + b"p" * 65000) + FLUSH)


def sideband(data, chunk=1000):
    out = pkt(b"\x02Counting objects: done.\n")
    for i in range(0, len(data), chunk):
        out += pkt(b"\x01" + data[i:i + chunk])
    return out + FLUSH


hex_commit = commit_id.hex()
seed("protocol_v2", "clone",
     pkt("agent=git/2.39.2\n") + pkt("ls-refs=unborn\n") + pkt("fetch=shallow wait-for-done\n") +
     pkt("server-option\n") + pkt("object-format=sha1\n") + FLUSH +
     pkt("%s HEAD symref-target:refs/heads/main\n" % hex_commit) + FLUSH +
     pkt("shallow-info\n") + pkt("shallow %s\n" % hex_commit) + DELIM + pkt("packfile\n") +
     sideband(full_pack))
seed("protocol_v2", "unborn", pkt("fetch\n") + FLUSH + pkt("unborn HEAD symref-target:refs/heads/x\n") +
     FLUSH)
seed("protocol_v2", "error", pkt("fetch\n") + FLUSH + pkt("%s HEAD\n" % hex_commit) + FLUSH +
     pkt("acknowledgments\n") + pkt("NAK\n") + DELIM + pkt("packfile\n") +
     pkt(b"\x03fatal: bad object\n"))
caps = ("multi_ack thin-pack side-band side-band-64k ofs-delta shallow deepen-since no-progress "
        "include-tag symref=HEAD:refs/heads/main object-format=sha1 agent=git/2.39.2")
seed("protocol_v0", "sideband",
     pkt("%s HEAD\0%s\n" % (hex_commit, caps)) + pkt("%s refs/heads/main\n" % hex_commit) + FLUSH +
     pkt("shallow %s\n" % hex_commit) + FLUSH + pkt("NAK\n") + sideband(full_pack))
seed("protocol_v0", "raw",
     pkt("%s HEAD\0ofs-delta agent=x\n" % hex_commit) + FLUSH + pkt("NAK\n") + full_pack)
seed("protocol_v0", "empty", pkt("%s capabilities^{}\0side-band\n" % ("0" * 40)) + FLUSH)

# --- Declared licenses ------------------------------------------------------------------------

DECLARED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "licensedb", "internal",
                        "declared", "testdata")


def declared(path):
    with open(os.path.join(DECLARED, path), "rb") as f:
        return f.read()


for name, text in [("one", "MIT"), ("precedence", "MIT OR Apache-2.0 AND BSD-3-Clause"),
                   ("with", "(GPL-2.0+ WITH Classpath-exception-2.0) or mit"),
                   ("references", "LicenseRef-a AND DocumentRef-d:LicenseRef-b"),
                   ("nested", "((((MIT))))"), ("dangling", "MIT AND"),
                   ("words", "The MIT License")]:
    seed("spdx_expression", name, text)
seed("spdx_header", "kernel", declared("kernel/driver.c"))
seed("spdx_header", "block", "/*\n * SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note\n */\n")
seed("spdx_header", "markup", "<!-- SPDX-License-Identifier: CC-BY-4.0 -->\n# SPDX-License-Identifier: MIT\n")
seed("spdx_header", "boundary", "//" + "x" * 4059 + "\n// SPDX-License-Identifier: MIT\nrest\n")
for name in ["pkg-info/PKG-INFO", "pkg-info-text/PKG-INFO", "metadata/METADATA"]:
    seed("rfc822", name.split("/")[0], declared(name))
seed("ini", "setup_cfg", declared("setup-cfg/setup.cfg"))
seed("ini", "plain", "[metadata]\nlicense = MIT\nlicense_files = LICENSE\n")
for index, name in [(0, "debian/debian/copyright"), (0, "debian-exception/debian/copyright"),
                    (1, "reuse-dep5/.reuse/dep5"), (2, "r-alternatives/DESCRIPTION"),
                    (2, "r-unknown/DESCRIPTION")]:
    seed("dep5", name.split("/")[0], bytes([index]) + declared(name))
for index, name in [(0, "npm-licenses/package.json"), (0, "npm-object/package.json"),
                    (1, "composer/composer.json"), (2, "cargo/Cargo.toml"),
                    (2, "cargo-workspace/Cargo.toml"), (3, "pyproject/pyproject.toml"),
                    (3, "pyproject-file/pyproject.toml"), (4, "reuse/REUSE.toml"),
                    (5, "pom/pom.xml"), (6, "nuspec/Example.nuspec")]:
    seed("manifest", name.split("/")[0], bytes([index]) + declared(name))
seed("manifest_text", "gemspec", b"\0" + declared("gemspec/example.gemspec"))
seed("manifest_text", "cabal", b"\1" + declared("cabal/example.cabal"))


def main():
    shutil.rmtree(ROOT, ignore_errors=True)
    for target, files in sorted(SEEDS.items()):
        os.makedirs(os.path.join(ROOT, target))
        for name, data in files.items():
            with open(os.path.join(ROOT, target, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
