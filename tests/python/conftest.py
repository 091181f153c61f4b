"""Fixtures of the Python package's tests. run.sh sets the environment:

KORVANE_SDK_LIBRARY          the built libKorvaneSDK.so (the package loads it)
KORVANE_TEST_EMULATOR        the built korvane-vest-emulator
KORVANE_TEST_VEST_NAMESPACE  pid of the process holding the vests' network namespace
KORVANE_TEST_NO_NETWORK      why there is none, when there is none
ALSA_CONFIG_PATH             the tests' virtual audio devices, when given
"""

from __future__ import annotations

import csv
import json
import os
import signal
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import korvane

SOURCE_DIR = Path(__file__).resolve().parents[2]
INCLUDE_DIR = SOURCE_DIR / "include"
LIBRARY = Path(os.environ.get("KORVANE_SDK_LIBRARY", ""))
ACTUATORS = 20


def on_actuator(actuator: int, repeat_count: int = 1) -> dict:
    """A pattern document felt on one actuator only: the sine (signal 123) at weight 100."""
    weights = [0] * ACTUATORS
    weights[actuator] = 100
    return {
        "duration": 1,
        "patternBoost": 0,
        "tracks": [
            {
                "volume": 100,
                "samples": [
                    {
                        "timestamp": 0,
                        "maxDuration": 0,
                        "preDelay": 0,
                        "postDelay": 0,
                        "repeatCount": repeat_count,
                        "repeatSpat": False,
                        "signalIndex": 123,
                        "speed": 1,
                        "startCrop": 0,
                        "stopCrop": 0,
                        "spatKeyframes": [{"timestamp": 0, "weights": weights}],
                        "volumeKeyframes": [],
                    }
                ],
            }
        ],
    }


@pytest.fixture
def sdk():
    with korvane.Sdk() as instance:
        yield instance


@pytest.fixture(scope="session")
def compile_c(tmp_path_factory):
    """Build a C program against the public headers and the built library; returns its path."""
    out_dir = tmp_path_factory.mktemp("c-programs")

    def build(source: str, name: str) -> Path:
        source_file = out_dir / f"{name}.c"
        source_file.write_text(source)
        program = out_dir / name
        command = [
            "gcc", "-std=c99", "-Wall", "-Werror", "-I", str(INCLUDE_DIR), str(source_file), "-o", str(program),
            str(LIBRARY), f"-Wl,-rpath,{LIBRARY.parent}",
        ]
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        return program

    return build


# ---------------------------------------------------------------------------
# Emulated vests, on the far side of the test network
# ---------------------------------------------------------------------------


def _interfaces() -> list[str]:
    # /proc/self/net is this process's network namespace (/sys/class/net may be another's).
    with open("/proc/self/net/dev") as file:
        return [line.split(":", 1)[0].strip() for line in file.readlines()[2:]]


def _network_problem() -> str:
    reason = os.environ.get("KORVANE_TEST_NO_NETWORK", "")
    if reason:
        return reason
    if not os.environ.get("KORVANE_TEST_VEST_NAMESPACE"):
        return "not run by tests/python/run.sh (no vest namespace)"
    # The SDK broadcasts on every interface: only ever from run.sh's own namespace.
    interfaces = sorted(_interfaces())
    if interfaces != ["kvh0", "lo"]:
        return f"not in the test's private network namespace (interfaces: {', '.join(interfaces)})"
    return ""


@dataclass
class EmulatedVest:
    serial: int
    record: Path
    log: Path
    process: subprocess.Popen = field(repr=False)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)

    def felt(self) -> list[float]:
        """Energy per actuator of every sample row the vest played so far (sum of squares)."""
        energy = [0.0] * ACTUATORS
        with open(self.record, newline="") as file:
            rows = csv.reader(file)
            header = next(rows)
            first = header.index("a0")
            for row in rows:
                for a in range(ACTUATORS):
                    value = float(row[first + a])
                    energy[a] += value * value
        return energy


@pytest.fixture
def vests(tmp_path):
    """Start emulated vests: vests(serial, *options) -> EmulatedVest; all stopped after the test."""
    problem = _network_problem()
    if problem:
        pytest.skip(problem)
    emulator = os.environ["KORVANE_TEST_EMULATOR"]
    holder = os.environ["KORVANE_TEST_VEST_NAMESPACE"]
    started: list[EmulatedVest] = []

    def start(serial: int, *options: str) -> EmulatedVest:
        record = tmp_path / f"vest-{serial}.csv"
        log = tmp_path / f"vest-{serial}.log"
        command = [
            "nsenter", f"--target={holder}", "--net",
            # The vest ends with the test process, whatever happens to it.
            "setpriv", "--pdeathsig", "TERM", "--",
            emulator, "--serial", str(serial), "--firmware", "PY-EMU 1.0", "--record", str(record), *options,
        ]
        with open(log, "wb") as output:
            process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        vest = EmulatedVest(serial, record, log, process)
        started.append(vest)
        deadline = time.monotonic() + 10
        while "Running;" not in log.read_text(errors="replace"):
            if process.poll() is not None or time.monotonic() > deadline:
                vest.stop()
                pytest.fail(f"the emulator did not start:\n{log.read_text(errors='replace')}")
            time.sleep(0.02)
        return vest

    yield start
    for vest in started:
        vest.stop()


def felt_only_on(energy: list[float], actuator: int) -> bool:
    return energy[actuator] > 1.0 and all(e == 0.0 for a, e in enumerate(energy) if a != actuator)


@pytest.fixture
def pattern_file(tmp_path):
    """Write a pattern document to a file: pattern_file(document) -> Path."""

    def write(document: dict, name: str = "pattern.json") -> Path:
        path = tmp_path / name
        path.write_text(json.dumps(document))
        return path

    return write
