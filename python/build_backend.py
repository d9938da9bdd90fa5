"""The build backend of pyproject.toml: setuptools' own, as the running interpreter has it.

pip builds in an isolated environment that it fills from the package index, which an offline
machine cannot reach; so pyproject.toml asks for nothing, and this module finds setuptools and
wheel among the interpreter's own site packages: a venv's first, then those of the installation
it was made from (Debian's python3-setuptools and python3-wheel).
"""

import site
import sys

for _folder in site.getsitepackages([sys.prefix, sys.base_prefix]):
    if _folder not in sys.path:
        sys.path.append(_folder)

try:
    from setuptools import build_meta as _setuptools
except ImportError as _e:  # pragma: no cover - the message is the point
    raise ImportError(
        "building verdaxis needs setuptools for this interpreter "
        "(Debian: apt-get install python3-setuptools)") from _e

build_wheel = _setuptools.build_wheel
build_sdist = _setuptools.build_sdist
prepare_metadata_for_build_wheel = _setuptools.prepare_metadata_for_build_wheel


def _missing(requirements):
    """The requirements that the interpreter cannot import already (setuptools asks for wheel,
    which Debian's python3-wheel provides)."""
    import importlib.util
    import re

    def importable(requirement):
        name = re.match(r"[A-Za-z0-9_.-]+", requirement)
        return name is not None and importlib.util.find_spec(name.group(0).replace("-", "_"))

    return [r for r in requirements if not importable(r)]


def get_requires_for_build_wheel(config_settings=None):
    return _missing(_setuptools.get_requires_for_build_wheel(config_settings))


def get_requires_for_build_sdist(config_settings=None):
    return _missing(_setuptools.get_requires_for_build_sdist(config_settings))
