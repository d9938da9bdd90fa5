#!/usr/bin/env python3
# Reads:  the copyright files (/usr/share/doc/PACKAGE/copyright) of the Debian packages named in
#         EXCEPTIONS below, fetched with `apt-get download` into a temporary folder, and takes the
#         text of each license exception from between its anchors, verbatim.
# Writes: tools/assets/data/exceptions.tar.gz, byte for byte the same on every run over the same
#         packages: a ustar archive in the format of licenses.tar ("./" first, then "./ID.txt",
#         or "./deprecated_ID.txt" for an identifier the SPDX list has deprecated).
# Usage:  python3 tools/exceptions/generate.py             write the archive
#         python3 tools/exceptions/generate.py --verify    write nothing; exit 1 when the committed
#                                                          archive differs from a fresh build
#         python3 tools/exceptions/generate.py --check DIR compare each text word by word with the
#                                                          SPDX list's XML source in DIR
#                                                          (src/exceptions of the list) and print
#                                                          every difference
#         --debs DIR keeps the downloaded packages in DIR, and takes those already there.
# Needs apt-get and dpkg-deb (Debian 12); Python 3 standard library only. Tests: generate_test.py.
import argparse
import difflib
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ET
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "assets", "data", "exceptions.tar.gz")


@dataclass(frozen=True)
class Source:
    """Where one exception's text is: the package (and the version it was taken from), the first
    line of the text (it starts with `start`) and its last line (it ends with `end`); with
    `after`, the text is the first one found after the first line that contains `after`."""

    id: str
    package: str
    version: str
    start: str
    end: str
    after: str = ""
    deprecated: bool = False


