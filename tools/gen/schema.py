"""The IPC schema: reads the TOML files of schema/ into a checked model.

Every mistake in the schema is a SchemaError naming the file, the entry and what is wrong, so that a build
that uses a bad schema stops with a message a person can act on.
"""

from __future__ import annotations

import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

# Value kinds that need no declaration.
PRIMITIVES = ("string", "path", "error_code", "bool", "u32", "u64", "usize", "f32", "f64", "json")
# What a command or an event may have instead of a value.
NO_VALUE = ("unit", "none")
# The shared states a command may read; the pages never send them.
STATES = (
    "core",
    "app",
    "quick_controller",
    "shortcut_manager",
    "screenshot_shortcut",
    "hot_corner",
    "login",
    "updates",
    "snipper",
)


class SchemaError(Exception):
    pass


# Types: a named kind (primitive, enumeration or record), a list of a type, or a type that may be absent.


@dataclass(frozen=True)
class Named:
    name: str

    def __str__(self) -> str:
        return self.name


@dataclass(frozen=True)
class ListOf:
    element: "Type"

    def __str__(self) -> str:
        return f"[{self.element}]"


@dataclass(frozen=True)
class Optional:
    inner: "Type"

    def __str__(self) -> str:
        return f"{self.inner}?"


Type = Named | ListOf | Optional


def parse_type(text: str) -> Type:
    """"T?" may be absent, "[T]" is a list of T; the rest is a kind's name."""
    text = text.strip()
    if text.endswith("?"):
        inner = parse_type(text[:-1])
        if isinstance(inner, Optional):
            raise ValueError(f"`{text}` is optional twice")
        return Optional(inner)
    if text.startswith("[") and text.endswith("]"):
        return ListOf(parse_type(text[1:-1]))
    if not text.isidentifier():
        raise ValueError(f"`{text}` is not a type")
    return Named(text)


def named_kinds(type_: Type) -> list[str]:
    """The names of the kinds a type is built from."""
    if isinstance(type_, Named):
        return [type_.name]
    if isinstance(type_, ListOf):
        return named_kinds(type_.element)
    return named_kinds(type_.inner)


@dataclass
class EnumValue:
    name: str
    doc: str = ""


@dataclass
class Enum:
    name: str
    module: str
    values: list[EnumValue]
    doc: str = ""
    cpp: str | None = None
    include: str | None = None
    source: str = ""
    # Where the entry's name stands in its schema file.
    line: int = 0


@dataclass
class Field:
    key: str
    type: Type
    doc: str = ""
    default: object = None
    defaulted: bool = False
    omit_when_absent: bool = False


@dataclass
class Record:
    name: str
    module: str
    fields: list[Field]
    doc: str = ""
    cpp: str | None = None
    include: str | None = None
    # Its JSON form is written by hand (AppError); otherwise the generator maps its members.
    custom_codec: bool = False
    source: str = ""
    # Where the entry's name stands in its schema file.
    line: int = 0


@dataclass
class Argument:
    key: str
    type: Type


@dataclass
class Command:
    name: str
    states: list[str]
    args: list[Argument]
    result: Type | str  # a type, or "unit" / "none"
    sync: bool = False
    doc: str = ""


@dataclass
class Event:
    name: str
    payload: Type | str  # a type, or "unit"


# What an error variant carries besides its kind.
ERROR_PAYLOADS = ("none", "text", "provider")


@dataclass
class ErrorVariant:
    name: str
    code: str
    payload: str
    # Empty: the carried text is the message. "{}" stands for the carried text.
    message: str = ""


@dataclass
class Schema:
    enums: list[Enum] = field(default_factory=list)
    records: list[Record] = field(default_factory=list)
    commands: list[Command] = field(default_factory=list)
    events: list[Event] = field(default_factory=list)
    errors: list[ErrorVariant] = field(default_factory=list)
    # The types the bindings builder describes itself after the commands, in this order.
    builder_types: list[str] = field(default_factory=list)

    def enum(self, name: str) -> Enum | None:
        return next((e for e in self.enums if e.name == name), None)

    def record(self, name: str) -> Record | None:
        return next((r for r in self.records if r.name == name), None)


