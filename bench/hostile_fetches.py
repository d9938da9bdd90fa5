#!/usr/bin/env python3
"""A git:// server on loopback, protocol version 2 with filtering, for bench/hostile_fetches.sh.

It serves one commit whose README.md names NAMES files, d1/LICENSE to dN/LICENSE, each in a
directory of its own, so that a filtered clone fetches each directory's tree and then its file by
id. It answers the reference list, the clone and the fetch of the README as a server that filters
does; every later fetch by id is answered as MODE says:

  silent   the connection is held and nothing is sent
  trickle  the start of a pack, then a byte every 0.25 s, never ending it
  junk     the objects asked for, plus three trees of 300 MB each (about 0.3 MB compressed)
           that nothing names, new ones in every pack

Usage: hostile_fetches.py MODE NAMES   (prints its port once listening; serves until killed)
"""

import hashlib
import socket
import sys
import threading
import time
import zlib

MIT = open(__file__.rsplit("/", 1)[0] + "/mit_license.txt", "rb").read()


def pkt(payload):
    if isinstance(payload, str):
        payload = payload.encode()
    return b"%04x" % (len(payload) + 4) + payload


def obj_id(kind, data):
    return hashlib.sha1(b"%s %d\0" % (kind, len(data)) + data).digest()


def tree(entries):
    """entries: (mode, name, id), in Git's order."""
    return b"".join(b"%s %s\0" % (mode, name) + oid for mode, name, oid in entries)


TYPES = {b"commit": 1, b"tree": 2, b"blob": 3}


def entry_header(kind, size):
    b = TYPES[kind] << 4 | (size & 15)
    size >>= 4
    out = bytearray()
    while size:
        out.append(b | 0x80)
        b = size & 0x7F
        size >>= 7
    out.append(b)
    return bytes(out)


def pack(entries):
    """entries: (kind, data) or ready-made entry bytes."""
    body = bytearray(b"PACK" + (2).to_bytes(4, "big") + len(entries).to_bytes(4, "big"))
    for e in entries:
        if isinstance(e, tuple):
            kind, data = e
            e = entry_header(kind, len(data)) + zlib.compress(data)
        body += e
    return bytes(body) + hashlib.sha1(body).digest()


def side_band(data):
    out = bytearray(pkt("packfile\n"))
    for at in range(0, len(data), 65515):
        out += pkt(b"\x01" + data[at : at + 65515])
    return bytes(out) + b"0000"


class Repo:
    def __init__(self, names):
        self.objects = {}  # id -> (kind, data)
        root = []
        readme = b"# project\n\nThe terms are in " + b", ".join(
            b"d%d/LICENSE" % i for i in range(1, names + 1)) + b".\n"
        self.readme = self.add(b"blob", readme)
        # Each directory's LICENSE is another MIT text, so that no two trees or blobs are one.
        dirs = []
        for i in range(1, names + 1):
            lic = self.add(b"blob", MIT.replace(b"Copyright (c)", b"Copyright (c) %d" % i, 1))
            dirs.append((b"d%d" % i, self.add(b"tree", tree([(b"100644", b"LICENSE", lic)]))))
        root = [(b"100644", b"README.md", self.readme)] + [(b"40000", n, t) for n, t in dirs]
        root.sort(key=lambda e: e[1] + (b"/" if e[0] == b"40000" else b""))
        self.root = self.add(b"tree", tree(root))
        self.head = self.add(b"commit", b"tree " + self.root.hex().encode() + b"\n\nm\n")

    def add(self, kind, data):
        oid = obj_id(kind, data)
        self.objects[oid] = (kind, data)
        return oid


class Junk:
    """Trees of 300 MB that differ only in their last entry, deflated once up to that entry."""

    ENTRY = b"100644 x\0" + bytes(20)
    COUNT = 300_000_000 // len(ENTRY)

    def __init__(self):
        self.size = (self.COUNT + 1) * len(self.ENTRY)
        self.z = zlib.compressobj(9)
        self.head = self.z.compress(self.ENTRY * self.COUNT)
        self.serial = 0
        self.lock = threading.Lock()

    def entry(self):
        with self.lock:
            self.serial += 1
            last = b"100644 y\0" + self.serial.to_bytes(20, "big")
            z = self.z.copy()
            return entry_header(b"tree", self.size) + self.head + z.compress(last) + z.flush()


def read_pkt(conn, buf):
    """The next pkt-line's payload, None for a flush, b"" for a delimiter; EOFError at the end."""
    while len(buf) < 4:
        chunk = conn.recv(65536)
        if not chunk:
            raise EOFError
        buf += chunk
    n = int(buf[:4], 16)
    if n < 4:
        del buf[:4]
        return None if n == 0 else b""
    while len(buf) < n:
        chunk = conn.recv(65536)
        if not chunk:
            raise EOFError
        buf += chunk
    payload = bytes(buf[4:n])
    del buf[:n]
    return payload


def hold(conn, trickle):
    """Keeps the connection until the client hangs up, sending a byte every 0.25 s if trickle."""
    conn.settimeout(0.25)
    while True:
        try:
            if not conn.recv(65536):
                return
        except socket.timeout:
            pass
        if trickle:
            conn.sendall(b"x")


def serve(conn, repo, mode, junk):
    buf = bytearray()
    read_pkt(conn, buf)  # the git-upload-pack request line
    conn.sendall(pkt("version 2\n") + pkt("agent=git/2\n") + pkt("ls-refs\n") +
                 pkt("fetch=shallow filter\n") + pkt("object-format=sha1\n") + b"0000")
    while True:
        lines = []
        while (line := read_pkt(conn, buf)) is not None:
            lines.append(line.rstrip(b"\n"))
        if b"command=ls-refs" in lines:
            conn.sendall(pkt(repo.head.hex() + " HEAD symref-target:refs/heads/main\n") + b"0000")
            continue
        wants = [bytes.fromhex(l[5:].decode()) for l in lines if l.startswith(b"want ")]
        filt = next((l[7:] for l in lines if l.startswith(b"filter ")), None)
        if wants == [repo.head]:
            objs = [repo.head] + ([repo.root] if filt == b"tree:1" else [])
            if filt is None:
                objs = list(repo.objects)
            shallow = pkt("shallow-info\n") + pkt("shallow " + repo.head.hex() + "\n") + b"0001"
            conn.sendall(shallow + side_band(pack([repo.objects[o] for o in objs])))
            continue
        if mode in ("silent", "trickle") and wants != [repo.readme]:
            if mode == "trickle":
                conn.sendall(pkt("packfile\n") + b"fff0\x01")
            hold(conn, mode == "trickle")
            return
        entries = [repo.objects[o] for o in wants if o in repo.objects]
        if mode == "junk":
            entries += [junk.entry() for _ in range(3)]
        conn.sendall(side_band(pack(entries)))
        return  # a fetch by id ends the conversation


def main():
    mode, names = sys.argv[1], int(sys.argv[2])
    repo = Repo(names)
    junk = Junk() if mode == "junk" else None
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    print(s.getsockname()[1], flush=True)

    def run(conn):
        try:
            serve(conn, repo, mode, junk)
        except (EOFError, OSError):
            pass
        finally:
            conn.close()

    while True:
        conn, _ = s.accept()
        threading.Thread(target=run, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
