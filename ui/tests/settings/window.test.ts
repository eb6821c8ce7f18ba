import { flushSync } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import { startWindow, type StartedPage } from "../../src/api/start";
import SettingsWindow from "../../src/settings/SettingsWindow.svelte";
import { FakeSettingsCore, keyStatus, settingsRecord } from "./fake_settings";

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
});
