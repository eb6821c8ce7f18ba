import { flushSync } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import { startWindow, type StartedPage } from "../../src/api/start";
import RecordingPill from "../../src/pill/RecordingPill.svelte";
import { PillStore } from "../../src/pill/PillStore.svelte";
import { pulseStepMs } from "../../src/controls/Pulse/pulse.svelte";
import QuickStartPopup from "../../src/popup/QuickStartPopup.svelte";
import { PopupStore } from "../../src/popup/PopupStore.svelte";
import SnipOverlay from "../../src/snip/SnipOverlay.svelte";
import { SnipStore } from "../../src/snip/SnipStore.svelte";
import WelcomePage from "../../src/welcome/WelcomePage.svelte";
import { WelcomeStore } from "../../src/welcome/WelcomeStore.svelte";
import { WELCOME_STEP_KEY } from "../../src/welcome/steps";
import { deferred, FakeSmallCore, idle, recording, settle } from "./fake_small";

// jsdom has no Web Animations; the welcome window's step transition only needs one that ends at once.
Element.prototype.animate ??= function () {
  const animation = { cancel() {}, finished: Promise.resolve(), onfinish: null as null | (() => void) };
  queueMicrotask(() => animation.onfinish?.());
  return animation as unknown as Animation;
};

let started: StartedPage | null = null;
afterEach(() => {
  started?.teardown();
  started = null;
  document.body.replaceChildren();
  localStorage.clear();
  vi.useRealTimers();
});

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const key = (target: EventTarget, name: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  flushSync();
  return event;
};

// The window shown or hidden, as the web view tells its page.
function setVisibility(state: DocumentVisibilityState): void {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
  flushSync();
}
afterEach(() => {
  delete (document as { visibilityState?: unknown }).visibilityState;
});

function popupCore(projects = ["Inbox", "Team sync"], lastProject = "Inbox") {
  const core = new FakeSmallCore();
  core.answer({
    getSettings: () => ({ lastProject, lastType: "meeting" }),
    listProjects: () => projects,
    quickStart: () => null,
    quickCancel: () => null,
  });
  return core;
}

async function openPopup(core = popupCore()) {
  const store = new PopupStore(core.commands, core.events);
  started = startWindow(QuickStartPopup, store, { small: true });
  await started.ready;
  await settle();
  flushSync();
  return store;
}

