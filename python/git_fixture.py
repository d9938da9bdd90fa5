"""Git repositories served on loopback for the cluster recipe's test and benchmark.

Makes a few kinds of project (license files, markup licenses, a README naming a license, nothing
at all), copies them into `count` bare repositories and serves them with `git daemon` on
127.0.0.1 and a free port.
"""

import os
import shutil
import socket
import subprocess
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTDATA = os.path.join(ROOT, "licensedb", "testdata")


def _kinds():
    mit = open(os.path.join(ROOT, "bench", "mit_license.txt"), encoding="utf-8").read()
    markup = os.path.join(TESTDATA, "markup")
    readme = os.path.join(TESTDATA, "readme", "apache", "README.md")
    return [
        {"LICENSE": mit, "main.c": "int main(void) { return 0; }\n"},
        {name: open(os.path.join(markup, name), encoding="utf-8").read()
         for name in sorted(os.listdir(markup))},
        {"README.md": open(readme, encoding="utf-8").read()},
        {"src/lib.rs": "pub fn f() {}\n"},
    ]


def _git(*args, cwd=None):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.com",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.com",
               GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True)


def make_repositories(base, count, missing=0):
    """`count` bare repositories under `base` (r000.git, ...), then `missing` names that are not
    there; returns the names, in order."""
    templates = []
    for i, files in enumerate(_kinds()):
        work = os.path.join(base, f"work{i}")
        for name, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(content)
        _git("init", "-q", "-b", "main", work)
        _git("add", "-A", cwd=work)
        _git("commit", "-q", "-m", "files", cwd=work)
        bare = os.path.join(base, f"template{i}.git")
        _git("clone", "-q", "--bare", work, bare)
        shutil.rmtree(work)
        templates.append(bare)
    names = []
    for i in range(count):
        name = f"r{i:03}.git"
        shutil.copytree(templates[i % len(templates)], os.path.join(base, name))
        names.append(name)
    names += [f"missing{i}.git" for i in range(missing)]
    return names


class GitDaemon:
    """Serves every repository under `base` over git:// on 127.0.0.1, until stop(): this process
    accepts the connections, each then served by its own `git daemon --inetd`. A standalone
    `git daemon` listens with a backlog of 5 and stalls a second for each connection past 32, which
    a client cloning hundreds of repositories at once runs into."""

    def __init__(self, base):
        self.base = base
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1024)
        self.port = self.listener.getsockname()[1]
        self.children = []
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return  # the listener was closed
            with conn, self.lock:
                if self.stopping:
                    return
                self.children = [c for c in self.children if c.poll() is None]
                self.children.append(subprocess.Popen(
                    ["git", "daemon", "--inetd", "--export-all", f"--base-path={self.base}",
                     self.base],
                    stdin=conn.fileno(), stdout=conn.fileno(), stderr=subprocess.DEVNULL))

    def url(self, name):
        return f"git://127.0.0.1:{self.port}/{name}"

    def stop(self):
        with self.lock:
            self.stopping = True
        # Wake the accepting thread, then end the connections still served.
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join()
        for child in self.children:
            if child.poll() is None:
                child.terminate()
            child.wait()
