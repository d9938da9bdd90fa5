"""Tests of the Python module: the same records as the JSON report, errors, threads and the GIL."""

import json
import os
import subprocess
import threading
import time

import pytest

import verdaxis

BINARY = os.environ["VERDAXIS_BINARY"]
MARKUP = os.path.join(os.environ["VERDAXIS_TESTDATA"], "markup")


def json_report(args):
    out = subprocess.run([BINARY, "-f", "json", "--", *args], check=True,
                         capture_output=True).stdout
    return json.loads(out)


@pytest.fixture
def projects(tmp_path):
    (tmp_path / "empty").mkdir()
    (tmp_path / "a&b\u00e9").mkdir()
    (tmp_path / "file").write_text("")
    return tmp_path


def test_analyse_gives_the_json_reports_records(projects):
    args = [MARKUP, str(projects / "empty"), str(projects / "a&b\u00e9"), str(projects / "file"),
            str(projects / "missing"), "", "%zz"]
    results = verdaxis.analyse(args)
    assert results == json_report(args)
    assert results[0]["matches"][0] == {"license": "BSD-3-Clause", "confidence": 1.0,
                                        "file": "LICENSE.rst", "modified": False}
    assert "project" not in results[5] and "matches" not in results[5]
    # Path-like and bytes arguments name the same projects.
    assert verdaxis.analyse([projects / "empty", os.fsencode(MARKUP)]) == [results[1], results[0]]
    assert verdaxis.analyse(iter([])) == []


def test_analyse_rejects_a_lone_argument_and_bad_timeouts():
    with pytest.raises(TypeError):
        verdaxis.analyse(MARKUP)
    with pytest.raises(TypeError):
        verdaxis.analyse([1])
    for bad in (0, -1, float("nan"), float("inf")):
        with pytest.raises(ValueError):
            verdaxis.analyse([MARKUP], clone_timeout=bad)
    assert verdaxis.analyse([MARKUP], clone_timeout=30)[0]["matches"]


def test_all_and_confidence_as_the_command_line_gives_them(tmp_path):
    license_text = open(os.path.join(os.environ["VERDAXIS_TESTDATA"], "..", "..", "bench",
                                     "mit_license.txt")).read()
    (tmp_path / "mit").mkdir()
    (tmp_path / "mit" / "LICENSE").write_text(license_text)
    project = str(tmp_path / "mit")
    precise = verdaxis.analyse([project])
    assert [m["license"] for m in precise[0]["matches"]] == ["MIT"]
    every = verdaxis.analyse([project], all=True)
    assert every == json.loads(subprocess.run([BINARY, "-f", "json", "--all", project],
                                              check=True, capture_output=True).stdout)
    assert len(every[0]["matches"]) > 1
    assert verdaxis.analyse([project], all=True, confidence=99.5) == precise
    assert verdaxis.detect(project, all=True) == every[0]["matches"]
    assert verdaxis.detect(project, all=True, confidence=99.5) == precise[0]["matches"]
    for bad in (-1, 101, float("nan")):
        with pytest.raises(ValueError):
            verdaxis.analyse([project], confidence=bad)


def test_detect(projects):
    assert verdaxis.detect(MARKUP) == json_report([MARKUP])[0]["matches"]
    assert verdaxis.detect(projects / "empty") == []
    with pytest.raises(FileNotFoundError):
        verdaxis.detect(projects / "missing")
    with pytest.raises(verdaxis.Error, match="not a directory"):
        verdaxis.detect(projects / "file")


def test_many_threads_get_the_same_results(projects):
    args = [MARKUP, str(projects / "empty"), str(projects / "missing")]
    expected = verdaxis.analyse(args)
    expected_detect = verdaxis.detect(MARKUP)
    failures = []

    def run():
        try:
            for _ in range(10):
                if verdaxis.analyse(args) != expected:
                    failures.append("analyse")
                if verdaxis.detect(MARKUP) != expected_detect:
                    failures.append("detect")
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(repr(e))

    threads = [threading.Thread(target=run) for _ in range(32)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_the_gil_is_released_while_it_works(projects):
    # A Python thread keeps counting while analyse works in another: with the GIL held it could not.
    args = [str(projects / "empty")] * 20000
    verdaxis.analyse([MARKUP])  # the database is built
    stop = threading.Event()
    ticks = [0]

    def count():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    time.sleep(0.05)
    try:
        # Calls until half a second has gone in them, however fast one call is.
        before = ticks[0]
        start = time.monotonic()
        calls = 0
        while time.monotonic() - start < 0.5:
            results = verdaxis.analyse(args)
            assert len(results) == len(args)
            calls += 1
        elapsed = time.monotonic() - start
        during = ticks[0] - before
    finally:
        stop.set()
        counter.join()
    # About one tick a millisecond while the calls run (some 400 in half a second); a couple a
    # call if each held the GIL throughout.
    assert during >= max(50, 10 * calls), (elapsed, calls, during)