ENTRY_KEYS = {
    "enum": {"name", "module", "doc", "values", "cpp", "include"},
    "record": {"name", "module", "doc", "fields", "cpp", "include", "custom_codec"},
    "command": {"name", "states", "args", "result", "sync", "doc"},
    "event": {"name", "payload"},
    "error": {"name", "code", "payload", "message"},
}
# Sections that are one table rather than a list of entries.
TABLE_KEYS = {"bindings": {"builder_types"}}
FIELD_KEYS = {"key", "type", "doc", "default", "defaulted", "omit_when_absent"}
VALUE_KEYS = {"name", "doc"}
ARGUMENT_KEYS = {"key", "type"}


class _Reader:
    """Reads raw TOML tables into the model; `where` names the entry in every error."""

    def __init__(self, source: str, text: str = ""):
        self.source = source
        self.name_lines = _entry_name_lines(text)

    def fail(self, where: str, message: str) -> SchemaError:
        return SchemaError(f"{self.source}: {where}: {message}")

    def check_keys(self, table: dict, allowed: set[str], where: str) -> None:
        unknown = sorted(set(table) - allowed)
        if unknown:
            raise self.fail(where, f"unknown key `{unknown[0]}`")

    def text(self, table: dict, key: str, where: str, required: bool = False) -> str:
        value = table.get(key, "")
        if required and key not in table:
            raise self.fail(where, f"`{key}` is missing")
        if not isinstance(value, str):
            raise self.fail(where, f"`{key}` must be a string")
        return value

    def flag(self, table: dict, key: str, where: str) -> bool:
        value = table.get(key, False)
        if not isinstance(value, bool):
            raise self.fail(where, f"`{key}` must be true or false")
        return value

    def type(self, text: object, where: str) -> Type:
        if not isinstance(text, str):
            raise self.fail(where, "the type must be a string")
        try:
            return parse_type(text)
        except ValueError as error:
            raise self.fail(where, str(error)) from None

    def entry_name(self, table: dict, kind: str, index: int) -> str:
        where = f"{kind} #{index + 1}"
        if not isinstance(table, dict):
            raise self.fail(where, "must be a table")
        return self.text(table, "name", where, required=True)

    def enum(self, table: dict, index: int) -> Enum:
        name = self.entry_name(table, "enum", index)
        where = f"enum `{name}`"
        self.check_keys(table, ENTRY_KEYS["enum"], where)
        values = []
        for raw in table.get("values", []):
            if isinstance(raw, str):
                raw = {"name": raw}
            if not isinstance(raw, dict):
                raise self.fail(where, "a value must be a string or a table")
            self.check_keys(raw, VALUE_KEYS, where)
            values.append(EnumValue(self.text(raw, "name", where, True), self.text(raw, "doc", where)))
        return Enum(name, self.text(table, "module", where, True), values, self.text(table, "doc", where),
                    table.get("cpp"), table.get("include"), self.source, self.line("enum", index))

    def record(self, table: dict, index: int) -> Record:
        name = self.entry_name(table, "record", index)
        where = f"record `{name}`"
        self.check_keys(table, ENTRY_KEYS["record"], where)
        fields = []
        for raw in table.get("fields", []):
            if not isinstance(raw, dict):
                raise self.fail(where, "a field must be a table")
            key = self.text(raw, "key", where, True)
            field_where = f"{where}, field `{key}`"
            self.check_keys(raw, FIELD_KEYS, field_where)
            fields.append(Field(key, self.type(raw.get("type"), field_where), self.text(raw, "doc", field_where),
                                raw.get("default"), self.flag(raw, "defaulted", field_where),
                                self.flag(raw, "omit_when_absent", field_where)))
        return Record(name, self.text(table, "module", where, True), fields, self.text(table, "doc", where),
                      table.get("cpp"), table.get("include"), self.flag(table, "custom_codec", where), self.source,
                      self.line("record", index))

    def command(self, table: dict, index: int) -> Command:
        name = self.entry_name(table, "command", index)
        where = f"command `{name}`"
        self.check_keys(table, ENTRY_KEYS["command"], where)
        states = table.get("states", [])
        if not isinstance(states, list) or not all(isinstance(s, str) for s in states):
            raise self.fail(where, "`states` must be a list of names")
        args = []
        for raw in table.get("args", []):
            if not isinstance(raw, dict):
                raise self.fail(where, "an argument must be a table")
            key = self.text(raw, "key", where, True)
            self.check_keys(raw, ARGUMENT_KEYS, f"{where}, argument `{key}`")
            args.append(Argument(key, self.type(raw.get("type"), f"{where}, argument `{key}`")))
        result = self.text(table, "result", where, True)
        return Command(name, list(states), args, result if result in NO_VALUE else self.type(result, where),
                       self.flag(table, "sync", where), self.text(table, "doc", where))

    def line(self, kind: str, index: int) -> int:
        lines = self.name_lines.get(kind, [])
        return lines[index] if index < len(lines) else 0

    def bindings(self, table: object) -> list[str]:
        where = "bindings"
        if not isinstance(table, dict):
            raise self.fail(where, "must be written as one [bindings] table")
        self.check_keys(table, TABLE_KEYS["bindings"], where)
        names = table.get("builder_types", [])
        if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
            raise self.fail(where, "`builder_types` must be a list of type names")
        return list(names)

    def event(self, table: dict, index: int) -> Event:
        name = self.entry_name(table, "event", index)
        where = f"event `{name}`"
        self.check_keys(table, ENTRY_KEYS["event"], where)
        payload = self.text(table, "payload", where, True)
        return Event(name, payload if payload == "unit" else self.type(payload, where))


    def error(self, table: dict, index: int) -> ErrorVariant:
        name = self.entry_name(table, "error", index)
        where = f"error `{name}`"
        self.check_keys(table, ENTRY_KEYS["error"], where)
        return ErrorVariant(name, self.text(table, "code", where, True), self.text(table, "payload", where, True),
                            self.text(table, "message", where))


