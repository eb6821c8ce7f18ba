// The generated command layer against the core's own registry: the methods, their order, the argument keys
// each one sends and the form of its answer. A key spelt differently from the core's fails here.
import { readFileSync } from "node:fs";

import { describe, expect, test } from "vitest";

import { type Commands, createCommands, type Invoke } from "@generated/commands";

interface DumpedType {
    primitive?: string;
    list?: DumpedType;
    nullable?: DumpedType;
    tuple?: DumpedType[];
    reference?: string;
}

interface DumpedCommand {
    name: string;
    async: boolean;
    arguments: { name: string; type: DumpedType }[];
    result: { absent?: boolean; plain?: DumpedType; success?: DumpedType; error?: DumpedType };
}

const dumpPath = process.env.QUORVALE_REGISTRY_DUMP;
if (!dumpPath) {
    throw new Error("QUORVALE_REGISTRY_DUMP must name the registry dump (written by registry_dump)");
}
const registry: DumpedCommand[] = JSON.parse(readFileSync(dumpPath, "utf8")).commands;

const camel = (name: string): string => name.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase());

interface Call {
    command: string;
    args: Record<string, unknown>;
}

// A command layer over an invoke that records each call and answers as told.
function layer(answer: () => Promise<unknown>): { calls: Call[]; method: (name: string) => Method } {
    const calls: Call[] = [];
    const invoke: Invoke = (command, args) => {
        calls.push({ command, args });
        return answer();
    };
    const commands: Commands = createCommands(invoke);
    const methods = commands as unknown as Record<string, Method>;
    return { calls, method: (name) => methods[camel(name)]! };
}
type Method = (...args: unknown[]) => Promise<unknown>;

const byName = registry.map((command) => [command.name, command] as const);

// The trailing arguments that may be null, which a caller may also leave out.
function leavable(command: DumpedCommand): number {
    let count = 0;
    for (let i = command.arguments.length - 1; i >= 0 && command.arguments[i]!.type.nullable; --i) {
        ++count;
    }
    return count;
}

describe("the generated command layer", () => {
    test("has one method per catalogue entry, in catalogue order, named in camelCase", () => {
        const commands = createCommands(async () => null);
        expect(registry).toHaveLength(83);
        expect(Object.keys(commands)).toEqual(registry.map((command) => camel(command.name)));
        expect(camel("set_screenshot_shortcut")).toBe("setScreenshotShortcut");
    });

    test.each(byName)("%s sends its arguments under the registry's keys, in order", async (_, command) => {
        const { calls, method } = layer(async () => null);
        const call = method(command.name);
        expect(call.length).toBe(command.arguments.length);
        const values = command.arguments.map((argument, position) => ({ position, key: argument.name }));
        await call(...values);
        expect(calls).toHaveLength(1);
        expect(calls[0]!.command).toBe(command.name);
        expect(Object.keys(calls[0]!.args)).toEqual(command.arguments.map((argument) => argument.name));
        expect(Object.values(calls[0]!.args)).toEqual(values);
    });

    test.each(byName.filter(([, command]) => leavable(command) > 0))(
        "%s leaves out the keys of nullable arguments it is not given",
        async (_, command) => {
            const { calls, method } = layer(async () => null);
            const given = command.arguments.length - leavable(command);
            await method(command.name)(...command.arguments.slice(0, given).map((argument) => argument.name));
            expect(Object.keys(calls[0]!.args)).toEqual(command.arguments.slice(0, given).map((a) => a.name));
            await method(command.name)(...command.arguments.map(() => null));
            expect(Object.keys(calls[1]!.args)).toEqual(command.arguments.map((argument) => argument.name));
        },
    );

    const arguments_of = (command: DumpedCommand) => command.arguments.map(() => null);

    test.each(byName.filter(([, command]) => command.result.error !== undefined))(
        "%s answers the status envelope",
        async (_, command) => {
            expect(command.async).toBe(true);
            const data = { answered: command.name };
            await expect(layer(async () => data).method(command.name)(...arguments_of(command))).resolves.toEqual({
                status: "ok",
                data,
            });
            const refusal = { code: "project_exists", message: "A project with this name already exists" };
            await expect(
                layer(() => Promise.reject(refusal)).method(command.name)(...arguments_of(command)),
            ).resolves.toEqual({ status: "error", error: refusal });
            const shellText = `Command ${command.name} not found`;
            await expect(
                layer(() => Promise.reject(shellText)).method(command.name)(...arguments_of(command)),
            ).resolves.toEqual({ status: "error", error: shellText });
            const transport = new TypeError("the transport failed");
            await expect(
                layer(() => Promise.reject(transport)).method(command.name)(...arguments_of(command)),
            ).rejects.toBe(transport);
        },
    );

    test.each(byName.filter(([, command]) => command.result.error === undefined))(
        "%s answers the core's value itself",
        async (_, command) => {
            expect(command.async).toBe(false);
            const value = [{ code: "de", name: "German" }];
            const answer = layer(async () => value).method(command.name)(...arguments_of(command));
            await expect(answer).resolves.toEqual(command.result.absent ? undefined : value);
            const rejection = "snip session ended";
            await expect(
                layer(() => Promise.reject(rejection)).method(command.name)(...arguments_of(command)),
            ).rejects.toBe(rejection);
        },
    );

    test("the four direct commands are the synchronous ones", () => {
        expect(registry.filter((command) => !command.async).map((command) => command.name)).toEqual([
            "snip_session",
            "snip_ready",
            "snip_finish",
            "languages",
        ]);
        expect(registry.filter((command) => command.result.error !== undefined)).toHaveLength(79);
    });
});
