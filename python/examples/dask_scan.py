#!/usr/bin/env python3
"""Scans a list of repository URLs on a Dask distributed cluster and writes JSON Lines.

Reads one URL (or local path) a line from FILE or standard input, sends batches of them to the
cluster's workers, where each task calls the verdaxis Python module, and writes each result as
one JSON object a line as its batch finishes, with the members of `verdaxis -f jsonl`. The list is
read as the cluster takes it, so it may be longer than memory.

    dask-scheduler --host 10.0.0.1                    # on one machine
    dask-worker tcp://10.0.0.1:8786 --nworkers 4      # on every worker (verdaxis importable)
    python3 dask_scan.py --scheduler tcp://10.0.0.1:8786 urls.txt > results.jsonl

Without --scheduler it starts a cluster of local worker processes.
"""

import argparse
import itertools
import json
import sys

from dask.distributed import Client, LocalCluster, as_completed


def scan_batch(args, clone_timeout=None):
    """Runs on a worker: the verdaxis results of one batch of arguments."""
    import verdaxis

    return verdaxis.analyse(args, clone_timeout=clone_timeout)


def read_arguments(stream):
    """The non-empty lines of `stream`, without their line ends."""
    for line in stream:
        line = line.rstrip("\r\n")
        if line:
            yield line


def in_batches(arguments, size):
    """Lists of `size` arguments (the last one shorter), taken from `arguments` as needed."""
    it = iter(arguments)
    while batch := list(itertools.islice(it, size)):
        yield batch


def scan(client, arguments, out, batch_size=8, in_flight=None, clone_timeout=None):
    """Scans `arguments` (any iterable) on `client`'s cluster, writing one JSON line per result
    to `out` in completion order. At most `in_flight` batches wait at once (by default four per
    worker thread). A batch whose task fails gives each of its arguments an error line. Returns
    the numbers of tasks and of failed tasks."""
    if in_flight is None:
        in_flight = 4 * max(1, sum(client.nthreads().values()))
    batches = in_batches(arguments, batch_size)
    pending = as_completed()
    submitted = {}
    tasks = failed = 0

    def submit():
        batch = next(batches, None)
        if batch is not None:
            future = client.submit(scan_batch, batch, clone_timeout, pure=False)
            submitted[future.key] = batch
            pending.add(future)

    for _ in range(in_flight):
        submit()
    for future in pending:
        batch = submitted.pop(future.key)
        tasks += 1
        try:
            results = future.result()
        except Exception as e:  # a worker died or the task failed: say so for every argument
            failed += 1
            results = [{"project": arg, "error": f"task failed: {e!r}"} for arg in batch]
        for result in results:
            out.write(json.dumps(result, ensure_ascii=False, separators=(",", ":")) + "\n")
        out.flush()
        future.release()
        submit()
    return tasks, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file", help="the list of arguments, one a line; - for standard input")
    parser.add_argument("--scheduler", help="the scheduler's address, such as tcp://host:8786")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster, without --scheduler")
    parser.add_argument("--batch-size", type=int, default=8, help="arguments per task")
    parser.add_argument("--clone-timeout", type=float, help="seconds one clone may take")
    options = parser.parse_args()

    cluster = None
    if options.scheduler:
        client = Client(options.scheduler)
    else:
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    stream = sys.stdin if options.file == "-" else open(options.file, encoding="utf-8",
                                                           errors="surrogateescape")
    try:
        tasks, failed = scan(client, read_arguments(stream), sys.stdout,
                             batch_size=options.batch_size, clone_timeout=options.clone_timeout)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # Every task failing is the cluster's fault (verdaxis not importable on the workers, say),
    # not the projects': the lines say why, and the exit status says that nothing was scanned.
    if tasks and failed == tasks:
        sys.exit(f"dask_scan.py: all {tasks} tasks failed; the output says why")


if __name__ == "__main__":
    main()