describe("the quick-start popup", () => {
  test("subscribes before it loads, opens with the last project selected, and starts it with Enter", async () => {
    const core = popupCore();
    await openPopup(core);
    expect(core.asked().slice(0, 3)).toEqual(["quick-popup-open", "getSettings", "listProjects"]);
    const input = $<HTMLInputElement>(".qp-input")!;
    expect(document.activeElement).toBe(input);
    expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(["Inbox", 0, 5]);
    expect($(".qp-create")).toBeNull();
    expect(input.getAttribute("aria-activedescendant")).toBe("qp-opt-0");
    key(input, "Enter");
    await settle();
    expect(core.callsOf("quickStart")).toEqual([["Inbox", "meeting"]]);
  });

  test("no projects and no last project: one empty item, and Enter does nothing", async () => {
    const core = popupCore([], "");
    await openPopup(core);
    expect([...document.querySelectorAll(".qp-list li")].map((item) => item.textContent)).toEqual(["Type a project name"]);
    key(document.body, "Enter");
    await settle();
    expect(core.callsOf("quickStart")).toEqual([]);
  });

  test("of two openings in quick succession only the second load counts", async () => {
    const core = popupCore();
    const store = await openPopup(core);
    const first = deferred<string[]>();
    const second = deferred<string[]>();
    const lists = [first, second];
    core.answer({ listProjects: () => lists.shift()!.promise });
    core.emit("quick-popup-open");
    core.emit("quick-popup-open");
    second.resolve(["Second"]);
    await settle();
    first.resolve(["First"]);
    await settle();
    expect(store.state.projects).toEqual(["Second"]);
  });

  test("a start in flight disables the input and chips and ignores Enter; a refusal shows and keeps the state", async () => {
    const core = popupCore();
    await openPopup(core);
    const answer = deferred<null>();
    core.answer({ quickStart: () => answer.promise });
    const input = $<HTMLInputElement>(".qp-input")!;
    input.value = "bad/name";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect($(".qp-create")?.textContent).toBe('Create "bad/name"');
    key(input, "Enter");
    key(input, "Enter");
    flushSync();
    expect(input.disabled).toBe(true);
    expect($<HTMLButtonElement>(".qp-chip")!.disabled).toBe(true);
    answer.reject({ code: "invalid_name", message: "A project name cannot hold a slash" });
    await settle();
    flushSync();
    expect(core.callsOf("quickStart")).toEqual([["bad/name", "meeting"]]);
    expect($(".qp-error")?.textContent).toBe("A project name cannot hold a slash");
    expect(input.value).toBe("bad/name");
    expect(document.activeElement).toBe(input);
    // The name is there to mend: the caret at its end, nothing selected.
    expect([input.selectionStart, input.selectionEnd]).toEqual([8, 8]);
    input.value = "bad/names";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect($(".qp-error")!.hidden).toBe(true);
  });

  test("the kind keys: Ctrl+2 anywhere, arrows on a chip wrap round, Enter on a chip starts, Escape cancels", async () => {
    const core = popupCore();
    const store = await openPopup(core);
    key(document.body, "2", { ctrlKey: true });
    expect(store.state.kind).toBe("brainstorm");
    const prompt = $<HTMLButtonElement>('.qp-chip[data-kind="prompt"]')!;
    prompt.click();
    flushSync();
    prompt.focus();
    key(prompt, "ArrowRight");
    expect(store.state.kind).toBe("meeting");
    expect(document.activeElement).toBe($('.qp-chip[data-kind="meeting"]'));
    key(document.activeElement!, "ArrowDown");
    expect(store.state.highlight).toBe(0);
    key(document.activeElement!, "Enter");
    await settle();
    expect(core.callsOf("quickStart")).toEqual([["Inbox", "meeting"]]);
    key(document.body, "Escape");
    await settle();
    expect(core.callsOf("quickCancel")).toHaveLength(1);
  });

  test("a hidden popup shows none of the last opening's rows or name until the next load answers", async () => {
    const core = popupCore(["Inbox", "Team sync"]);
    await openPopup(core);
    const rows = () => [...document.querySelectorAll(".qp-list li")].map((item) => item.textContent?.trim());
    const input = $<HTMLInputElement>(".qp-input")!;
    expect(rows()).toEqual(["Inbox"]);
    setVisibility("hidden");
    expect([rows(), input.value]).toEqual([[], ""]);
    const list = deferred<string[]>();
    core.answer({ listProjects: () => list.promise, getSettings: () => ({ lastProject: "Standup", lastType: "meeting" }) });
    setVisibility("visible");
    core.emit("quick-popup-open");
    flushSync();
    expect([rows(), input.value]).toEqual([[], ""]);
    list.resolve(["Inbox", "Standup"]);
    await settle();
    flushSync();
    expect(rows()).toEqual(["Standup"]);
    expect(input.value).toBe("Standup");
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 7]);
  });

  test("a failed load shows its message and keeps the state", async () => {
    const core = popupCore();
    core.answer({ listProjects: () => { throw { code: "io", message: "The library is gone" }; } });
    await openPopup(core);
    expect($(".qp-error")?.textContent).toBe("The library is gone");
    expect($(".qp-empty")?.textContent).toBe("Type a project name");
  });
});

function pillCore(status = recording()) {
  const core = new FakeSmallCore();
  core.answer({ recordingStatus: () => status, quickStop: () => null, takeScreenshot: () => null });
  return core;
}

async function openPill(core = pillCore()) {
  let clock = 1_000_000;
  const store = new PillStore(core.commands, core.events, () => clock);
  started = startWindow(RecordingPill, store, { small: true });
  await started.ready;
  return { store, pass: (ms: number) => (clock += ms) };
}