# The exceptions, each from the copyright file of a package that carries its text in full, in
# byte order of the identifiers. The anchors are matched against the lines with the file's
# one-space indentation undone, `start` after any further leading blanks.
EXCEPTIONS = [
    Source("389-exception", "389-ds-base", "2.3.1+dfsg1-1+deb12u1",
           "In addition, as a special exception, Red Hat, Inc. gives You", "exception."),
    Source("Asterisk-exception", "libpri1.4", "1.6.0-2",
           "In addition, when this program is distributed with Asterisk", "terms granted here."),
    Source("Autoconf-exception-2.0", "libwxbase3.2-1", "3.2.2+dfsg-2",
           "As a special exception, the Free Software Foundation gives unlimited",
           "to the GPL from your modified version.",
           after="License: GPL-2+ with Autoconf-2.0.AND_Autoconf-2.0~g10 exception"),
    Source("Autoconf-exception-3.0", "autoconf", "2.71-3",
           "AUTOCONF CONFIGURE SCRIPT EXCEPTION", "the license of Autoconf."),
    Source("Autoconf-exception-generic", "libtool", "2.4.7-7~deb12u1",
           "As a special exception to the GNU General Public License, if you", "program."),
    Source("Autoconf-exception-generic-3.0", "findutils", "4.9.0-4",
           "As a special exception to the GNU General Public License, if you",
           'of the GNU General Public License, version 3 ("GPLv3").'),
    Source("Autoconf-exception-macro", "autoconf-archive", "20220903-3",
           "As a special exception, the respective Autoconf Macro's copyright owner",
           "modified version as well."),
    Source("Bison-exception-2.2", "findutils", "4.9.0-4",
           "As a special exception, you may create a larger work that contains",
           "version 2.2 of Bison."),
    Source("Classpath-exception-2.0", "libopenjfx-java", "11.0.11+1-3",
           "Linking this library statically or dynamically with other modules is",
           "to do so, delete this exception statement from your version."),
    Source("Font-exception-2.0", "fonts-freefont-ttf", "20120503-10",
           "As a special exception, if you create a document which uses this font",
           "delete this exception statement from your version."),
    Source("GCC-exception-3.1", "gcc-12-base", "12.2.0-14+deb12u1",
           "GCC RUNTIME LIBRARY EXCEPTION", "requirements of the license of GCC."),
    Source("Gmsh-exception", "gmsh", "4.8.4+ds2-3",
           "The copyright holders of Gmsh give you permission to combine Gmsh",
           "release a modified version which carries forward this exception."),
    Source("KiCad-libraries-exception", "kicad-symbols", "6.0.10-1",
           "\"To the extent that the creation of electronic designs", "Material'.\""),
    Source("LLVM-exception", "llvm-14", "1:14.0.6-12",
           "---- LLVM Exceptions to the Apache 2.0 License ----", "Software."),
    Source("Libtool-exception", "curl", "7.88.1-10+deb12u15",
           "As a special exception to the GNU General Public License,",
           "same distribution terms that you use for the rest of that program.",
           after="GNU Libtool is free software; you can redistribute it and/or modify"),
    Source("Linux-syscall-note", "libbpf1", "1:1.1.2-0+deb12u1",
           "NOTE! This copyright does *not* cover user programs", "Linus Torvalds"),
    Source("OCCT-exception-1.0", "libocct-foundation-7.6", "7.6.3+dfsg1-7",
           "Open CASCADE exception (version 1.0) to GNU LGPL version 2.1:",
           "Open CASCADE Technology software."),
    Source("OCaml-LGPL-linking-exception", "ocaml-base", "4.13.1-4",
           "As a special exception to the GNU Lesser General Public License, you",
           "might be covered by the GNU Lesser General Public License."),
    Source("PCRE2-exception", "libpcre2-8-0", "10.42-1+deb12u2",
           "EXEMPTION FOR BINARY LIBRARY-LIKE PACKAGES", "PCRE2 independently."),
    Source("PS-or-PDF-font-exception-20170817", "fonts-urw-base35", "20200910-7",
           "As a special exception, permission is granted to include these font",
           "applying to the document itself."),
    Source("Qt-GPL-exception-1.0", "libqt5core5a", "5.15.8+dfsg-11+deb12u3",
           "The Qt Company GPL Exception 1.0", "application, under the terms of this license."),
    Source("Qwt-exception-1.0", "libqwt-qt5-6", "6.1.4-2",
           "Qwt License", "the Qwt project (http://qwt.sf.net)."),
    Source("RRDtool-FLOSS-exception-2.0", "librrd8", "1.7.2-4+b8",
           "FLOSS License Exception", "Zope Public License                                    2.0"),
    Source("SANE-exception", "libsane1", "1.2.1-2",
           "As a special exception, the authors of SANE give permission",
           "If you do not wish that, delete this exception notice."),
    Source("Texinfo-exception", "diffutils", "1:3.8-4",
           "As a special exception, when this file is read by TeX",
           'of the GNU General Public License, version 3 ("GPLv3").'),
    Source("WxWindows-exception-3.1", "libwxbase3.2-1", "3.2.2+dfsg-2",
           "EXCEPTION NOTICE", "code and/or adjust the licensing conditions notice accordingly."),
    Source("cryptsetup-OpenSSL-exception", "libcryptsetup12", "2:2.6.1-4~deb12u2",
           "In addition, as a special exception, the copyright holders give",
           "then also delete it here."),
    Source("fmt-exception", "libfmt9", "9.1.0+ds1-2",
           "--- Optional exception to the license ---",
           "without including the above copyright and permission notices."),
    Source("kvirc-openssl-exception", "kvirc", "4:5.0.0+dfsg-6+b5",
           "_OpenSSL Exception_", 'Exception" from your distribution.'),
    Source("polyparse-exception", "libghc-polyparse-dev", "1.13-2+b2",
           "As a relaxation of clause 6 of the LGPL", "complied with."),
    Source("rsync-linking-exception", "rsync", "3.5.0+ds1-0+deb12u1",
           "In addition, as a special exception, the copyright holders give",
           "System Libraries exception."),
    Source("stunnel-exception", "stunnel4", "3:5.68-2+deb12u1",
           "Linking stunnel statically or dynamically with other modules",
           "possible to release a modified version which carries forward this exception."),
    Source("vsftpd-openssl-exception", "vsftpd", "3.0.3-13+b2",
           "As copyright holder, I give permission for vsftpd to be linked", "remain intact."),
    Source("x11vnc-openssl-exception", "x11vnc", "0.9.16-9",
           "In addition, as a special exception, Karl J. Runge",
           "so, delete this exception statement from your version."),
]


