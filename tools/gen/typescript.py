"""TypeScript of the pages' typed interface: a type for every described record and enumeration, and the
command layer, one camelCase method per command in catalogue order."""

from __future__ import annotations

import json

from cpp import BANNER
from described import ERROR_TYPE, described_types, named_type, type_names
from schema import Command, Enum, Event, Field, ListOf, Optional, Record, Schema, SchemaError, Type

TS_PRIMITIVES = {
    "string": "string",
    "path": "string",
    "error_code": "ErrorCode",
    "bool": "boolean",
    "u32": "number",
    "u64": "number",
    "usize": "number",
    "f32": "number",
    "f64": "number",
    "json": "unknown",
}
# The enumeration of the services an error may name.
PROVIDER_TYPE = "Provider"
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


def sent_types(schema: Schema) -> set[str]:
    """The records the pages send: those a command argument holds."""
    found: set[str] = set()
    pending = [name for command in schema.commands for argument in command.args
               for name in type_names(schema, argument.type)]
    while pending:
        name = pending.pop()
        if name not in found:
            found.add(name)
            entry = named_type(schema, name)
            if isinstance(entry, Record):
                pending += [n for item in entry.fields for n in type_names(schema, item.type)]
    return found


def _names_error_code(type_: Type) -> bool:
    if isinstance(type_, Optional):
        return _names_error_code(type_.inner)
    if isinstance(type_, ListOf):
        return _names_error_code(type_.element)
    return type_.name == "error_code"


def _field(schema: Schema, item: Field, sent: bool) -> str:
    """A field is optional exactly where it may be absent on the wire: left out when absent (then never
    null), or defaulted in a record the pages send, whose reader fills in a missing key."""
    type_ = item.type
    if item.omit_when_absent:
        return f"    {property_name(item.key)}?: {ts_type(schema, type_.inner)};"
    mark = "?" if item.defaulted and sent else ""
    return f"    {property_name(item.key)}{mark}: {ts_type(schema, type_)};"


def _record(schema: Schema, entry: Record, sent: set[str]) -> list[str]:
    lines = doc_comment(entry.doc) + [f"export interface {entry.name} {{"]
    for item in entry.fields:
        lines += doc_comment(item.doc, "    ")
        lines.append(_field(schema, item, entry.name in sent))
    if entry.name == ERROR_TYPE and any(error.payload == "provider" for error in schema.errors):
        lines += ["    /** The service whose key is missing, for the errors that name one. */",
                  f"    provider?: {PROVIDER_TYPE};"]
    return lines + ["}", ""]


def types_module(schema: Schema) -> str:
    lines = [BANNER, "// The records and enumerations that cross to the pages, in their JSON form.", ""]
    names = described_types(schema)
    if any(_names_error_code(item.type) for name in names if isinstance(entry := named_type(schema, name), Record)
           for item in entry.fields):
        lines += ['import type { ErrorCode } from "./errors";', ""]
    sent = sent_types(schema)
    for name in names:
        entry = named_type(schema, name)
        lines += _enum(entry) if isinstance(entry, Enum) else _record(schema, entry, sent)
    return "\n".join(lines)


def errors_module(schema: Schema) -> str:
    """The codes an error may have, as a union the pages compare against, and the services an error may
    name; "clipboard_failed" is the pages' own code for a clipboard write the shell refused, and "unknown"
    theirs for a failure that carries none."""
    codes = [error.code for error in schema.errors] + ["clipboard_failed", "unknown"]
    lines = [BANNER, "// The codes of the program's errors, and the pages' own: \"clipboard_failed\" and \"unknown\".", "",
             "export const ERROR_CODES = ["]
    lines += [f"    {json.dumps(code)}," for code in codes]
    lines += ["] as const;", "", "export type ErrorCode = (typeof ERROR_CODES)[number];", ""]
    if any(error.payload == "provider" for error in schema.errors):
        provider = schema.enum(PROVIDER_TYPE)
        if provider is None:
            raise SchemaError(f"an error that carries a provider needs the enumeration `{PROVIDER_TYPE}`")
        lines += ["/** The services an error may name in its `provider`. */", "export const ERROR_PROVIDERS = ["]
        lines += [f"    {json.dumps(value.name)}," for value in provider.values]
        lines += ["] as const;", ""]
    return "\n".join(lines)


