"""The package as a user installs it, and the audio example."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import wave

import numpy as np
from conftest import SOURCE_DIR


def test_pip_installs_the_package_into_a_virtual_environment(tmp_path):
    # As docs/python.md installs it, from a copy (Install.Python shows that
    # pip leaves the folder as it was), and without the package index
    # (--no-index): nothing may need fetching.
    source = tmp_path / "python"
    shutil.copytree(SOURCE_DIR / "python", source)
    venv = tmp_path / "venv"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_FIND_LINKS")}
    steps = [
        [sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
        [str(venv / "bin/pip"), "install", "--no-build-isolation", "--no-index", str(source)],
    ]
    for step in steps:
        result = subprocess.run(step, capture_output=True, text=True, timeout=120, env=env, cwd=tmp_path)
        assert result.returncode == 0, result.stdout + result.stderr
    check = "import korvane, korvane.ash; print(korvane.__file__); print(korvane.sdk_version(), korvane.ash.version())"
    result = subprocess.run([str(venv / "bin/python"), "-c", check], capture_output=True, text=True, timeout=30,
                            env=env, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    installed, versions = result.stdout.splitlines()
    assert installed.startswith(str(venv)) and installed.endswith("korvane/__init__.py")
    assert versions == "1.6.2 1.0.0"
    assert len(list(venv.glob("lib/python3*/site-packages/korvane/py.typed"))) == 1


def test_the_audio_example_writes_the_haptic_signal(tmp_path):
    target = tmp_path / "haptics.wav"
    drums = SOURCE_DIR / "examples/audio/drum-loop.wav"
    result = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "examples/python/audio_to_haptics.py"), str(drums), str(target),
         "--preset", "sharp"],
        capture_output=True, text=True, timeout=60,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    with wave.open(str(drums)) as source, wave.open(str(target)) as written:
        assert written.getparams()[:4] == source.getparams()[:4]
        signal = np.frombuffer(written.readframes(written.getnframes()), dtype="<i2")
    assert np.abs(signal).max() > 3000, "the drums are felt"
