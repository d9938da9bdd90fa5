"""The cluster recipe on a real local cluster (a scheduler and two worker processes on loopback)
scanning 200 repository URLs served by a git daemon: every result is that of one verdaxis process
over the same list."""

import json
import os
import subprocess
import sys
import sysconfig

import pytest
from dask.distributed import LocalCluster

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import git_fixture  # noqa: E402

BINARY = os.environ["VERDAXIS_BINARY"]


@pytest.fixture(scope="module")
def url_list(tmp_path_factory):
    base = tmp_path_factory.mktemp("repos")
    names = git_fixture.make_repositories(str(base), 196, missing=4)
    daemon = git_fixture.GitDaemon(str(base))
    path = base / "urls.txt"
    path.write_text("".join(daemon.url(n) + "\n" for n in names))
    yield path, len(names)
    daemon.stop()


def jsonl(text):
    return [json.loads(line) for line in text.splitlines()]


def test_cluster_results_equal_one_process(url_list):
    path, count = url_list
    single = jsonl(subprocess.run([BINARY, "-f", "jsonl", "--args-from", str(path)], check=True,
                                  capture_output=True, text=True).stdout)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster:
        run = subprocess.run([sys.executable, os.path.join(HERE, "dask_scan.py"),
                              "--scheduler", cluster.scheduler_address, "--batch-size", "4",
                              str(path)], check=True, capture_output=True, text=True)
    scanned = jsonl(run.stdout)
    assert len(single) == count and len(scanned) == count
    by_project = {r["project"]: r for r in single}
    assert len(by_project) == count
    assert {r["project"]: r for r in scanned} == by_project
    found = sum(1 for r in single if "matches" in r)
    assert found == 196 * 3 // 4, [r for r in single if "matches" not in r][:3]
    assert sum(1 for r in single if "could not clone" in r.get("error", "")) == 4


def test_every_task_failing_exits_nonzero(url_list, tmp_path):
    """Workers that cannot import verdaxis fail every task: each line says so, and the exit
    status is not 0."""
    path, count = url_list
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p and not os.path.isfile(
            os.path.join(p, "verdaxis" + sysconfig.get_config_var("EXT_SUFFIX"))))
    run = subprocess.run([sys.executable, os.path.join(HERE, "dask_scan.py"), "--workers", "1",
                          "--batch-size", "50", str(path)],
                         capture_output=True, text=True, env=env, cwd=tmp_path)
    assert run.returncode != 0
    assert "all 4 tasks failed" in run.stderr
    lines = jsonl(run.stdout)
    assert len(lines) == count
    assert all("task failed" in line["error"] for line in lines)
