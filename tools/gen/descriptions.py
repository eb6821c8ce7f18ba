"""C++ of the IPC bindings: the describe and register operations of every described type, the types the
bindings builder enters itself, and the describe operations of the commands with the metadata step."""

from __future__ import annotations


from cpp import BANNER, identifier, literal
from described import ERROR_TYPE, described_types, doc_text, named_type, registered_types, type_id
from schema import STATES, Command, Enum, ListOf, Optional, Record, Schema, SchemaError, Type

PRIMITIVE_KINDS = {
    "string": "string",
    "path": "string",
    "error_code": "string",
    "bool": "bool_",
    "u32": "u32",
    "u64": "u64",
    "usize": "usize",
    "f32": "f32",
    "f64": "f64",
}


def snake(name: str) -> str:
    return identifier(name)


def info_name(name: str) -> str:
    return f"{snake(name)}_type"


def location(entry: Enum | Record) -> str:
    """The declaration's place: the owning module's path as the program names it, and the line and column
    of the entry in schema/, where every declaration of the type comes from."""
    return "src\\" + entry.module.replace("/", "\\") + f".hpp:{entry.line}:1"


def description(schema: Schema, type_: Type, where: str) -> str:
    """The C++ expression that builds a type's description, element first; named types through their
    registering operations."""
    if isinstance(type_, Optional):
        return f"nullable({description(schema, type_.inner, where)})"
    if isinstance(type_, ListOf):
        return f"list_of({description(schema, type_.element, where)})"
    if type_.name in PRIMITIVE_KINDS:
        return f"primitive(PrimitiveKind::{PRIMITIVE_KINDS[type_.name]})"
    if named_type(schema, type_.name) is None:
        raise SchemaError(f"{where}: a `{type_.name}` value has no description")
    return f"register_{snake(type_.name)}(types)"


def uses_collection(expressions: list[str]) -> bool:
    return any("(types)" in e for e in expressions)


def doc_expression(doc: str) -> str:
    """A doc text as a C++ literal, as the schema writes it (the schema refuses placeholders)."""
    return literal(doc_text(doc))


def _described(schema: Schema) -> list[Enum | Record]:
    return [named_type(schema, name) for name in described_types(schema)]


def registry_header(schema: Schema) -> str:
    registered = registered_types(schema)
    lines = [BANNER, "#pragma once", "", "#include <span>", "", '#include "ipc/bindings/type_collection.hpp"', "",
             "// The describe operation of every described type, and the registering operation of each that a",
             "// command or a field refers to.",
             "namespace quorvale::ipc::bindings {", ""]
    for entry in _described(schema):
        lines.append(f"TypeDescription describe_{snake(entry.name)}(TypeCollection& types);")
        if entry.name in registered:
            lines.append(f"TypeDescription register_{snake(entry.name)}(TypeCollection& types);")
    lines += ["", "// The types the bindings builder enters itself, in its order.",
              "std::span<const BuilderType> builder_types();", "", "}  // namespace quorvale::ipc::bindings", ""]
    return "\n".join(lines)


def _definition(schema: Schema, entry: Enum | Record) -> list[str]:
    name = snake(entry.name)
    where = f"{entry.source}: {type(entry).__name__.lower()} `{entry.name}`"
    if isinstance(entry, Enum):
        lines = [f"TypeDescription describe_{name}(TypeCollection& /*types*/) {{",
                 f"    return enum_description({info_name(entry.name)}, {{"]
        for value in entry.values:
            doc = doc_expression(value.doc)
            lines.append(f"        unit_variant({literal(value.name)}, {doc}),")
        return lines + ["    });", "}", ""]
    types = [description(schema, item.type, f"{where}, field `{item.key}`") for item in entry.fields]
    parameter = "types" if uses_collection(types) else "/*types*/"
    lines = [f"TypeDescription describe_{name}(TypeCollection& {parameter}) {{",
             "    std::vector<FieldDescription> fields;", f"    fields.reserve({len(entry.fields)});"]
    for item, built in zip(entry.fields, types):
        doc = doc_expression(item.doc)
        optional = ", true" if item.defaulted else ""
        lines.append(f"    fields.push_back(field({literal(item.key)}, {doc}, {built}{optional}));")
    return lines + [f"    return struct_description({info_name(entry.name)}, std::move(fields));", "}", ""]


