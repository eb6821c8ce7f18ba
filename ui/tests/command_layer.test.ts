import { createCommands } from "@generated/commands";
import { beforeEach, describe, expect, test } from "vitest";
import { shell } from "./fake_shell";
import * as api from "../src/api";

beforeEach(() => {
  shell.calls = [];
});

const settings = { root: "/home/ann/Quorvale", language: "auto" };
const projectExists = { code: "project_exists", message: "A project named Team already exists" };

describe("the command surface", () => {
  test("every command of the core has a page function of its camelCase name", () => {
    const methods = Object.keys(createCommands(async () => null));
    const missing = methods.filter((name) => typeof (api as Record<string, unknown>)[name] !== "function");
    expect(missing).toEqual([]);
    expect(methods).toContain("setScreenshotShortcut");
  });
});

describe("unwrap", () => {
  test("an answer is the function's value, sent under the table's keys", async () => {
    shell.answer({ get_settings: settings, set_last: () => settings });
    await expect(api.getSettings()).resolves.toEqual(settings);
    await api.setLast("Team", "meeting");
    expect(shell.callsOf("set_last")[0]!.args).toEqual({ project: "Team", kind: "meeting" });
  });

  test.each([
    ["a core error keeps its code and message", projectExists, projectExists],
    ["a plain text rejection", "invalid args `name` for command `create_project`",
      { code: "unknown", message: "invalid args `name` for command `create_project`" }],
    ["a code without a message", { code: "io_error" }, { code: "io_error", message: '{"code":"io_error"}' }],
    ["a transport failure", new Error("the connection closed"), { code: "unknown", message: "the connection closed" }],
    ["not built yet", "not built yet: create_project", { code: "unknown", message: "not built yet: create_project" }],
  ])("%s is thrown as an AppError", async (_name, rejection, expected) => {
    shell.answer({ create_project: () => { throw rejection; } });
    await expect(api.createProject("Team")).rejects.toEqual(expected);
  });

  test("the envelope answers an error without rejecting, and rethrows a script error", async () => {
    const commands = createCommands(async (command) => {
      if (command === "create_project") throw projectExists;
      throw new TypeError("failed to fetch");
    });
    await expect(commands.createProject("Team")).resolves.toEqual({ status: "error", error: projectExists });
    await expect(commands.getSettings()).rejects.toBeInstanceOf(TypeError);
  });

  test.each([
    ["revealTemplates", () => api.revealTemplates(), "reveal_templates", { project: null }],
    ["revealTemplates with a project", () => api.revealTemplates("Team"), "reveal_templates", { project: "Team" }],
    ["openSettings", () => api.openSettings(), "open_settings", { tab: null }],
    ["openSettings with a tab", () => api.openSettings("about"), "open_settings", { tab: "about" }],
  ])("%s sends null for a left-out argument", async (_name, call, command, args) => {
    shell.answer({ [command]: null });
    await call();
    expect(shell.callsOf(command)[0]!.args).toEqual(args);
  });

  test.each([
    [null, null],
    ["", null],
    ['{"version":"1.0.0","platform":"linux","components":[],"texts":{}}',
      { version: "1.0.0", platform: "linux", components: [], texts: {} }],
  ])("licenses of %j answers %j", async (text, parsed) => {
    shell.answer({ licenses: text });
    await expect(api.licenses()).resolves.toEqual(parsed);
  });

  test("the four direct commands forward their value and their rejection unchanged", async () => {
    const languages = [{ code: "de", name: "German" }];
    shell.answer({ languages, snip_session: null, snip_ready: null, snip_finish: () => { throw "gone"; } });
    await expect(api.languages()).resolves.toEqual(languages);
    await expect(api.snipSession()).resolves.toBeNull();
    await expect(api.snipReady(7)).resolves.toBeUndefined();
    await expect(api.snipFinish(7, null)).rejects.toBe("gone");
  });
});

describe("toAppError", () => {
  test.each([
    [{ code: "busy", message: "Busy" }, { code: "busy", message: "Busy" }],
    [{ code: 4, message: "four" }, { code: "unknown", message: "four" }],
    ["text", { code: "unknown", message: "text" }],
    [42, { code: "unknown", message: "42" }],
    [null, { code: "unknown", message: "null" }],
    [undefined, { code: "unknown", message: "undefined" }],
    // An input/output error's bare kind or refusal name reads as a sentence; its own texts stay.
    [{ code: "io_error", message: "too_large" }, { code: "io_error", message: "The file is too large to open." }],
    [{ code: "io_error", message: "not_regular" }, { code: "io_error", message: "This is a folder, a link or a device, not a regular file." }],
    [{ code: "io_error", message: "NotFound" }, { code: "io_error", message: "The file or folder does not exist." }],
    [{ code: "io_error", message: "disk full" }, { code: "io_error", message: "disk full" }],
    [{ code: "io_error", message: "constructor" }, { code: "io_error", message: "constructor" }],
    [{ code: "project_exists", message: "NotFound" }, { code: "project_exists", message: "NotFound" }],
  ])("%j", (value, expected) => {
    expect(api.toAppError(value)).toEqual(expected);
  });
});

describe("pickAudioFiles", () => {
  test.each([
    [null, []],
    ["/home/ann/a.m4a", ["/home/ann/a.m4a"]],
    [["/a.mp3", "/b.wav"], ["/a.mp3", "/b.wav"]],
  ])("a dialog answering %j gives %j", async (answer, paths) => {
    shell.handler = () => answer;
    await expect(api.pickAudioFiles()).resolves.toEqual(paths);
    expect(shell.calls[0]!.args).toEqual({
      multiple: true,
      directory: false,
      title: "Import audio",
      filters: [
        { name: "Audio", extensions: [...api.audioExtensions] },
        { name: "All files", extensions: ["*"] },
      ],
    });
  });

  test("a failed dialog throws its AppError", async () => {
    shell.handler = () => { throw "no display"; };
    await expect(api.pickAudioFiles()).rejects.toEqual({ code: "unknown", message: "no display" });
  });
});

describe("pickFolder", () => {
  test.each([
    ["/home/ann", "/home/ann/Music", "/home/ann/Music"],
    [undefined, null, null],
    [undefined, ["/a", "/b"], null],
  ])("from %j a dialog answering %j gives %j", async (start, answer, chosen) => {
    shell.handler = () => answer;
    await expect(api.pickFolder(start)).resolves.toEqual(chosen);
    expect(shell.calls[0]!.args).toMatchObject({ directory: true, multiple: false, title: "Choose the Quorvale folder" });
    expect(shell.calls[0]!.args.defaultPath).toBe(start);
  });
});

describe("isImportablePath", () => {
  test.each([
    ["C:\\Users\\ann\\Talk.M4A", true],
    ["/home/ann/.hidden", true],
    ["/home/ann/notes", true],
    ["/home/ann/take.ogg", true],
    ["C:\\Users\\ann\\", false],
    ["/home/ann/notes.txt", false],
    ["", false],
  ])("%j is %s", (path, importable) => {
    expect(api.isImportablePath(path)).toBe(importable);
  });
});