def load_schema(directory: Path) -> Schema:
    """Reads every *.toml file of the folder, in name order, and checks the whole."""
    schema = Schema()
    files = sorted(Path(directory).glob("*.toml"))
    if not files:
        raise SchemaError(f"{directory}: no schema files")
    for path in files:
        text = path.read_text(encoding="utf-8")
        reader = _Reader(path.name, text)
        try:
            content = tomllib.loads(text)
        except tomllib.TOMLDecodeError as error:
            raise SchemaError(f"{path.name}: {error}") from None
        for kind, entries in content.items():
            if kind == "bindings":
                if schema.builder_types:
                    raise SchemaError(f"{path.name}: [bindings] is given twice")
                schema.builder_types = reader.bindings(entries)
                continue
            if kind not in ENTRY_KEYS:
                raise SchemaError(f"{path.name}: unknown section `{kind}`")
            if not isinstance(entries, list):
                raise SchemaError(f"{path.name}: `{kind}` must be written as [[{kind}]] tables")
            for index, table in enumerate(entries):
                getattr(schema, kind + "s").append(getattr(reader, kind)(table, index))
    check(schema)
    return schema


def _entry_name_lines(text: str) -> dict[str, list[int]]:
    """The line of each entry's `name` key, by kind, in the order of the entries."""
    found: dict[str, list[int]] = {}
    kind = None
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        if stripped.startswith("[[") and stripped.endswith("]]"):
            kind = stripped[2:-2].strip()
            found.setdefault(kind, []).append(0)
        elif stripped.startswith("["):
            kind = None
        elif kind is not None and stripped.startswith("name") and stripped[4:].lstrip().startswith("="):
            if found[kind][-1] == 0:
                found[kind][-1] = number
    return found


