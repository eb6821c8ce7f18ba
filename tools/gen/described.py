"""Which named types the IPC bindings describe, and the facts about them that every generated form shares.

The described types are those the pages meet: every record and enumeration that a command's arguments or
result reach, directly or through fields, and the types the bindings builder enters itself (with what their
fields reach). The files' own records (`PipelineState`, `Shot`) are not among them.
"""

from __future__ import annotations

from schema import Enum, Named, Record, Schema, SchemaError, Type, named_kinds

# The error type of every asynchronous command.
ERROR_TYPE = "AppError"

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def type_id(name: str) -> int:
    """The 64-bit id of a named type: FNV-1a of its name, so it stays the same while the schema grows."""
    value = FNV_OFFSET
    for byte in name.encode("utf-8"):
        value = ((value ^ byte) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return value


def key_order(name: str) -> tuple[bytes, int]:
    """The collection's order: the name's bytes, then the id."""
    return name.encode("utf-8"), type_id(name)


def doc_text(doc: str) -> str:
    """A doc text as the descriptions hold it: each line after one space, lines joined by a line feed."""
    return "\n".join(" " + line for line in doc.split("\n")) if doc else ""


def named_type(schema: Schema, name: str) -> Enum | Record | None:
    return schema.enum(name) or schema.record(name)


def type_names(schema: Schema, type_: Type) -> list[str]:
    return [name for name in named_kinds(type_) if named_type(schema, name) is not None]


def command_types(schema: Schema) -> list[Type]:
    """The argument, result and error types of every command, in catalogue order."""
    found: list[Type] = []
    for command in schema.commands:
        found += [argument.type for argument in command.args]
        if not isinstance(command.result, str):
            found.append(command.result)
        if not command.sync:
            if schema.record(ERROR_TYPE) is None:
                raise SchemaError(f"command `{command.name}`: an asynchronous command needs the record "
                                  f"`{ERROR_TYPE}`")
            found.append(Named(ERROR_TYPE))
    return found


def field_types(schema: Schema, name: str) -> list[Type]:
    entry = named_type(schema, name)
    return [item.type for item in entry.fields] if isinstance(entry, Record) else []


def described_types(schema: Schema) -> list[str]:
    """The names of the described types, in the collection's key order."""
    seen: set[str] = set()
    pending = [n for t in command_types(schema) for n in type_names(schema, t)] + list(schema.builder_types)
    while pending:
        name = pending.pop()
        if name in seen:
            continue
        seen.add(name)
        pending += [n for t in field_types(schema, name) for n in type_names(schema, t)]
    ids: dict[int, str] = {}
    for name in seen:
        if (other := ids.setdefault(type_id(name), name)) != name:
            raise SchemaError(f"the types `{other}` and `{name}` have the same id")
    return sorted(seen, key=key_order)


def registered_types(schema: Schema) -> set[str]:
    """The described types that have a registering operation: those that a command or a field refers to.
    The others are entered only by the bindings builder."""
    described = described_types(schema)
    referring = command_types(schema) + [t for name in described for t in field_types(schema, name)]
    return {n for t in referring for n in type_names(schema, t)}