def registry_source(schema: Schema) -> str:
    registered = registered_types(schema)
    described = _described(schema)
    lines = [BANNER, '#include "ipc/bindings/type_registry.hpp"', "", "#include <vector>", "",
             "namespace quorvale::ipc::bindings {", "namespace {", ""]
    for entry in described:
        doc = doc_expression(entry.doc)
        lines.append(f"constexpr NamedTypeInfo {info_name(entry.name)}{{{literal(entry.name)}, "
                     f"0x{type_id(entry.name):016x}ull, {doc}, {literal(location(entry))}}};")
    lines += ["", "}  // namespace", ""]
    for entry in described:
        lines += _definition(schema, entry)
        if entry.name in registered:
            name = snake(entry.name)
            lines += [f"TypeDescription register_{name}(TypeCollection& types) {{",
                      f"    return register_named_type(types, {info_name(entry.name)}, describe_{name});", "}", ""]
    builders = ", ".join(f"{{&{info_name(n)}, describe_{snake(n)}}}" for n in schema.builder_types)
    lines += ["namespace {", "", f"constexpr BuilderType builders[] = {{{builders}}};", "", "}  // namespace", "",
              "std::span<const BuilderType> builder_types() { return builders; }", "",
              "}  // namespace quorvale::ipc::bindings", ""]
    return "\n".join(lines)


def signature(command: Command) -> tuple:
    """What a command's describe operation follows from: its argument types, its result and whether the
    dispatcher answers it itself. Commands with one signature share one operation."""
    return tuple(str(a.type) for a in command.args), str(command.result), command.sync


def signatures(schema: Schema) -> dict[tuple, str]:
    """Each signature's describe operation, named after the first command that has it."""
    found: dict[tuple, str] = {}
    for command in schema.commands:
        found.setdefault(signature(command), f"describe_command_{command.name}")
    return found


def _describe_command(schema: Schema, command: Command, operation: str) -> list[str]:
    where = f"command `{command.name}`"
    arguments = [description(schema, a.type, f"{where}, argument `{a.key}`") for a in command.args]
    if command.result == "none":
        success = None
    elif command.result == "unit":
        success = "unit()"
    else:
        success = description(schema, command.result, where)
    uses = uses_collection(arguments + ([success] if success else [])) or not command.sync
    lines = [f"CommandDescription {operation}(const CommandEntry& entry, TypeCollection& "
             f"{'types' if uses else '/*types*/'}) {{",
             "    std::vector<ArgumentDescription> arguments;"]
    if arguments:
        lines.insert(1, "    ArgumentNames names(entry.parameter_names, shared_state_names);")
        lines += [f"    arguments.push_back({{names.next(), {built}}});" for built in arguments]
    if success is None:
        result = "AbsentResult{}"
    elif command.sync:
        result = f"PlainResult{{{success}}}"
    else:
        lines.append(f"    TypeDescription success = {success};")
        result = f"FallibleResult{{std::move(success), register_{snake(ERROR_TYPE)}(types)}}"
    return lines + [f"    return command_description(entry, std::move(arguments), {result});", "}", ""]


def metadata_source(schema: Schema) -> str:
    lines = [BANNER, '#include <string>', "#include <string_view>", "#include <vector>", "",
             '#include "ipc/bindings/command_description.hpp"', '#include "ipc/bindings/type_registry.hpp"']
    states = ", ".join(literal(s) for s in STATES)
    lines += ["", "namespace quorvale::ipc::bindings {", "namespace {", "",
              "// The parameters that name shared states, which the pages never send.",
              f"constexpr std::string_view shared_state_names[] = {{{states}}};", ""]
    operations = signatures(schema)
    written: set[str] = set()
    for command in schema.commands:
        operation = operations[signature(command)]
        if operation not in written:
            written.add(operation)
            lines += _describe_command(schema, command, operation)
    for command in schema.commands:
        names = ", ".join(literal(n) for n in command.states + [a.key for a in command.args])
        if names:
            lines.append(f"constexpr std::string_view {command.name}_parameters[] = {{{names}}};")
    lines += ["", "}  // namespace", "", "std::vector<CommandDescription> command_metadata(TypeCollection& types) {",
              "    std::vector<CommandDescription> commands;", f"    commands.reserve({len(schema.commands)});"]
    for command in schema.commands:
        parameters = f"{command.name}_parameters" if command.states or command.args else "{}"
        doc = doc_expression(command.doc)
        asynchronous = "false" if command.sync else "true"
        lines.append(f"    commands.push_back({operations[signature(command)]}("
                     f"{{{asynchronous}, {literal(command.name)}, {parameters}, {doc}}}, types));")
    lines += ["    return commands;", "}", "", "}  // namespace quorvale::ipc::bindings", ""]
    return "\n".join(lines)


# Every generated file, by its path under the generated folder. The build lists the same paths.
OUTPUTS = {
    "ipc/bindings/type_registry.hpp": registry_header,
    "ipc/bindings/type_registry.cpp": registry_source,
    "ipc/bindings/command_metadata.cpp": metadata_source,
}


def generate(schema: Schema) -> dict[str, str]:
    return {path: emit(schema) for path, emit in OUTPUTS.items()}
