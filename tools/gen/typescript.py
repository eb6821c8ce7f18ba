"""TypeScript of the pages' typed interface: a type for every described record and enumeration, and the
command layer, one camelCase method per command in catalogue order."""

from __future__ import annotations

import json

from cpp import BANNER
from described import described_types, named_type, type_names
from schema import Command, Enum, ListOf, Optional, Record, Schema, SchemaError, Type

TS_PRIMITIVES = {
    "string": "string",
    "path": "string",
    "bool": "boolean",
    "u32": "number",
    "u64": "number",
    "usize": "number",
    "f32": "number",
    "f64": "number",
    "json": "unknown",
}
# Words a parameter may not be called in a module.
RESERVED = {
    "await", "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do",
    "else", "enum", "export", "extends", "false", "finally", "for", "function", "if", "implements", "import",
    "in", "instanceof", "interface", "let", "new", "null", "package", "private", "protected", "public",
    "return", "static", "super", "switch", "this", "throw", "true", "try", "typeof", "var", "void", "while",
    "with", "yield",
}


def camel(name: str) -> str:
    """A command's method name: `set_screenshot_shortcut` -> `setScreenshotShortcut`."""
    first, *rest = name.split("_")
    return first + "".join(part[:1].upper() + part[1:] for part in rest)


def ts_type(schema: Schema, type_: Type) -> str:
    if isinstance(type_, Optional):
        return f"{ts_type(schema, type_.inner)} | null"
    if isinstance(type_, ListOf):
        element = ts_type(schema, type_.element)
        return f"({element})[]" if " " in element else f"{element}[]"
    if type_.name in TS_PRIMITIVES:
        return TS_PRIMITIVES[type_.name]
    if named_type(schema, type_.name) is None:
        raise SchemaError(f"unknown type `{type_.name}`")
    return type_.name


def doc_comment(doc: str, indent: str = "") -> list[str]:
    if not doc:
        return []
    lines = doc.replace("*/", "*\\/").split("\n")
    if len(lines) == 1:
        return [f"{indent}/** {lines[0]} */"]
    return [f"{indent}/**"] + [f"{indent} * {line}".rstrip() for line in lines] + [f"{indent} */"]


def property_name(key: str) -> str:
    return key if key.isidentifier() else json.dumps(key)


def _enum(entry: Enum) -> list[str]:
    lines = doc_comment(entry.doc) + [f"export type {entry.name} ="]
    for value in entry.values:
        lines += doc_comment(value.doc, "    ")
        lines.append(f"    | {json.dumps(value.name, ensure_ascii=False)}")
    lines[-1] += ";"
    return lines + [""]


def _record(schema: Schema, entry: Record) -> list[str]:
    lines = doc_comment(entry.doc) + [f"export interface {entry.name} {{"]
    for item in entry.fields:
        lines += doc_comment(item.doc, "    ")
        mark = "?" if item.defaulted else ""
        lines.append(f"    {property_name(item.key)}{mark}: {ts_type(schema, item.type)};")
    return lines + ["}", ""]


def types_module(schema: Schema) -> str:
    lines = [BANNER, "// The records and enumerations that cross to the pages, in their JSON form.", ""]
    for name in described_types(schema):
        entry = named_type(schema, name)
        lines += _enum(entry) if isinstance(entry, Enum) else _record(schema, entry)
    return "\n".join(lines)


def _parameter(key: str) -> str:
    return key + "_" if key in RESERVED else key


def _method(schema: Schema, command: Command) -> list[str]:
    # Trailing arguments that may be null may also be left out; their keys are then absent.
    leavable = len(command.args)
    while leavable > 0 and isinstance(command.args[leavable - 1].type, Optional):
        leavable -= 1
    parameters = ", ".join(f"{_parameter(a.key)}{'?' if i >= leavable else ''}: {ts_type(schema, a.type)}"
                           for i, a in enumerate(command.args))
    members = []
    for index, argument in enumerate(command.args):
        member = argument.key if _parameter(argument.key) == argument.key else f"{argument.key}: {_parameter(argument.key)}"
        if index >= leavable:
            member = f"...({_parameter(argument.key)} === undefined ? {{}} : {{ {member} }})"
        members.append(member)
    listed = ", ".join(members)
    call = f'invoke("{command.name}", {{{f" {listed} " if listed else ""}}})'
    lines = doc_comment(command.doc, "        ")
    name = camel(command.name)
    if command.sync and command.result == "none":
        return lines + [f"        {name}: async ({parameters}): Promise<void> => {{", f"            await {call};",
                        "        },"]
    data = "null" if command.result == "unit" else ts_type(schema, command.result)
    if command.sync:
        return lines + [f"        {name}: ({parameters}): Promise<{data}> => {call} as Promise<{data}>,"]
    return lines + [f"        {name}: ({parameters}): Promise<CommandResult<{data}>> => envelope({call}),"]


def commands_module(schema: Schema) -> str:
    used = sorted({name for command in schema.commands
                   for type_ in [a.type for a in command.args] + ([] if isinstance(command.result, str)
                                                                   else [command.result])
                   for name in type_names(schema, type_)})
    lines = [BANNER, "// The pages' command layer: one method per command of the catalogue, in its order.", ""]
    if used:
        lines += ["import type {"] + [f"    {name}," for name in used] + ['} from "./types";', ""]
    lines += [
        "/** How the window shell carries one call: the command's name and one object of named arguments. */",
        "export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;",
        "",
        "/** What a command with an error type answers: its data, or the rejection value as it came. */",
        'export type CommandResult<T> = { status: "ok"; data: T } | { status: "error"; error: unknown };',
        "",
        "// A rejection that is a script error is a failure of the transport itself: it is thrown on unchanged.",
        "async function envelope<T>(call: Promise<unknown>): Promise<CommandResult<T>> {",
        "    try {",
        '        return { status: "ok", data: (await call) as T };',
        "    } catch (error) {",
        "        if (error instanceof Error) {",
        "            throw error;",
        "        }",
        '        return { status: "error", error };',
        "    }",
        "}",
        "",
        "/** The commands over one invoke. The four the core answers itself give their value directly. */",
        "export function createCommands(invoke: Invoke) {",
        "    return {",
    ]
    for command in schema.commands:
        lines += _method(schema, command)
    lines += ["    };", "}", "", "export type Commands = ReturnType<typeof createCommands>;", ""]
    return "\n".join(lines)


# Every generated file, by its path under the generated folder. The build lists the same paths.
OUTPUTS = {
    "ts/types.ts": types_module,
    "ts/commands.ts": commands_module,
}


def generate(schema: Schema) -> dict[str, str]:
    return {path: emit(schema) for path, emit in OUTPUTS.items()}