def _duplicates(names: list[str]) -> list[str]:
    seen: set[str] = set()
    return [n for n in names if n in seen or seen.add(n)]


def check(schema: Schema) -> None:
    """Everything a generated program relies on: unique names, known kinds, consistent marks."""
    for name in _duplicates([e.name for e in schema.enums] + [r.name for r in schema.records]):
        raise SchemaError(f"the type `{name}` is declared twice")
    known = set(PRIMITIVES) | {e.name for e in schema.enums} | {r.name for r in schema.records}

    def check_type(type_: Type, where: str) -> None:
        for name in named_kinds(type_):
            if name not in known:
                raise SchemaError(f"{where}: unknown type `{name}`")

    for enum in schema.enums:
        where = f"{enum.source}: enum `{enum.name}`"
        if not enum.values:
            raise SchemaError(f"{where}: has no values")
        for name in _duplicates([v.name for v in enum.values]):
            raise SchemaError(f"{where}: the value `{name}` is listed twice")
        _check_outside(enum.name, enum.cpp, enum.include, where)

    for record in schema.records:
        where = f"{record.source}: record `{record.name}`"
        _check_outside(record.name, record.cpp, record.include, where)
        if record.custom_codec and record.cpp is None:
            raise SchemaError(f"{where}: only a type defined elsewhere has a hand-written codec")
        for key in _duplicates([f.key for f in record.fields]):
            raise SchemaError(f"{where}: the field `{key}` is listed twice")
        for item in record.fields:
            field_where = f"{where}, field `{item.key}`"
            check_type(item.type, field_where)
            if item.omit_when_absent and not isinstance(item.type, Optional):
                raise SchemaError(f"{field_where}: only a value that may be absent can be left out")
            if item.default is not None:
                _check_default(schema, item, field_where)
        if record.name in _records_inside(schema, record, set()):
            raise SchemaError(f"{where}: contains itself")

    for name in _duplicates([c.name for c in schema.commands]):
        raise SchemaError(f"the command `{name}` is listed twice")
    for command in schema.commands:
        where = f"command `{command.name}`"
        for state in command.states:
            if state not in STATES:
                raise SchemaError(f"{where}: unknown state `{state}`")
        for key in _duplicates([a.key for a in command.args]):
            raise SchemaError(f"{where}: the argument `{key}` is listed twice")
        for argument in command.args:
            check_type(argument.type, f"{where}, argument `{argument.key}`")
            # The descriptions tell the arguments from the shared states by name.
            if argument.key in STATES:
                raise SchemaError(f"{where}: the argument `{argument.key}` has a shared state's name")
        if not isinstance(command.result, str):
            check_type(command.result, where)

    for name in _duplicates(schema.builder_types):
        raise SchemaError(f"bindings: the type `{name}` is listed twice")
    for name in schema.builder_types:
        if schema.enum(name) is None and schema.record(name) is None:
            raise SchemaError(f"bindings: unknown type `{name}`")

    _check_errors(schema.errors)
    _check_docs(schema)

    for name in _duplicates([e.name for e in schema.events]):
        raise SchemaError(f"the event `{name}` is listed twice")
    for event in schema.events:
        if not isinstance(event.payload, str):
            check_type(event.payload, f"event `{event.name}`")


# A name in braces, as a template would write a value to fill in.
PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}")