def _parameter(key: str) -> str:
    return key + "_" if key in RESERVED else key


def _leavable(command: Command) -> int:
    """Where the trailing arguments that may be null begin: those may also be left out, their keys absent."""
    leavable = len(command.args)
    while leavable > 0 and isinstance(command.args[leavable - 1].type, Optional):
        leavable -= 1
    return leavable


def _parameters(schema: Schema, command: Command) -> str:
    leavable = _leavable(command)
    return ", ".join(f"{_parameter(a.key)}{'?' if i >= leavable else ''}: {ts_type(schema, a.type)}"
                     for i, a in enumerate(command.args))


def _data(schema: Schema, command: Command) -> str:
    """What a command's page function answers."""
    if command.result == "none":
        return "void"
    return "null" if command.result == "unit" else ts_type(schema, command.result)


def _used_types(schema: Schema, types: list[Type]) -> list[str]:
    return sorted({name for type_ in types for name in type_names(schema, type_)})


def _command_types(command: Command) -> list[Type]:
    return [a.type for a in command.args] + ([] if isinstance(command.result, str) else [command.result])


def _type_import(names: list[str]) -> list[str]:
    return ["import type {"] + [f"    {name}," for name in names] + ['} from "./types";', ""] if names else []


def _method(schema: Schema, command: Command) -> list[str]:
    leavable = _leavable(command)
    parameters = _parameters(schema, command)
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
    data = _data(schema, command)
    if command.sync:
        return lines + [f"        {name}: ({parameters}): Promise<{data}> => {call} as Promise<{data}>,"]
    return lines + [f"        {name}: ({parameters}): Promise<CommandResult<{data}>> => envelope({call}),"]


def commands_module(schema: Schema) -> str:
    used = _used_types(schema, [t for command in schema.commands for t in _command_types(command)])
    lines = [BANNER, "// The pages' command layer: one method per command of the catalogue, in its order.", ""]
    lines += _type_import(used)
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


def page_commands_module(schema: Schema) -> str:
    """The pages' functions of the commands, one per command named as its method: each answers the command's
    data or throws its failure as an AppError; the direct ones answer as the core does."""
    used = _used_types(schema, [t for command in schema.commands for t in _command_types(command)])
    lines = [BANNER, "// The page functions of the program's commands, in catalogue order.", "",
             'import { createCommands, type CommandResult, type Commands, type Invoke } from "./commands";',
             'import type { AppError } from "./types";']
    lines += [line for line in _type_import([n for n in used if n != ERROR_TYPE])
              if line != ""] + [""] if used else [""]
    lines += [
        "/** What the page functions run on: the window shell's invoke, and how a failure becomes an AppError. */",
        "export interface CommandConnection {",
        "    invoke: Invoke;",
        "    toAppError: (failure: unknown) => AppError;",
        "}",
        "",
        "let connected: { commands: Commands; toAppError: (failure: unknown) => AppError } | null = null;",
        "",
        "/** Called once by the page module, before any page function runs. */",
        "export function connectCommands(connection: CommandConnection): void {",
        "    connected = { commands: createCommands(connection.invoke), toAppError: connection.toAppError };",
        "}",
        "",
        "function connection(): NonNullable<typeof connected> {",
        "    if (connected === null) {",
        '        throw new Error("a page function was called before the command layer was connected");',
        "    }",
        "    return connected;",
        "}",
        "",
        "// The data of an envelope; its error, or the transport's failure, thrown as an AppError.",
        "async function unwrap<T>(call: (commands: Commands) => Promise<CommandResult<T>>): Promise<T> {",
        "    const { commands, toAppError } = connection();",
        "    let result: CommandResult<T>;",
        "    try {",
        "        result = await call(commands);",
        "    } catch (failure) {",
        "        throw toAppError(failure);",
        "    }",
        '    if (result.status === "error") {',
        "        throw toAppError(result.error);",
        "    }",
        "    return result.data;",
        "}",
        "",
    ]
    for command in schema.commands:
        name = camel(command.name)
        arguments = ", ".join(_parameter(a.key) for a in command.args)
        lines += doc_comment(command.doc)
        lines.append(f"export function {name}({_parameters(schema, command)}): Promise<{_data(schema, command)}> {{")
        if command.sync:
            lines.append(f"    return connection().commands.{name}({arguments});")
        else:
            lines.append(f"    return unwrap((commands) => commands.{name}({arguments}));")
        lines += ["}", ""]
    return "\n".join(lines)


