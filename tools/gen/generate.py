"""Writes the C++ and TypeScript of the IPC surface from schema/ into the build's generated folder, and the
search fold's tables from the fold rules when they are named.

    python3 tools/gen/generate.py --schema schema --fold resources/fold.toml --out build/generated

A file whose text is unchanged is left alone, so that nothing that includes it is rebuilt.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import cpp
import descriptions
import door
import fold_rules
import typescript
from schema import SchemaError, load_schema

# Each module writes its own files.
GENERATORS = (cpp, descriptions, door, typescript)


def generate(schema) -> dict[str, str]:
    files: dict[str, str] = {}
    for module in GENERATORS:
        files.update(module.generate(schema))
    return files


def write_if_changed(path: Path, text: str) -> None:
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def remove_stale(out: Path, current: set[str]) -> None:
    """Sources an older generator wrote that this one does not: left in place they could still be included."""
    for path in sorted(out.rglob("*")):
        if path.suffix in {".hpp", ".cpp"} and path.relative_to(out).as_posix() not in current:
            path.unlink()


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--schema", type=Path, required=True, help="the schema folder")
    parser.add_argument("--fold", type=Path, help="the search fold's rules")
    parser.add_argument("--out", type=Path, required=True, help="the generated folder")
    options = parser.parse_args(argv)
    try:
        schema = load_schema(options.schema)
        rules = fold_rules.load_rules(options.fold) if options.fold else None
    except SchemaError as error:
        print(f"schema error: {error}", file=sys.stderr)
        return 1
    files = generate(schema)
    if rules is not None:
        files.update(fold_rules.generate(rules))
    for relative, text in files.items():
        write_if_changed(options.out / relative, text)
    remove_stale(options.out, set(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