describe("the recording pill", () => {
  test("the time runs with the clock; Stop freezes it, and a refused stop lets it jump to the live value", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const core = pillCore(recording({ elapsedMs: 3_599_000 }));
    const { pass } = await openPill(core);
    expect(core.asked().indexOf("recording-status")).toBeLessThan(core.asked().indexOf("recordingStatus"));
    expect($(".pill-timer")?.textContent).toBe("59:59");
    pass(1000);
    vi.advanceTimersByTime(250);
    flushSync();
    expect($(".pill-timer")?.textContent).toBe("1:00:00");
    const stopping = deferred<null>();
    core.answer({ quickStop: () => stopping.promise });
    $<HTMLButtonElement>(".pill-stop")!.click();
    flushSync();
    expect($<HTMLButtonElement>(".pill-stop")!.disabled).toBe(true);
    pass(5000);
    vi.advanceTimersByTime(250);
    flushSync();
    expect($(".pill-timer")?.textContent).toBe("1:00:00");
    stopping.reject({ code: "unknown", message: "no" });
    await settle();
    flushSync();
    expect($(".pill-timer")?.textContent).toBe("1:00:05");
    expect($<HTMLButtonElement>(".pill-stop")!.disabled).toBe(false);
  });

  test("the buttons' pointer colour follows the pointer and goes when the pill is hidden under it", async () => {
    const core = pillCore();
    await openPill(core);
    const stop = $<HTMLButtonElement>(".pill-stop")!;
    const shot = $<HTMLButtonElement>(".pill-shot");
    stop.dispatchEvent(new Event("pointerenter"));
    flushSync();
    expect(stop.classList.contains("pointed")).toBe(true);
    stop.dispatchEvent(new Event("pointerleave"));
    flushSync();
    expect(stop.classList.contains("pointed")).toBe(false);
    for (const button of [stop, shot].filter((each): each is HTMLButtonElement => each !== null)) {
      button.dispatchEvent(new Event("pointerenter"));
      flushSync();
      expect(button.classList.contains("pointed")).toBe(true);
      flushSync();
      setVisibility("hidden");
      setVisibility("visible");
      expect(button.classList.contains("pointed")).toBe(false);
    }
  });

  test("a hidden pill's clock stands; shown again, it shows the live time at once", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const core = pillCore(recording({ elapsedMs: 65_000 }));
    const { pass } = await openPill(core);
    const ticking = vi.getTimerCount();
    setVisibility("hidden");
    expect(vi.getTimerCount()).toBe(ticking - 1);
    pass(3000);
    vi.advanceTimersByTime(3000);
    flushSync();
    expect($(".pill-timer")?.textContent).toBe("01:05");
    setVisibility("visible");
    expect($(".pill-timer")?.textContent).toBe("01:08");
    expect(vi.getTimerCount()).toBe(ticking);
    pass(1000);
    vi.advanceTimersByTime(250);
    flushSync();
    expect($(".pill-timer")?.textContent).toBe("01:09");
  });

  test("screenshots count for the recording's folder only, and a new folder starts again", async () => {
    const core = pillCore();
    await openPill(core);
    const shot = (folder: string) => ({ project: "Inbox", folder, file: "shot-1.png", offsetMs: 0, path: `/x/${folder}/shot-1.png` });
    core.emit("screenshot-taken", shot("2026-01-01 10-00-00"));
    core.emit("screenshot-taken", shot("another folder"));
    flushSync();
    expect($(".pill-shots")?.textContent).toBe("1");
    core.emit("recording-status", recording({ dir: "2026-01-01 11-00-00" }));
    flushSync();
    expect($(".pill-shots")).toBeNull();
  });

  test("mic only shows for a recording without system audio; a status without one blanks the pill", async () => {
    const core = pillCore(recording({ capture: null }));
    await openPill(core);
    expect($(".pill-capture")!.hidden).toBe(false);
    core.emit("recording-status", idle);
    flushSync();
    expect([$(".pill-timer")?.textContent, $(".pill-capture")!.hidden, $<HTMLButtonElement>(".pill-stop")!.disabled]).toEqual(["", true, true]);
  });

  test("two quick presses on the screenshot button take one screenshot", async () => {
    const core = pillCore();
    await openPill(core);
    const shot = deferred<null>();
    core.answer({ takeScreenshot: () => shot.promise });
    $<HTMLButtonElement>(".pill-shot")!.click();
    flushSync();
    $<HTMLButtonElement>(".pill-shot")!.click();
    expect($(".pill-shot")?.getAttribute("aria-busy")).toBe("true");
    shot.resolve(null);
    await settle();
    expect(core.callsOf("takeScreenshot")).toHaveLength(1);
  });

  test("an event that arrives before the first answer wins over it", async () => {
    const core = pillCore();
    const first = deferred<unknown>();
    core.answer({ recordingStatus: () => first.promise });
    const store = new PillStore(core.commands, core.events, () => 0);
    started = startWindow(RecordingPill, store, { small: true });
    await settle();
    core.emit("recording-status", idle);
    first.resolve(recording());
    await started.ready;
    expect(store.status.recording).toBe(false);
  });

  test("the dot pulses while a recording runs, a few steps a second, and stands still without one", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const core = pillCore();
    const { pass } = await openPill(core);
    const dot = () => $<HTMLElement>(".pill-dot")!.style.opacity;
    const seen: string[] = [];
    for (let step = 0; step < 4; step++) {
      pass(pulseStepMs());
      vi.advanceTimersByTime(pulseStepMs());
      flushSync();
      seen.push(dot());
    }
    // Down to the faintest point at 700 ms, step by step.
    expect(seen.map(Number)).toEqual([...seen.map(Number)].sort((a, b) => b - a));
    expect(new Set(seen).size).toBe(4);
    expect(Number(seen[3])).toBeCloseTo(0.35, 3);
    core.emit("recording-status", idle);
    flushSync();
    expect(dot()).toBe("1");
    pass(pulseStepMs());
    vi.advanceTimersByTime(1000);
    flushSync();
    expect(dot()).toBe("1");
  });

  test("with reduced motion asked for, the dot stays still while recording", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let clock = 0;
    const core = pillCore();
    const store = new PillStore(core.commands, core.events, () => clock, () => true);
    started = startWindow(RecordingPill, store, { small: true });
    await started.ready;
    clock += 700;
    vi.advanceTimersByTime(700);
    flushSync();
    expect($<HTMLElement>(".pill-dot")!.style.opacity).toBe("1");
  });
});

