import type { MenuAction, PipelineStatus } from "@generated/types";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { shell } from "./fake_shell";
import * as api from "../src/api";

beforeEach(() => {
  shell.calls = [];
  shell.handler = () => null;
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("normalizeSettingsTab", () => {
  test.each([
    ["keys", "models"],
    ["general", "general"],
    ["about", "about"],
    ["Models", null],
    ["", null],
    [null, null],
  ])("%j is %j", (tab, normal) => {
    expect(api.normalizeSettingsTab(tab)).toBe(normal);
  });
});

describe("event subscriptions", () => {
  test("a payload reaches its event's callback until the subscription stops", async () => {
    const seen: unknown[] = [];
    const stop = await api.listenRecordingStatus((status) => seen.push(status));
    const listened = shell.callsOf("event.listen")[0]!.args;
    expect(listened.event).toBe("recording-status");
    shell.emit("recording-status", { recording: true });
    shell.emit("pipeline-status", { stage: "done" });
    await stop();
    shell.emit("recording-status", { recording: false });
    expect(seen).toEqual([{ recording: true }]);
    expect(shell.callsOf("event.unlisten")[0]!.args).toEqual(listened);
  });

  test.each([
    ["keys", ["models"]],
    ["network", ["network"]],
    ["nonsense", []],
  ])("settings-tab %j calls back with %j", async (payload, tabs) => {
    const seen: string[] = [];
    const stop = await api.listenSettingsTab((tab) => seen.push(tab));
    shell.emit("settings-tab", payload);
    await stop();
    expect(seen).toEqual(tabs);
  });

  test("an app-error payload without a code arrives as code unknown", async () => {
    const seen: api.AppError[] = [];
    const stop = await api.listenAppError((error) => seen.push(error));
    shell.emit("app-error", { message: "The microphone is gone" });
    shell.emit("app-error", "plain");
    await stop();
    expect(seen).toEqual([
      { code: "unknown", message: "The microphone is gone" },
      { code: "unknown", message: "plain" },
    ]);
  });

  test.each([
    ["quick-popup-open", api.listenQuickPopupOpen],
    ["import-offer", api.listenImportOffer],
  ])("%s calls back without arguments, whatever the payload", async (event, listen) => {
    const callback = vi.fn();
    const stop = await listen(callback);
    shell.emit(event, { paths: ["/a.m4a"] });
    await stop();
    expect(callback).toHaveBeenCalledTimes(1);
    expect(callback.mock.calls[0]).toEqual([]);
  });

  test("a refused subscription rejects", async () => {
    shell.handler = ({ command }) => {
      if (command === "event.listen") throw "invalid args `event` for command `event.listen`";
      return null;
    };
    await expect(api.listenMenuAction(() => undefined)).rejects.toBe("invalid args `event` for command `event.listen`");
  });

  // The type check of the pages (svelte-check under ctest) fails where a listener's payload is given the
  // wrong type: each expected error below is itself an error once the payloads stop being typed.
  test("each payload has its event's type", async () => {
    const seen: unknown[] = [];
    const stops = await Promise.all([
      // @ts-expect-error a menu action is one of the menu's ids, not a number
      api.listenMenuAction((id: number) => seen.push(id)),
      // @ts-expect-error the settings window's open state is a boolean
      api.listenSettingsOpen((open: string) => seen.push(open)),
      // @ts-expect-error a recording status is not a pipeline status
      api.listenRecordingStatus((status: PipelineStatus) => seen.push(status)),
      api.listenMenuAction((id: MenuAction) => seen.push(id)),
    ]);
    shell.emit("menu-action", "settings");
    expect(seen).toEqual(["settings", "settings"]);
    await Promise.all(stops.map((stop) => stop()));
  });
});

describe("Subscriptions", () => {
  test("disposed before its subscriptions settle, it stops each when it settles and calls nothing", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    shell.handler = async ({ command }) => {
      if (command === "event.listen") await held;
      return null;
    };
    const events = new api.Subscriptions();
    const status = vi.fn();
    const shot = vi.fn();
    events.on(api.listenRecordingStatus, status);
    events.on(api.listenScreenshotTaken, shot);
    events.dispose();
    shell.emit("recording-status", { recording: true });
    release();
    await events.ready();
    await flush();
    expect(shell.callsOf("event.unlisten").map((call) => call.args.event).sort()).toEqual([
      "recording-status",
      "screenshot-taken",
    ]);
    shell.emit("screenshot-taken", { folder: "x" });
    expect(status).not.toHaveBeenCalled();
    expect(shot).not.toHaveBeenCalled();
  });

  test("an event sent before the registration is answered is not lost", async () => {
    shell.handler = ({ command }) => {
      if (command === "event.listen") shell.emit("recording-status", { recording: true });
      return null;
    };
    const events = new api.Subscriptions();
    const status = vi.fn();
    events.on(api.listenRecordingStatus, status);
    await events.ready();
    expect(status).toHaveBeenCalledWith({ recording: true });
    events.dispose();
    await flush();
    expect(shell.callsOf("event.unlisten")).toHaveLength(1);
  });
});