def _check_docs(schema: Schema) -> None:
    """Doc texts reach the type descriptions and the pages' modules exactly as written: a value the build
    would have to fill in is refused, so that no text ever shows an unfilled name."""
    docs = [(f"{e.source}: enum `{e.name}`", e.doc) for e in schema.enums]
    docs += [(f"{e.source}: enum `{e.name}`, value `{v.name}`", v.doc) for e in schema.enums for v in e.values]
    docs += [(f"{r.source}: record `{r.name}`", r.doc) for r in schema.records]
    docs += [(f"{r.source}: record `{r.name}`, field `{f.key}`", f.doc) for r in schema.records for f in r.fields]
    docs += [(f"command `{c.name}`", c.doc) for c in schema.commands]
    for where, doc in docs:
        if found := PLACEHOLDER.search(doc):
            raise SchemaError(f"{where}: the doc text names `{found.group()}`, which nothing fills in; doc texts "
                              "are copied as written, so write the value out")


def _check_errors(errors: list[ErrorVariant]) -> None:
    """Unique names and codes, and messages that fit what each variant carries."""
    for name in _duplicates([e.name for e in errors]):
        raise SchemaError(f"the error `{name}` is listed twice")
    for code in _duplicates([e.code for e in errors]):
        raise SchemaError(f"the error code `{code}` is given twice")
    for error in errors:
        where = f"error `{error.name}`"
        if not error.name.isidentifier() or not error.name[0].isupper():
            raise SchemaError(f"{where}: the name must be a C++ identifier in PascalCase")
        if not re.fullmatch(r"[a-z][a-z0-9]*(_[a-z0-9]+)*", error.code):
            raise SchemaError(f"{where}: the code `{error.code}` must be snake_case")
        if error.payload not in ERROR_PAYLOADS:
            raise SchemaError(f"{where}: the payload must be one of {', '.join(ERROR_PAYLOADS)}")
        holes = error.message.count("{}")
        if holes > 1:
            raise SchemaError(f"{where}: the message has more than one `{{}}`")
        if error.payload == "none" and (holes or not error.message):
            raise SchemaError(f"{where}: a variant that carries nothing needs a message without `{{}}`")
        if error.payload == "provider" and not holes:
            raise SchemaError(f"{where}: the message must show the provider through `{{}}`")


def _check_outside(name: str, cpp: object, include: object, where: str) -> None:
    """A type defined elsewhere in the core is named by `cpp` ("net::ProxyMode") and found through `include`."""
    if cpp is None and include is None:
        return
    if not isinstance(cpp, str) or not isinstance(include, str):
        raise SchemaError(f"{where}: `cpp` and `include` go together, as strings")
    if cpp.split("::")[-1] != name:
        raise SchemaError(f"{where}: `cpp` must name a type called `{name}`")


def _check_default(schema: Schema, item: Field, where: str) -> None:
    value, type_ = item.default, item.type
    if not isinstance(type_, Named):
        raise SchemaError(f"{where}: a default is only given for a plain value")
    enum = schema.enum(type_.name)
    fits = {
        "string": isinstance(value, str),
        "path": isinstance(value, str),
        "error_code": isinstance(value, str),
        "bool": isinstance(value, bool),
        "u32": isinstance(value, int) and not isinstance(value, bool) and 0 <= value < 2**32,
        "u64": isinstance(value, int) and not isinstance(value, bool) and 0 <= value < 2**64,
        "usize": isinstance(value, int) and not isinstance(value, bool) and 0 <= value < 2**64,
        "f32": isinstance(value, (int, float)) and not isinstance(value, bool),
        "f64": isinstance(value, (int, float)) and not isinstance(value, bool),
    }
    if enum is not None:
        ok = value in [v.name for v in enum.values]
    else:
        ok = fits.get(type_.name, False)
    if not ok:
        raise SchemaError(f"{where}: the default {value!r} is not a {type_.name}")


def _records_inside(schema: Schema, record: Record, seen: set[str]) -> set[str]:
    """The records a record holds by value (lists excepted), directly or through others."""
    found: set[str] = set()
    for item in record.fields:
        type_ = item.type.inner if isinstance(item.type, Optional) else item.type
        if isinstance(type_, Named) and (inner := schema.record(type_.name)) and inner.name not in seen:
            found.add(inner.name)
            found |= _records_inside(schema, inner, seen | {inner.name})
    return found
