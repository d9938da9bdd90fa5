#!/usr/bin/env python3
"""Times the cluster recipe over the 200 repository URLs of its test (196 repositories of a git
daemon on loopback, 4 missing), RUNS times each: one verdaxis process (-f jsonl --args-from), and
the recipe on local clusters of one and of two worker processes (one thread each), the cluster
started beforehand. Prints the median wall times and their ratios.

Usage: python3 bench/dask_scan.py [BUILD_DIR] [RUNS]   (default build/release, 5)
BUILD_DIR holds cmd/verdaxis/verdaxis and python/verdaxis*.so.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))
sys.path.insert(0, os.path.join(ROOT, "python", "examples"))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    binary = os.path.join(build, "cmd", "verdaxis", "verdaxis")
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.path.join(build, "python")  # for the worker processes

    import git_fixture
    import dask_scan
    from dask.distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as base:
        names = git_fixture.make_repositories(base, 196, missing=4)
        daemon = git_fixture.GitDaemon(base)
        try:
            urls = [daemon.url(n) for n in names]
            listing = os.path.join(base, "urls.txt")
            with open(listing, "w") as f:
                f.write("".join(u + "\n" for u in urls))
            times = {}

            def single():
                subprocess.run([binary, "-f", "jsonl", "--args-from", listing], check=True,
                               stdout=subprocess.DEVNULL)

            times["one verdaxis process"] = [timed(single) for _ in range(runs)]
            for workers in (1, 2):
                with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
                        Client(cluster) as client:
                    client.run(lambda: __import__("verdaxis").analyse([]))  # module loaded
                    with open(os.devnull, "w") as out:
                        key = f"Dask, {workers} worker{'s' if workers > 1 else ''}"
                        times[key] = [timed(lambda: dask_scan.scan(client, urls, out))
                                      for _ in range(runs)]
        finally:
            daemon.stop()

    base_median = statistics.median(times["one verdaxis process"])
    print(f"{len(urls)} repository URLs on loopback, {runs} runs each:")
    for name, values in times.items():
        m = statistics.median(values)
        print(f"  {name}: median {m:.2f} s ({m / base_median:.2f} x one process)")


def timed(f):
    start = time.monotonic()
    f()
    return time.monotonic() - start


if __name__ == "__main__":
    main()