function snipCore() {
  const core = new FakeSmallCore();
  core.answer({
    snipSession: () => ({ id: 7, path: "/tmp/frozen 7.png" }),
    snipReady: () => undefined,
    snipFinish: () => undefined,
  });
  return core;
}

// An image element as its load event finds it: every byte in, the natural size known.
function loadedImage(): HTMLImageElement {
  return { complete: true, naturalWidth: 2000, naturalHeight: 1000 } as HTMLImageElement;
}

async function openSnip(core = snipCore(), painted = () => Promise.resolve()) {
  const { snipSession, snipReady, snipFinish } = core.commands;
  const assetAddress = (path: string) => `asset:${path}`;
  const store = new SnipStore({ snipSession, snipReady, snipFinish, assetAddress }, core.events, painted);
  started = startWindow(SnipOverlay, store, { small: true });
  await started.ready;
  flushSync();
  store.resize(1000, 500);
  return store;
}

const pointer = (type: string, x: number, y: number, button = 0) => {
  const event = new MouseEvent(type, { clientX: x, clientY: y, button, bubbles: true, cancelable: true });
  $(".snip")!.dispatchEvent(event);
  flushSync();
};

describe("the snip overlay", () => {
  test("shows the session it asked for; a drag answers its area, and input without a session is ignored", async () => {
    const core = snipCore();
    await openSnip(core);
    expect($(".snip")!.classList.contains("active")).toBe(true);
    expect($<HTMLImageElement>("img")!.getAttribute("src")).toBe("asset:/tmp/frozen 7.png");
    pointer("pointerdown", 100, 50);
    pointer("pointermove", 300, 250);
    expect($(".area")?.getAttribute("style")).toBe("left: 100px; top: 50px; width: 200px; height: 200px;");
    expect($(".size")?.textContent).toBe("200 × 200");
    expect($(".hint")).toBeNull();
    pointer("pointerup", 300, 250);
    await settle();
    expect(core.callsOf("snipFinish")).toEqual([[7, { x: 0.1, y: 0.1, w: 0.2, h: 0.4 }]]);
    pointer("pointerdown", 10, 10);
    pointer("pointerup", 10, 10);
    key(window, "Escape");
    await settle();
    expect(core.callsOf("snipFinish")).toHaveLength(1);
  });

  test("the same session again keeps the drag; a new one starts afresh", async () => {
    const core = snipCore();
    const store = await openSnip(core);
    pointer("pointerdown", 100, 50);
    pointer("pointermove", 300, 250);
    core.emit("snip-open", { id: 7, path: "/tmp/frozen 7.png" });
    flushSync();
    expect(store.dragging).toBe(true);
    core.emit("snip-open", { id: 8, path: "/tmp/frozen 8.png" });
    flushSync();
    expect([store.dragging, store.imageAddress]).toEqual([false, "asset:/tmp/frozen 8.png"]);
  });

  test.each([
    ["Enter keeps the whole screen", () => key(window, "Enter"), { x: 0, y: 0, w: 1, h: 1 }],
    ["Escape cancels", () => key(window, "Escape"), null],
    ["the right button cancels", () => pointer("pointerdown", 20, 20, 2), null],
    ["a click keeps the whole screen", () => (pointer("pointerdown", 20, 20), pointer("pointerup", 22, 21)), { x: 0, y: 0, w: 1, h: 1 }],
  ])("%s", async (_case, act, area) => {
    const core = snipCore();
    await openSnip(core);
    act();
    await settle();
    expect(core.callsOf("snipFinish")).toEqual([[7, area]]);
  });

  test("hidden with no session held, the window drops its picture; with one held, it keeps it", async () => {
    const core = snipCore();
    const store = await openSnip(core);
    const shown = () => $("img")!.classList.contains("shown");
    const hide = () => {
      Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
      flushSync();
    };
    try {
      await store.imageLoaded(loadedImage());
      flushSync();
      hide();
      expect(shown()).toBe(true);
      key(window, "Escape");
      flushSync();
      expect(shown()).toBe(true);
      hide();
      expect(shown()).toBe(false);
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  test("ready is sent once the picture is drawn, and only for a complete picture of a session still held", async () => {
    const core = snipCore();
    let paint = deferred<void>();
    const store = await openSnip(core, () => paint.promise);
    const shown = () => $("img")!.classList.contains("shown");
    // Decoded in step with drawing, the frame that first shows the picture holds it: no frame shows it blank.
    expect($("img")!.getAttribute("decoding")).toBe("sync");
    // A load reported once the element has gone on to another picture shows nothing and says nothing.
    await store.imageLoaded({ complete: false } as HTMLImageElement);
    flushSync();
    expect([core.callsOf("snipReady"), shown()]).toEqual([[], false]);
    const loaded = store.imageLoaded(loadedImage());
    await settle();
    // In the document, but not yet drawn: the window stays off the screen.
    expect([core.callsOf("snipReady"), shown()]).toEqual([[], true]);
    expect(store.natural).toEqual({ w: 2000, h: 1000 });
    paint.resolve();
    await loaded;
    expect(core.callsOf("snipReady")).toEqual([[7]]);
    // Kept through the finish, while the window is still on the screen.
    key(window, "Escape");
    flushSync();
    expect(shown()).toBe(true);
    // A new session's window never shows the earlier picture, and a late load of it counts for nothing.
    const late = store.imageLoaded(loadedImage());
    core.emit("snip-open", { id: 9, path: "/tmp/frozen 9.png" });
    flushSync();
    expect(shown()).toBe(false);
    await late;
    flushSync();
    expect([core.callsOf("snipReady"), shown()]).toEqual([[[7]], false]);
    // A session that ends while its picture is being drawn is never said ready.
    paint = deferred<void>();
    const drawing = store.imageLoaded(loadedImage());
    await settle();
    key(window, "Escape");
    paint.resolve();
    await drawing;
    expect(core.callsOf("snipReady")).toEqual([[7]]);
    expect(core.callsOf("snipFinish")).toEqual([[7, null], [9, null]]);
  });

  test("a session that names no picture has it drawn beneath: no image, a see-through page, ready once drawn", async () => {
    const core = snipCore();
    const paint = deferred<void>();
    const store = await openSnip(core, () => paint.promise);
    store.resize(1000, 500, 1.5);
    core.emit("snip-open", { id: 8, path: "" });
    flushSync();
    expect([$("img"), $(".snip")!.classList.contains("beneath"), getComputedStyle(document.body).backgroundColor]).toEqual([
      null,
      true,
      "rgba(0, 0, 0, 0)",
    ]);
    await settle();
    expect(core.callsOf("snipReady")).toEqual([]);
    paint.resolve();
    await settle();
    expect(core.callsOf("snipReady")).toEqual([[8]]);
    // The size reads in screen pixels, the picture beneath being the window's size in them.
    pointer("pointerdown", 100, 50);
    pointer("pointermove", 300, 250);
    expect($(".size")?.textContent).toBe("300 × 300");
    // A session with a picture to load again draws it itself, over an opaque page.
    core.emit("snip-open", { id: 9, path: "/tmp/frozen 9.png" });
    flushSync();
    expect([$<HTMLImageElement>("img")?.getAttribute("src"), $(".snip")!.classList.contains("beneath")]).toEqual([
      "asset:/tmp/frozen 9.png",
      false,
    ]);
  });
});

function welcomeCore() {
  const core = new FakeSmallCore();
  core.answer({
    shortcutStatus: () => ({ accelerator: "CommandOrControl+Shift+Space", registered: true, error: null }),
    screenshotShortcutStatus: () => ({ accelerator: "Control+Shift+S", registered: false, error: null }),
    permissionsStatus: () => ({ microphone: "denied", screenRecording: null }),
    finishWelcome: () => null,
    setShortcut: (accelerator: string) => {
      if (accelerator === "Control+Shift+S") throw { code: "shortcut_conflict", message: "That is the screenshot shortcut" };
      return { accelerator, registered: true, error: null };
    },
  });
  return core;
}

async function openWelcome(core = welcomeCore()) {
  const store = new WelcomeStore(core.commands, () => localStorage, 1000);
  started = startWindow(WelcomePage, store, { small: true });
  await started.ready;
  flushSync();
  return store;
}

describe("the welcome window", () => {
  test("Next keeps the step, Back removes it, and Enter goes on except on a button", async () => {
    const store = await openWelcome();
    expect($("#step-title")?.textContent).toBe("Finally, someone who listens.");
    key(document.body, "Enter");
    expect([store.step, localStorage.getItem(WELCOME_STEP_KEY)]).toEqual([1, "1"]);
    $<HTMLButtonElement>("#welcome-back")!.click();
    flushSync();
    expect([store.step, localStorage.getItem(WELCOME_STEP_KEY)]).toEqual([0, null]);
    $<HTMLButtonElement>("#welcome-next")!.click();
    flushSync();
    key($("#welcome-shortcut")!, "Enter");
    expect(store.step).toBe(1);
    expect($(".dots")?.getAttribute("aria-label")).toBe("Step 2 of 3");
  });

  test("each opening starts with the focus on the page, so that Enter goes to the next step", async () => {
    const store = await openWelcome();
    const skip = $<HTMLButtonElement>(".skip")!;
    skip.focus();
    skip.click();
    await settle();
    setVisibility("hidden");
    setVisibility("visible");
    expect(document.activeElement).toBe($(".welcome"));
    key(document.activeElement!, "Enter");
    expect(store.step).toBe(1);
  });

  test("a stored step 2 opens on the access step, which asks for the mic", async () => {
    localStorage.setItem(WELCOME_STEP_KEY, "2");
    const core = welcomeCore();
    await openWelcome(core);
    await settle();
    flushSync();
    expect($("#step-title")?.textContent).toBe("One last thing.");
    expect($("[data-kind=microphone] .status")?.getAttribute("data-state")).toBe("denied");
    expect($("#allow-microphone")?.textContent).toBe("Open Settings");
    expect($(".note")).not.toBeNull();
    expect(core.callsOf("permissionsStatus").length).toBeGreaterThanOrEqual(2);
  });

  test("a refused shortcut shows its message and keeps the old one; the next success clears it", async () => {
    const store = await openWelcome();
    store.goTo(1);
    await store.changeShortcut("quick", "Control+Shift+S");
    flushSync();
    expect($(".error")?.textContent).toBe("That is the screenshot shortcut");
    expect(store.quickShortcutState?.accelerator).toBe("CommandOrControl+Shift+Space");
    await store.changeShortcut("quick", "Control+Alt+Q");
    flushSync();
    expect($(".error")).toBeNull();
  });

  test("finishing removes the step and returns to the first even when the core refuses", async () => {
    const core = welcomeCore();
    core.answer({ finishWelcome: () => { throw { code: "io", message: "no" }; } });
    const store = await openWelcome(core);
    store.goTo(2);
    await store.finish();
    expect([store.step, localStorage.getItem(WELCOME_STEP_KEY), core.callsOf("finishWelcome").length]).toEqual([0, null, 1]);
  });
});
