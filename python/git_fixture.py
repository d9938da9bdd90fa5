"""Git repositories served on loopback for the cluster recipe's test and benchmark.

Makes a few kinds of project (license files, markup licenses, a README naming a license, nothing
at all), copies them into `count` bare repositories and serves them with `git daemon` on
127.0.0.1 and a free port.
"""

import os
import shutil
import socket
import subprocess
import time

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
    """`git daemon` serving every repository under `base` on 127.0.0.1, until stop()."""

    def __init__(self, base):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = subprocess.Popen(
            ["git", "daemon", "--reuseaddr", "--export-all", "--listen=127.0.0.1",
             f"--port={self.port}", f"--base-path={base}", base],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("git daemon did not start")
                time.sleep(0.05)

    def url(self, name):
        return f"git://127.0.0.1:{self.port}/{name}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
