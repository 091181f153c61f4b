"""setuptools' build backend, run on a copy of this folder in a temporary one.

setuptools writes build/ and korvane.egg-info/ into the folder it builds, and
pip builds a local folder in place: `pip install ./python` would leave both
beside the sources. Each hook below copies the sources to a temporary folder
and lets setuptools build there; only the wheel, the sdist or the metadata
come back, to the folder pip names. An editable install is built in place,
as it must point at these sources.
"""

from __future__ import annotations

import os
import shutil
import tempfile
from contextlib import contextmanager
from typing import Iterator

from setuptools import build_meta as _setuptools

_SOURCES = os.path.dirname(os.path.abspath(__file__))
_SCRATCH = shutil.ignore_patterns("build", "dist", "*.egg-info", "__pycache__")


@contextmanager
def _in_copy() -> Iterator[None]:
    with tempfile.TemporaryDirectory(prefix="korvane-build-") as scratch:
        copy = os.path.join(scratch, "korvane")
        shutil.copytree(_SOURCES, copy, ignore=_SCRATCH)
        previous = os.getcwd()
        os.chdir(copy)
        try:
            yield
        finally:
            os.chdir(previous)


def get_requires_for_build_wheel(config_settings=None):
    with _in_copy():
        return _setuptools.get_requires_for_build_wheel(config_settings)


def get_requires_for_build_sdist(config_settings=None):
    with _in_copy():
        return _setuptools.get_requires_for_build_sdist(config_settings)


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    metadata_directory = os.path.abspath(metadata_directory)
    with _in_copy():
        return _setuptools.prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel_directory = os.path.abspath(wheel_directory)
    if metadata_directory is not None:
        metadata_directory = os.path.abspath(metadata_directory)
    with _in_copy():
        return _setuptools.build_wheel(wheel_directory, config_settings, metadata_directory)


def build_sdist(sdist_directory, config_settings=None):
    sdist_directory = os.path.abspath(sdist_directory)
    with _in_copy():
        return _setuptools.build_sdist(sdist_directory, config_settings)


get_requires_for_build_editable = _setuptools.get_requires_for_build_editable
prepare_metadata_for_build_editable = _setuptools.prepare_metadata_for_build_editable
build_editable = _setuptools.build_editable