# ---- Debian copyright files ---------------------------------------------------------------------


def is_machine_readable(copyright_text):
    return copyright_text.startswith("Format:")


def undo_debian_indent(lines):
    """The lines of a field's continuation in a machine-readable copyright file as the text had
    them: one leading space removed, and " ." (an empty line there) made empty again."""
    out = []
    for line in lines:
        if line == " .":
            out.append("")
        elif line.startswith(" "):
            out.append(line[1:])
        else:
            raise ValueError(f"not a continuation line: {line!r}")
    return out


def extract(source, copyright_text):
    """The text of `source` in a copyright file, with a final line end."""
    if "\r" in copyright_text:
        raise ValueError(f"{source.id}: the copyright file of {source.package} has CR characters")
    lines = copyright_text.split("\n")
    at = 0
    if source.after:
        at = next((i for i, l in enumerate(lines) if source.after in l), -1)
        if at < 0:
            raise ValueError(f"{source.id}: no line of {source.package} holds {source.after!r}")
    machine = is_machine_readable(copyright_text)

    def plain(line):
        if not machine:
            return line
        return "" if line == " ." else line[1:] if line.startswith(" ") else line

    first = next((i for i in range(at, len(lines)) if plain(lines[i]).lstrip().startswith(
        source.start)), -1)
    if first < 0:
        raise ValueError(f"{source.id}: no line of {source.package} starts with {source.start!r}")
    last = next((i for i in range(first, len(lines)) if plain(lines[i]).rstrip().endswith(
        source.end)), -1)
    if last < 0:
        raise ValueError(f"{source.id}: no line of {source.package} after {source.start!r} "
                         f"ends with {source.end!r}")
    picked = lines[first:last + 1]
    if machine:
        try:
            picked = undo_debian_indent(picked)
        except ValueError as e:
            raise ValueError(f"{source.id}: {e}") from None
    return "\n".join(picked) + "\n"


def find_deb(folder, package, version=None):
    prefix = f"{package}_{version.replace(':', '%3a')}_" if version else f"{package}_"
    return next((os.path.join(folder, f) for f in sorted(os.listdir(folder))
                 if f.startswith(prefix) and f.endswith(".deb")), None)


def download(sources, folder):
    """The copyright file of each package of `sources`, by package name, from the .deb files in
    `folder`, where those missing are fetched first; a version that the archive no longer has is
    replaced by its current one, with a note."""
    texts = {}
    for package, version in sorted({(s.package, s.version) for s in sources}):
        deb = find_deb(folder, package, version)
        if deb is None:
            got = subprocess.run(["apt-get", "download", f"{package}={version}"], cwd=folder,
                                 capture_output=True, text=True)
            if got.returncode != 0:
                print(f"note: {package} {version} is not to be had, taking the current version",
                      file=sys.stderr)
                subprocess.run(["apt-get", "download", package], cwd=folder, check=True,
                               capture_output=True)
                deb = find_deb(folder, package)
            else:
                deb = find_deb(folder, package, version)
        fsys = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True,
                              capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(fsys)) as tar:
            member = tar.extractfile(f"./usr/share/doc/{package}/copyright")
            texts[package] = member.read().decode("utf-8")
    return texts


# ---- the archive --------------------------------------------------------------------------------

# The header fields of licenses.tar (tools/assets/generate.js), so that both archives read alike.
MTIME = 1652054978  # 2022-05-09 00:09:38 UTC
UID = 501
GID = 20
GNAME = "staff"


def octal(value, width):
    digits = format(value, "o").rjust(width - 1, "0")
    if len(digits) > width - 1:
        raise ValueError(f"value {value} does not fit {width} bytes")
    return digits.encode("ascii") + b"\0"


