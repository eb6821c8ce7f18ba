import type { UpdateStatus } from "@generated/types";
import { flushSync } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import { startWindow, type StartedPage } from "../../src/api/start";
import SettingsWindow from "../../src/settings/SettingsWindow.svelte";
import { deferred, FakeSettingsCore, keyStatus, settingsRecord, settle, updateRecord } from "./fake_settings";

// jsdom has no layout; the popover's positioning only needs to be told nothing changed.
globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
} as unknown as typeof ResizeObserver;

let started: StartedPage | null = null;
afterEach(() => {
  started?.teardown();
  started = null;
  document.body.replaceChildren();
});

async function open(core = new FakeSettingsCore(), address?: string) {
  const store = core.store(address);
  started = startWindow(SettingsWindow, store);
  await started.ready;
  return { core, store };
}

const $ = (selector: string) => document.querySelector(selector);
const key = (target: Element, name: string) => {
  target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  flushSync();
};

describe("the settings window", () => {
  test("shows the asked tab's pane only, and a load failure as the banner with its code", async () => {
    const core = new FakeSettingsCore();
    core.answer({
      apiKeyStatus: () => {
        throw { code: "key_store_locked", message: "The keyring is locked" };
      },
    });
    const { store } = await open(core, "http://page.invalid/settings.html?tab=network");
    expect(($("#pane-network") as HTMLElement).hidden).toBe(false);
    expect(($("#pane-general") as HTMLElement).hidden).toBe(true);
    const banner = $(".banner[role=alert]");
    expect(banner?.textContent).toBe("The keyring is locked");
    expect(banner?.getAttribute("title")).toBe("key_store_locked");
    store.loadError = null;
    flushSync();
    expect($(".banner")).toBeNull();
  });

  test("reads everything again when the window gains focus", async () => {
    const { core } = await open();
    const before = core.callsOf("getSettings").length;
    window.dispatchEvent(new Event("focus"));
    await vi.waitFor(() => expect(core.callsOf("getSettings").length).toBe(before + 1));
    expect(core.callsOf("proxyStatus").length).toBe(2);
  });

  test("a help button opens its text as plain and option paragraphs", async () => {
    await open(undefined, "http://page.invalid/settings.html?tab=network");
    const button = $("#help-proxy") as HTMLButtonElement;
    expect(button.getAttribute("aria-label")).toBe("About Proxy");
    button.click();
    await vi.waitFor(() => expect($("#help-proxy-text")).not.toBeNull());
    const headings = [...document.querySelectorAll("#help-proxy-text .help-opt")].map((node) => node.textContent);
    expect(headings).toEqual(["System", "No proxy", "Manual"]);
    expect($("#help-proxy-text p")?.textContent).toMatch(/^How Quorvale reaches OpenAI/);
  });

  test("a saved key empties its field, and Clear needs a second click", async () => {
    const core = new FakeSettingsCore();
    let stored = false;
    core.answer({
      apiKeyStatus: () => keyStatus({ anthropic: stored }),
      setApiKey: () => keyStatus({ anthropic: (stored = true) }),
      clearApiKey: () => keyStatus({ anthropic: (stored = false) }),
    });
    await open(core, "http://page.invalid/settings.html?tab=models");
    const input = $("#key-anthropic") as HTMLInputElement;
    input.value = "sk-ant-typed";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    ($("form[data-provider=anthropic]") as HTMLFormElement).requestSubmit();
    await vi.waitFor(() => expect(input.placeholder).toBe("Replace key"));
    expect(input.value).toBe("");
    expect(core.callsOf("setApiKey")).toEqual([["anthropic", "sk-ant-typed"]]);
    const clear = () =>
      [...document.querySelectorAll("form[data-provider=anthropic] button")].find((button) =>
        /Clear|Confirm clear/.test(button.textContent ?? ""),
      ) as HTMLButtonElement;
    clear().click();
    flushSync();
    expect(clear().textContent).toBe("Confirm clear");
    expect(core.callsOf("clearApiKey")).toHaveLength(0);
    clear().click();
    await vi.waitFor(() => expect(input.placeholder).toBe("Paste key"));
    expect(core.callsOf("clearApiKey")).toEqual([["anthropic"]]);
  });

  test("Manual saves only what differs, and the password field waits for a user name", async () => {
    const core = new FakeSettingsCore();
    core.answer({
      getSettings: () => settingsRecord({ proxyMode: "manual", proxyUrl: "http://proxy.lan:3128" }),
      setProxy: (input: { url: string }) => settingsRecord({ proxyMode: "manual", proxyUrl: input.url }),
    });
    await open(core, "http://page.invalid/settings.html?tab=network");
    const save = $("#save-proxy") as HTMLButtonElement;
    const password = $("#proxy-password") as HTMLInputElement;
    expect(save.disabled).toBe(true);
    expect(password.disabled).toBe(true);
    const user = $("#proxy-username") as HTMLInputElement;
    user.value = "ann";
    user.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect(password.disabled).toBe(false);
    expect(save.disabled).toBe(false);
    expect(($("#test-proxy") as HTMLButtonElement).disabled).toBe(true);
    expect(document.body.textContent).toContain("Save the proxy first, then test it.");
  });

  test("a key locked with keys.key rather than the keyring says so under its row", async () => {
    const core = new FakeSettingsCore();
    core.answer({ apiKeyStatus: () => keyStatus({ openai: true, anthropic: false, sealedInKeyFile: true }) });
    await open(core, "http://page.invalid/settings.html?tab=models");
    const note = (provider: string) => $(`#pane-models .row:has(#key-${provider}) .note`)?.textContent ?? "";
    expect(note("openai")).toContain("Saved on this computer");
    expect(note("openai")).toContain("locked with keys.key rather than the desktop keyring");
    expect(note("anthropic")).not.toContain("keys.key");
  });

  test("the banner of a damaged key file goes once a key is saved; a settings failure stays", async () => {
    const core = new FakeSettingsCore();
    const damaged = { code: "key_store_error", message: "Could not read or save the API key file (corrupt)" };
    core.answer({
      apiKeyStatus: () => {
        throw damaged;
      },
      setApiKey: () => keyStatus({ anthropic: true, damagedFileKept: "/home/ann/keys.json.corrupt" }),
    });
    const { store } = await open(core, "http://page.invalid/settings.html?tab=models");
    expect($(".banner")?.textContent).toBe(damaged.message);
    await store.reload();
    expect($(".banner")?.textContent).toBe(damaged.message);
    expect(await store.saveKey("anthropic", "sk-ant-new")).toBe(true);
    flushSync();
    expect($(".banner")).toBeNull();

    core.answer({
      getSettings: () => {
        throw { code: "io_error", message: "settings.json is unreadable" };
      },
    });
    core.answer({ apiKeyStatus: () => keyStatus({ anthropic: true }) });
    await store.reload();
    await store.saveKey("anthropic", "sk-ant-newer");
    flushSync();
    expect($(".banner")?.textContent).toBe("settings.json is unreadable");
  });

  test("a key that could not be saved stays on the banner when the window gains focus, until a save works", async () => {
    const core = new FakeSettingsCore();
    const full = { code: "key_store_error", message: "Could not read or save the API key file (write)" };
    core.answer({
      setApiKey: () => {
        throw full;
      },
    });
    const { store } = await open(core, "http://page.invalid/settings.html?tab=models");
    expect(await store.saveKey("anthropic", "sk-ant-new")).toBe(false);
    flushSync();
    expect($(".banner")?.textContent).toBe(full.message);
    // The key status the focus reads again answers that nothing is stored, which the failure already said.
    const reads = core.callsOf("apiKeyStatus").length;
    window.dispatchEvent(new Event("focus"));
    await vi.waitFor(() => expect(core.callsOf("apiKeyStatus").length).toBe(reads + 1));
    await settle();
    flushSync();
    expect($(".banner")?.textContent).toBe(full.message);

    core.answer({ setApiKey: () => keyStatus({ anthropic: true }) });
    expect(await store.saveKey("anthropic", "sk-ant-new")).toBe(true);
    flushSync();
    expect($(".banner")).toBeNull();
  });

  test("shortcut messages name keys as the recorder does, and a clash ends when the other shortcut moves", async () => {
    const core = new FakeSettingsCore();
    let screenshot = "Control+Shift+S";
    core.answer({
      setShortcut: (accelerator: string) => {
        if (accelerator === "CommandOrControl+Shift+S") {
          throw { code: "shortcut_invalid", message: "CommandOrControl+Shift+S is already the screenshot shortcut" };
        }
        throw { code: "shortcut_unavailable", message: `Could not register ${accelerator}: another app may be using it` };
      },
      setScreenshotShortcut: (accelerator: string) => ({ accelerator: (screenshot = accelerator), registered: true, error: null }),
      screenshotShortcutStatus: () => ({
        accelerator: screenshot,
        registered: false,
        error: { code: "shortcut_unavailable", message: `Could not register ${screenshot}: another app may be using it` },
      }),
    });
    const { store } = await open(core, "http://page.invalid/settings.html?tab=shortcuts");
    const note = (id: string) => $(`#pane-shortcuts .row:has(#${id}) .note`)?.textContent?.trim();
    expect(note("screenshot-shortcut")).toBe("Could not register Ctrl+Shift+S: another app may be using it");
    await store.saveShortcut("CommandOrControl+Shift+S");
    flushSync();
    expect(note("shortcut")).toBe("Ctrl+Shift+S is already the screenshot shortcut");
    await store.saveScreenshotShortcut("Alt+Shift+P");
    flushSync();
    expect(note("shortcut")).toBe("");
    // A refusal that is no clash is not the other shortcut's to end.
    await store.saveShortcut("CommandOrControl+Alt+K");
    await store.saveScreenshotShortcut("Alt+Shift+O");
    flushSync();
    expect(note("shortcut")).toBe("Could not register Ctrl+Alt+K: another app may be using it");
  });

  test("a listening recorder holds the keyboard until it stops, however it stops", async () => {
    const core = new FakeSettingsCore();
    core.answer({ holdKeyboard: () => null, setShortcut: (accelerator: string) => ({ accelerator, registered: true, error: null }) });
    await open(core, "http://page.invalid/settings.html?tab=shortcuts");
    const recorder = $("#shortcut") as HTMLButtonElement;
    const holds = () => core.callsOf("holdKeyboard").map(([held]) => held);
    const press = (init: KeyboardEventInit) =>
      recorder.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    recorder.click();
    flushSync();
    await vi.waitFor(() => expect(holds()).toEqual([true]));
    press({ key: "Escape" });
    flushSync();
    await vi.waitFor(() => expect(holds()).toEqual([true, false]));
    recorder.click();
    flushSync();
    press({ key: "K", code: "KeyK", ctrlKey: true, altKey: true });
    flushSync();
    await vi.waitFor(() => expect(holds()).toEqual([true, false, true, false]));
    expect(core.callsOf("setShortcut")).toEqual([["CommandOrControl+Alt+K"]]);
    recorder.click();
    flushSync();
    recorder.dispatchEvent(new FocusEvent("blur"));
    flushSync();
    await vi.waitFor(() => expect(holds()).toEqual([true, false, true, false, true, false]));
  });

  test("a switch flipped from the keyboard keeps the focus while it saves, and its next press counts", async () => {
    const core = new FakeSettingsCore();
    const saves: ReturnType<typeof deferred<boolean>>[] = [];
    core.answer({
      setAutostart: () => {
        const answer = deferred<boolean>();
        saves.push(answer);
        return answer.promise;
      },
    });
    await open(core);
    const toggle = $("#autostart") as HTMLButtonElement;
    toggle.focus();
    key(toggle, " ");
    await vi.waitFor(() => expect(core.callsOf("setAutostart")).toEqual([[true]]));
    expect(toggle.getAttribute("aria-busy")).toBe("true");
    expect(toggle.disabled).toBe(false);
    expect(document.activeElement).toBe(toggle);
    key(toggle, "Enter");
    await settle();
    expect(core.callsOf("setAutostart")).toHaveLength(1);
    saves[0]!.resolve(true);
    await vi.waitFor(() => expect(toggle.getAttribute("aria-busy")).toBeNull());
    expect(document.activeElement).toBe(toggle);
    key(toggle, "Enter");
    await vi.waitFor(() => expect(core.callsOf("setAutostart")).toEqual([[true], [false]]));
  });

  test("a hot corner the session cannot have says why under its switch", async () => {
    const core = new FakeSettingsCore();
    core.answer({
      hotCornerStatus: () => ({ supported: false, reason: "wayland", config: { enabled: true, corner: "top-left", modifier: "alt" } }),
    });
    await open(core, "http://page.invalid/settings.html?tab=shortcuts");
    expect(($("#hotcorner-enabled") as HTMLButtonElement).disabled).toBe(true);
    expect($("#pane-shortcuts .row:has(#hotcorner-enabled) .note")?.textContent).toContain("needs an X11 session");
  });

  test("a failed update check is said once, as a failed check; a failed download as a failed update", async () => {
    const core = new FakeSettingsCore();
    const failure = "Could not update Quorvale: the server did not answer";
    const failing = (during: UpdateStatus) => () => {
      core.emit("update-status", during);
      core.emit("update-status", updateRecord({ ...during, state: "failed", error: failure }));
      throw { code: "update_failed", message: failure };
    };
    core.answer({ checkForUpdate: failing(updateRecord({ state: "checking" })) });
    const { store } = await open(core, "http://page.invalid/settings.html?tab=about");
    await store.checkForUpdate();
    flushSync();
    const said = () => document.querySelector("#pane-about")?.textContent ?? "";
    expect($("#update-line")?.textContent).toBe("Could not check for updates: the server did not answer.");
    expect(said()).not.toContain("Could not update Quorvale");
    expect(said().split("the server did not answer").length - 1).toBe(1);
    expect($("#update-check")?.textContent?.trim()).toBe("Try again");

    core.answer({ checkForUpdate: () => updateRecord({ state: "available", version: "1.1.0" }) });
    core.emit("update-status", updateRecord({ state: "available", version: "1.1.0" }));
    core.answer({ downloadUpdate: failing(updateRecord({ state: "downloading", version: "1.1.0" })) });
    await store.downloadUpdate();
    flushSync();
    expect($("#update-line")?.textContent).toBe(`${failure}.`);
    expect(said().split("the server did not answer").length - 1).toBe(1);
  });

  test("a failed model download ends its sentence with a full stop, as the prompt's other lines do", async () => {
    const core = new FakeSettingsCore();
    core.answer({
      getSettings: () => settingsRecord({ transcription: "whisper", transformProvider: "local" }),
      downloadWhisperModel: () => {
        throw { code: "model_download_failed", message: "The download stopped. Check your internet connection and try again" };
      },
      downloadWriterModel: () => {
        throw { code: "model_download_failed", message: "The model can't be downloaded right now. Try again later." };
      },
    });
    const { store } = await open(core, "http://page.invalid/settings.html?tab=models");
    await store.downloadModel();
    await store.downloadWriter();
    flushSync();
    const said = (name: string) => $(`[aria-labelledby=${name}-prompt-text] .error`)?.textContent;
    expect(said("model")).toBe("The download stopped. Check your internet connection and try again.");
    expect(said("writer")).toBe("The model can't be downloaded right now. Try again later.");
  });

  test("a licence filter that matches nothing says so", async () => {
    const core = new FakeSettingsCore();
    core.answer({
      licenses: () => ({
        version: "1.0.0",
        platform: "linux-x64",
        texts: ["MIT text"],
        components: [{ kind: "web", name: "svelte", version: "5", license: "MIT", texts: [0] }],
      }),
    });
    await open(core, "http://page.invalid/settings.html?tab=about");
    ($("#link-licenses") as HTMLButtonElement).click();
    await vi.waitFor(() => expect($("#licenses-filter")).not.toBeNull());
    const filter = $("#licenses-filter") as HTMLInputElement;
    filter.value = "zlib";
    filter.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect($("#licenses-no-match")?.textContent).toBe("No licences match.");
    filter.value = "svel";
    filter.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect($("#licenses-no-match")).toBeNull();
  });
});
