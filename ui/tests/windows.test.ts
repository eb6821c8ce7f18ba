import type { Component } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { Stop, Subscription } from "../src/api/events";
import { startWindow, type StartedPage } from "../src/api/start";
import { type ControlsCommands, type StandInCommands, type StandInEvents, type StandInStore } from "../src/shell/standin.svelte";
import PillPage from "../src/pill/PillPage.svelte";
import { PillStore } from "../src/pill/PillStore.svelte";
import PopupPage from "../src/popup/PopupPage.svelte";
import { PopupStore } from "../src/popup/PopupStore.svelte";
import SnipPage from "../src/snip/SnipPage.svelte";
import { SnipStore } from "../src/snip/SnipStore.svelte";
import WelcomePage from "../src/welcome/WelcomePage.svelte";
import { WelcomeStore } from "../src/welcome/WelcomeStore.svelte";

// The command layer and event source a window's store is given, as fakes that record what was asked when.
class FakeLayer {
  asked: string[] = [];
  status: () => Promise<unknown> = async () => ({ recording: false, project: null, kind: null, dir: null, elapsedMs: 0, capture: null });
  shortcut: (accelerator: string) => Promise<unknown> = async (accelerator) => ({ accelerator, registered: true, error: null });
  callbacks: ((payload: never) => void)[] = [];

  commands = {
    windowLabel: async () => this.note("windowLabel", "main"),
    recordingStatus: async () => this.note("recordingStatus", await this.status()),
    languages: async () => this.note("languages", [{ code: "de", name: "German" }]),
    shortcutStatus: async () => this.note("shortcutStatus", { accelerator: "Ctrl+Alt+K", registered: true, error: null }),
    setShortcut: async (accelerator: string) => this.note("setShortcut", await this.shortcut(accelerator)),
  } as unknown as ControlsCommands;

  events: StandInEvents = {
    listenRecordingStatus: (callback): Subscription => {
      this.asked.push("listenRecordingStatus");
      this.callbacks.push(callback as (payload: never) => void);
      const stop: Stop = async () => {
        this.callbacks = this.callbacks.filter((kept) => kept !== callback);
      };
      return Promise.resolve(stop);
    },
  };

  emit(payload: unknown): void {
    for (const callback of this.callbacks) callback(payload as never);
  }

  private note<T>(name: string, answer: T): T {
    this.asked.push(name);
    return answer;
  }
}

type Window = [string, Component<{ store: never }>, new (commands: ControlsCommands, events: StandInEvents) => StandInStore, boolean];
const windows: Window[] = [
  ["welcome", WelcomePage as never, WelcomeStore, true],
  ["popup", PopupPage as never, PopupStore, false],
  ["pill", PillPage as never, PillStore, false],
  ["snip", SnipPage as never, SnipStore, false],
];

let started: StartedPage | null = null;
afterEach(() => {
  started?.teardown();
  started = null;
  document.body.replaceChildren();
});

const text = (selector: string) => document.querySelector(selector)?.textContent;

describe("window pages", () => {
  test.each(windows)("the %s page subscribes before it reads, shows what it read and follows the events until torn down",
    async (_name, root, Store, withControls) => {
      const layer = new FakeLayer();
      started = startWindow(root, new Store(layer.commands, layer.events) as never, { small: !withControls });
      await started.ready;
      expect(layer.asked.indexOf("listenRecordingStatus")).toBeLessThan(layer.asked.indexOf("recordingStatus"));
      expect(text("#window-label")).toBe("main");
      expect(JSON.parse(text("#command-answer") ?? "")).toMatchObject({ recording: false });
      expect(document.querySelector("#language") !== null).toBe(withControls);
      layer.emit({ recording: true });
      await vi.waitFor(() => expect(text("#last-event")).toBe('{"recording":true}'));
      started.teardown();
      started = null;
      await vi.waitFor(() => expect(layer.callbacks).toEqual([]));
    });

  test("a failed status read shows its code and message", async () => {
    const layer = new FakeLayer();
    layer.status = async () => {
      throw { code: "io_error", message: "The disk is gone" };
    };
    started = startWindow(SnipPage, new SnipStore(layer.commands as StandInCommands, layer.events), { small: true });
    await started.ready;
    expect(text("#command-answer")).toBe("io_error: The disk is gone");
  });

  test("the shared controls load the languages and the shortcut; a refused shortcut shows the error line", async () => {
    const layer = new FakeLayer();
    const store = new WelcomeStore(layer.commands, layer.events);
    started = startWindow(WelcomePage, store);
    await started.ready;
    expect(store.languageItems.map((item) => item.label)).toEqual(["Detect automatically", "German"]);
    expect(store.shortcut).toBe("Ctrl+Alt+K");
    await store.recordShortcut("Ctrl+Alt+J");
    expect(store.shortcut).toBe("Ctrl+Alt+J");
    layer.shortcut = async () => {
      throw { code: "shortcut_taken", message: "Another program holds that shortcut" };
    };
    await store.recordShortcut("Ctrl+Alt+L");
    await vi.waitFor(() => expect(text("#error-line")).toBe("Another program holds that shortcut"));
    expect(store.shortcut).toBe("Ctrl+Alt+J");
  });
});