def tar_header(name, mode, size, kind):
    h = bytearray(512)
    raw = name.encode("utf-8")
    if len(raw) > 100:
        raise ValueError(f"entry name too long for ustar: {name}")
    h[0:len(raw)] = raw
    h[100:108] = octal(mode, 8)
    h[108:116] = octal(UID, 8)
    h[116:124] = octal(GID, 8)
    h[124:136] = octal(size, 12)
    h[136:148] = octal(MTIME, 12)
    h[148:156] = b" " * 8  # the checksum counts as spaces while summing
    h[156:157] = kind
    h[257:263] = b"ustar\0"
    h[263:265] = b"00"
    h[297:297 + len(GNAME)] = GNAME.encode("ascii")
    h[329:337] = octal(0, 8)
    h[337:345] = octal(0, 8)
    h[148:156] = format(sum(h), "o").rjust(6, "0").encode("ascii") + b"\0 "
    return bytes(h)


def entry_name(source):
    return f"./{'deprecated_' if source.deprecated else ''}{source.id}.txt"


def build_tar(texts):
    """`texts`: entry name to text. The entries in byte order of their names."""
    parts = [tar_header("./", 0o755, 0, b"5")]
    for name in sorted(texts, key=lambda n: n.encode("utf-8")):
        data = texts[name].encode("utf-8")
        parts.append(tar_header(name, 0o644, len(data), b"0"))
        parts.append(data)
        parts.append(b"\0" * (-len(data) % 512))
    parts.append(b"\0" * 1024)  # end of archive: two zero blocks
    return b"".join(parts)


def compress(data):
    # mtime 0 and Python's operating-system byte (255, "unknown"), as licenses.tar.gz has them.
    return gzip.compress(data, compresslevel=9, mtime=0)


def build(copyrights):
    texts = {}
    for source in EXCEPTIONS:
        texts[entry_name(source)] = extract(source, copyrights[source.package])
    return texts


# ---- comparison with the SPDX list --------------------------------------------------------------

NS = "{http://www.spdx.org/license}"
# Words inside these elements may legitimately differ from a copy of the text.
KIND_OF = {"alt": "alt", "optional": "optional", "titleText": "title",
           "copyrightText": "copyright", "bullet": "bullet"}
# Elements that stand apart from the words around them.
BLOCKS = {"p", "list", "item", "br", "titleText", "copyrightText", "text"}


def unify(text):
    """Lower case, quotes and dashes each of one kind, character for character but for the
    doubled quotes and dashes that stand for one."""
    t = text.lower()
    t = re.sub(r"``|''", '"', t)
    t = re.sub("[\u2018\u2019\u201a\u201b\u2032`\u00b4]", "'", t)
    t = re.sub("[\u201c\u201d\u201e\u201f\u00ab\u00bb]", '"', t)
    t = re.sub("[\u2010\u2011\u2012\u2013\u2014\u2015\u2212]", "-", t)
    return re.sub("-{2,}", "-", t)


def words_of(text):
    """The words that the comparison sees."""
    return unify(text).split()


def render_list_text(xml_path):
    """The words of the `<text>` of an exception's XML file, each with where it stands ("" in
    the plain text, else the innermost of alt, optional, title, copyright or bullet; a word
    that is partly in one of them counts as in it), and the places between words where an alt
    or optional part begins or ends (one that holds no words leaves only such a place). Alt
    parts give their original text and optional parts are included."""
    root = ET.parse(xml_path).getroot()
    exception = root.find(f"{NS}exception")
    chars = []  # (character, kind)
    edges = []  # character offsets where an alt or optional part begins or ends

    def add(chunk, kind):
        chars.extend((c, kind) for c in unify(chunk or ""))

    def walk(element, kind):
        tag = element.tag[len(NS):] if element.tag.startswith(NS) else element.tag
        kind = KIND_OF.get(tag, kind)
        if tag in BLOCKS:
            add("\n", kind)
        if tag in ("alt", "optional"):
            edges.append(len(chars))
        add(element.text, kind)
        for child in element:
            walk(child, kind)
            add(child.tail, kind)
        if tag in ("alt", "optional"):
            edges.append(len(chars))
        if tag in BLOCKS:
            add("\n", kind)

    walk(exception.find(f"{NS}text"), "")
    words, gaps, current = [], set(), None
    edge_at = set(edges)
    for i, (c, kind) in enumerate(chars + [(" ", "")]):
        if i in edge_at:
            gaps.add(len(words) + (current is not None))
        if c.isspace():
            if current is not None:
                words.append(("".join(x for x, _ in current),
                              next((k for _, k in current if k), "")))
                current = None
        else:
            current = (current or []) + [(c, kind)]
    deprecated = exception.get("isDeprecated") == "true" or bool(exception.get("deprecatedVersion"))
    return words, gaps, deprecated