def pascal(event: str) -> str:
    """An event's listener name after "listen": `recording-status` -> `RecordingStatus`."""
    return "".join(part[:1].upper() + part[1:] for part in event.split("-"))


def _payload(schema: Schema, event: Event) -> str:
    return "null" if event.payload == "unit" else ts_type(schema, event.payload)


def page_events_module(schema: Schema) -> str:
    """One listener per event: the callback gets the payload typed as the schema gives it, an error payload
    as an AppError, and nothing for an event without a payload."""
    used = _used_types(schema, [e.payload for e in schema.events if not isinstance(e.payload, str)])
    described = set(described_types(schema))
    for event in schema.events:
        for name in ([] if isinstance(event.payload, str) else type_names(schema, event.payload)):
            if name not in described:
                raise SchemaError(f"event `{event.name}`: its payload `{name}` is not among the described types")
    lines = [BANNER, "// The page functions of the program's events, one listener per event.", ""]
    lines += _type_import(sorted(set(used) | {ERROR_TYPE}))
    lines += [
        "/** Stops a subscription: the callback is not called again. */",
        "export type Stop = () => Promise<void>;",
        "/** Settles with the stop function once the shell has registered the listener. */",
        "export type Subscription = Promise<Stop>;",
        "",
        "/** Each event's payload as the core sends it. */",
        "export interface EventPayloads {",
    ]
    lines += [f"    {json.dumps(e.name)}: {_payload(schema, e)};" for e in schema.events]
    lines += [
        "}",
        "",
        "export type EventName = keyof EventPayloads;",
        "",
        "/** What the listeners run on: the shell's event listening, and how an error payload becomes an AppError. */",
        "export interface EventConnection {",
        "    listen: (event: EventName, callback: (payload: unknown) => void) => Subscription;",
        "    toAppError: (failure: unknown) => AppError;",
        "}",
        "",
        "let connected: EventConnection | null = null;",
        "",
        "/** Called once by the page module, before any listener is added. */",
        "export function connectEvents(connection: EventConnection): void {",
        "    connected = connection;",
        "}",
        "",
        "function connection(): EventConnection {",
        "    if (connected === null) {",
        '        throw new Error("an event listener was added before the events were connected");',
        "    }",
        "    return connected;",
        "}",
        "",
    ]
    for event in schema.events:
        name = f"listen{pascal(event.name)}"
        key = json.dumps(event.name)
        if event.payload == "unit":
            lines += [f"export function {name}(callback: () => void): Subscription {{",
                      f"    return connection().listen({key}, () => callback());", "}", ""]
        elif not isinstance(event.payload, Optional) and event.payload.name == ERROR_TYPE:
            lines += [f"export function {name}(callback: (error: AppError) => void): Subscription {{",
                      "    const { listen, toAppError } = connection();",
                      f"    return listen({key}, (payload) => callback(toAppError(payload)));", "}", ""]
        else:
            payload = _payload(schema, event)
            lines += [f"export function {name}(callback: (payload: {payload}) => void): Subscription {{",
                      f"    return connection().listen({key}, (payload) => callback(payload as {payload}));",
                      "}", ""]
    return "\n".join(lines)


# Every generated file, by its path under the generated folder. The build lists the same paths.
OUTPUTS = {
    "ts/types.ts": types_module,
    "ts/errors.ts": errors_module,
    "ts/commands.ts": commands_module,
    "ts/page_commands.ts": page_commands_module,
    "ts/page_events.ts": page_events_module,
}


def generate(schema: Schema) -> dict[str, str]:
    return {path: emit(schema) for path, emit in OUTPUTS.items()}
