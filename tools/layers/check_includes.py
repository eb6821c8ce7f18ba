"""Holds every #include "..." under the source folders to the layer table.

    python3 tools/layers/check_includes.py --table layers.txt src [--generated build/generated FILE...]

A file may include headers of its own folder and of folders on the lines above its own in the table. Each
include that goes up, sideways (another folder of the same line) or to a folder the table does not name is
printed as "path:line: ..."; the exit status is then 1.
"""

from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h"}


def read_table(text: str) -> dict[str, int]:
    """The layer of each folder: its line's number among the table's lines, counted from the bottom layer."""
    layers: dict[str, int] = {}
    lines = [line.split() for line in text.splitlines() if line.strip() and not line.lstrip().startswith("#")]
    for layer, folders in enumerate(lines):
        for folder in folders:
            if folder in layers:
                raise ValueError(f"the folder {folder} is named twice")
            layers[folder] = layer
    return layers


def folder_of(relative: str) -> str:
    parent = relative.rpartition("/")[0]
    return parent or "."


def wrong_includes(layers: dict[str, int], relative: str, text: str) -> list[str]:
    """The complaints about one file, by its path under a source folder."""
    problems = []
    here = folder_of(relative)
    if here not in layers:
        return [f"{relative}:1: the folder {here} is not in the layer table"]
    for number, line in enumerate(text.splitlines(), start=1):
        match = INCLUDE.match(line)
        if not match:
            continue
        included = match.group(1)
        there = folder_of(included)
        if there == here:
            continue
        if there not in layers:
            problems.append(f'{relative}:{number}: includes "{included}": the folder {there} is not in the layer table')
        elif layers[there] == layers[here]:
            problems.append(f'{relative}:{number}: includes "{included}": {there} is beside {here}, on the same layer')
        elif layers[there] > layers[here]:
            problems.append(f'{relative}:{number}: includes "{included}": {there} is a layer above {here}')
    return problems


def check(layers: dict[str, int], paths: list[Path], generated: Path | None) -> list[str]:
    """A folder is checked whole, each path taken from the folder; a file is taken from the generated folder
    (the build lists its own outputs, so that a stale file left there by an older build counts for nothing)."""
    problems = []
    for given in paths:
        if given.is_dir():
            files = [(path, path.relative_to(given)) for path in sorted(given.rglob("*"))
                     if path.suffix in SOURCE_SUFFIXES and path.is_file()]
        elif generated is not None:
            files = [(given, given.relative_to(generated))]
        else:
            raise ValueError(f"{given} is not a folder, and no generated folder is given")
        for path, relative in files:
            problems += wrong_includes(layers, relative.as_posix(), path.read_text(encoding="utf-8"))
    return problems


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", type=Path, required=True, help="the layer table")
    parser.add_argument("--generated", type=Path, help="the folder the generated files given are in")
    parser.add_argument("paths", type=Path, nargs="+",
                        help="source folders whose paths start with a table folder, and generated files")
    options = parser.parse_intermixed_args(argv)
    try:
        layers = read_table(options.table.read_text(encoding="utf-8"))
        problems = check(layers, options.paths, options.generated)
    except ValueError as error:
        print(f"{options.table}: {error}", file=sys.stderr)
        return 1
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