def compare(source, text, xml_path):
    """The differences between the package's text and the list's, each as a few lines; none
    when the words are the same."""
    listed, gaps, deprecated = render_list_text(xml_path)
    ours = words_of(text)
    theirs = [w for w, _ in listed]
    differences = []
    if deprecated != source.deprecated:
        differences.append([f"  deprecated: the list says {deprecated}, the table "
                            f"{source.deprecated}"])
    matcher = difflib.SequenceMatcher(a=theirs, b=ours, autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op == "equal":
            continue
        kinds = {k or "plain" for _, k in listed[i1:i2]}
        if i1 in gaps or i2 in gaps:
            kinds.add("alt or optional edge")
        if not kinds:
            kinds = {"plain"}
        # Replaceable or omittable when every word the list has there is in such a part, or,
        # for words only the package has, when they stand at the edge of one.
        legit = all(k for _, k in listed[i1:i2]) and kinds != {"plain"}
        before = " ".join(theirs[max(i1 - 4, 0):i1])
        differences.append([
            f"  at word {i1} after \"{before}\" [{', '.join(sorted(kinds))}]"
            f"{'  (a replaceable or omittable part)' if legit else ''}:",
            f"    list:    {' '.join(theirs[i1:i2]) or '(nothing)'}",
            f"    package: {' '.join(ours[j1:j2]) or '(nothing)'}"])
    return differences


# ---- main ---------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(
        description="Builds exceptions.tar.gz from Debian packages' copyright files.")
    parser.add_argument("--verify", action="store_true",
                        help="exit 1 when the committed archive is not what this run builds")
    parser.add_argument("--check", metavar="DIR",
                        help="compare the texts with the SPDX list's src/exceptions in DIR")
    parser.add_argument("--debs", metavar="DIR",
                        help="keep the packages in DIR (fetching those missing) instead of a "
                        "temporary folder")
    args = parser.parse_args()

    if args.debs:
        os.makedirs(args.debs, exist_ok=True)
        copyrights = download(EXCEPTIONS, os.path.abspath(args.debs))
    else:
        with tempfile.TemporaryDirectory() as folder:
            copyrights = download(EXCEPTIONS, folder)
    texts = build(copyrights)

    if args.check:
        differing = 0
        for source in EXCEPTIONS:
            xml_path = os.path.join(args.check, f"{source.id}.xml")
            differences = compare(source, texts[entry_name(source)], xml_path)
            print(f"{source.id} ({source.package}): "
                  f"{len(differences) or 'no'} difference{'s' if len(differences) != 1 else ''}")
            for lines in differences:
                print("\n".join(lines))
            differing += bool(differences)
        print(f"{len(EXCEPTIONS)} exceptions, {differing} with differences")
        return 0

    archive = compress(build_tar(texts))
    if args.verify:
        same = os.path.exists(OUT) and open(OUT, "rb").read() == archive
        print(f"exceptions.tar.gz: {'up to date' if same else 'DIFFERS'}")
        return 0 if same else 1
    with open(OUT, "wb") as f:
        f.write(archive)
    deprecated = sum(s.deprecated for s in EXCEPTIONS)
    print(f"exceptions.tar: {len(EXCEPTIONS)} texts ({deprecated} deprecated), "
          f"{len(archive)} bytes compressed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
