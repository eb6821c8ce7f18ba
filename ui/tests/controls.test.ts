import { flushSync, mount, unmount } from "svelte";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import Button from "../src/controls/WindowControls/Button.svelte";
import Icon from "../src/controls/Icon/Icon.svelte";
import Segmented from "../src/controls/Segmented/Segmented.svelte";
import ShortcutRecorder from "../src/controls/ShortcutRecorder/ShortcutRecorder.svelte";
import Toast from "../src/controls/Segmented/Toast.svelte";
import { ToastStore, toast } from "../src/controls/Segmented/toast.svelte";
import WindowControls from "../src/controls/WindowControls/WindowControls.svelte";
import { ownClassName } from "./classes";

let mounted: Record<string, unknown>[] = [];
function render<P extends Record<string, unknown>>(component: unknown, props: P): HTMLElement {
  const target = document.body.appendChild(document.createElement("div"));
  mounted.push(mount(component as never, { target, props }));
  flushSync();
  return target;
}

afterEach(() => {
  for (const component of mounted) void unmount(component);
  mounted = [];
  document.body.replaceChildren();
  vi.useRealTimers();
  delete window.__quorvaleNative;
});

function key(element: Element, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  element.dispatchEvent(event);
  flushSync();
  return event;
}

describe("toast", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  test.each([
    ["without an action", 2000, false, 2000],
    ["with the default time", undefined, false, 4000],
    ["with an action and a shorter time", 2000, true, 6000],
    ["with an action and a longer time", 8000, true, 8000],
  ])("a toast %s stays %s ms asked, %i ms shown", (_name, ms, withAction, shown) => {
    const store = new ToastStore();
    store.show("Archived", ms, withAction ? { label: "Undo", run: () => undefined } : null);
    vi.advanceTimersByTime(shown - 1);
    expect(store.text).toBe("Archived");
    vi.advanceTimersByTime(1);
    expect(store.text).toBeNull();
    expect(store.action).toBeNull();
  });

  test("a second toast replaces the first for its own full time; the first timer never hides it", () => {
    const store = new ToastStore();
    store.show("First", 4000);
    vi.advanceTimersByTime(3000);
    store.show("Second", 4000);
    vi.advanceTimersByTime(3999);
    expect(store.text).toBe("Second");
    vi.advanceTimersByTime(1);
    expect(store.text).toBeNull();
  });

  test("act hides the toast before its action runs, so the action's own toast shows afresh", () => {
    const store = new ToastStore();
    const seen: (string | null)[] = [];
    store.show("Archived", 6000, {
      label: "Undo",
      run: () => {
        seen.push(store.text);
        store.show("Restored");
      },
    });
    store.act();
    expect(seen).toEqual([null]);
    expect(store.text).toBe("Restored");
    expect(store.action).toBeNull();
    vi.advanceTimersByTime(4000);
    expect(store.text).toBeNull();
  });

  test("act without an action only hides", () => {
    const store = new ToastStore();
    store.show("Saved");
    expect(() => store.act()).not.toThrow();
    expect(store.text).toBeNull();
  });

  test("the host shows the page's toast and its action button", () => {
    const host = render(Toast, {});
    const element = host.querySelector("#toast") as HTMLElement;
    expect(element.hidden).toBe(true);
    expect(element.getAttribute("role")).toBe("status");
    const undo = vi.fn();
    toast.show("Project archived", 6000, { label: "Undo", run: undo });
    flushSync();
    expect(element.hidden).toBe(false);
    expect(element.textContent).toContain("Project archived");
    const button = host.querySelector("#toast-action") as HTMLButtonElement;
    expect(ownClassName(button)).toBe("act");
    button.click();
    flushSync();
    expect(undo).toHaveBeenCalledOnce();
    expect(element.hidden).toBe(true);
    expect(host.querySelector("#toast-action")).toBeNull();
  });
});

describe("Segmented", () => {
  const options = [
    { value: "meeting", label: "Meeting", icon: "people" },
    { value: "brainstorm", label: "Brainstorm", title: "Think aloud" },
    { value: "prompt", label: "Prompt" },
  ];

  function group(props: Record<string, unknown> = {}) {
    const onchange = vi.fn();
    const host = render(Segmented, { id: "kind", label: "Kind", options, value: "meeting", onchange, ...props });
    const buttons = [...host.querySelectorAll<HTMLButtonElement>("button")];
    return { host, buttons, onchange };
  }

  test("the options are radios, only the chosen one reachable by Tab", () => {
    const { host, buttons } = group();
    expect(host.querySelector("[role=radiogroup]")?.getAttribute("aria-label")).toBe("Kind");
    expect(buttons.map((button) => [button.dataset.value, button.getAttribute("aria-checked"), button.tabIndex, button.title]))
      .toEqual([["meeting", "true", 0, "Meeting"], ["brainstorm", "false", -1, "Think aloud"], ["prompt", "false", -1, "Prompt"]]);
    expect(buttons[0]!.querySelector("svg.icon")).not.toBeNull();
  });

  test.each([
    ["meeting", "ArrowRight", "brainstorm"],
    ["meeting", "ArrowDown", "brainstorm"],
    ["prompt", "ArrowRight", "meeting"],
    ["meeting", "ArrowLeft", "prompt"],
    ["brainstorm", "ArrowUp", "meeting"],
  ])("from %s, %s chooses and focuses %s", (start, pressed, chosen) => {
    const { host, buttons, onchange } = group({ value: start });
    const from = buttons.find((button) => button.dataset.value === start)!;
    from.focus();
    const event = key(from, { key: pressed });
    expect(event.defaultPrevented).toBe(true);
    expect(onchange).toHaveBeenCalledWith(chosen);
    expect(document.activeElement).toBe(host.querySelector(`[data-value=${chosen}]`));
    expect(host.querySelector("[aria-checked=true]")?.getAttribute("data-value")).toBe(chosen);
  });

  test("other keys are left alone, and clicking the chosen option changes nothing", () => {
    const { buttons, onchange } = group();
    expect(key(buttons[0]!, { key: "Enter" }).defaultPrevented).toBe(false);
    buttons[0]!.click();
    expect(onchange).not.toHaveBeenCalled();
    buttons[2]!.click();
    expect(onchange).toHaveBeenCalledWith("prompt");
  });

  test("a disabled group ignores clicks and keys", () => {
    const { buttons, onchange } = group({ disabled: true });
    expect(buttons.every((button) => button.disabled)).toBe(true);
    buttons[1]!.click();
    key(buttons[0]!, { key: "ArrowRight" });
    expect(onchange).not.toHaveBeenCalled();
  });

  test("in compact form only the chosen option shows its label", () => {
    const { host } = group({ compact: true, value: "brainstorm" });
    expect(host.querySelector(".seg")?.classList.contains("compact")).toBe(true);
    expect([...host.querySelectorAll(".label")].map((label) => label.classList.contains("sr-only"))).toEqual([true, false, true]);
  });
});

describe("Button", () => {
  test.each([
    [{}, "btn secondary md", "button"],
    [{ variant: "primary", size: "lg", class: "wide" }, "btn primary lg wide", "button"],
    [{ variant: "danger", size: "sm", type: "submit" }, "btn danger sm", "submit"],
  ])("%j has the classes %j", (props, classes, type) => {
    const host = render(Button, { ...props, id: "go", title: "Go" });
    const button = host.querySelector("button")!;
    expect(ownClassName(button)).toBe(classes);
    expect(button.type).toBe(type);
    expect([button.id, button.title]).toEqual(["go", "Go"]);
  });
});

describe("Icon", () => {
  test.each([
    ["close", 16, 2, "none"],
    ["terminal", 18, 2, "none"],
    ["nothing-like-it", 20, 0, "none"],
  ])("%s at %i draws %i paths", (name, size, paths, fill) => {
    const svg = render(Icon, { name, size }).querySelector("svg")!;
    expect(svg.querySelectorAll("path")).toHaveLength(paths);
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual([String(size), String(size)]);
    expect(svg.getAttribute("fill")).toBe(fill);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
  });

  test("more is three filled dots", () => {
    const svg = render(Icon, { name: "more" }).querySelector("svg")!;
    expect(svg.getAttribute("fill")).toBe("currentColor");
    expect([...svg.querySelectorAll("circle")].map((dot) => dot.getAttribute("cx"))).toEqual(["5", "12", "19"]);
  });
});

describe("WindowControls", () => {
  test("outside the window shell nothing is drawn", () => {
    const host = render(WindowControls, {});
    expect(host.querySelector(".controls")).toBeNull();
  });

  test("welcome's form shows Close alone, none of them reachable by Tab", () => {
    window.__quorvaleNative = true;
    const host = render(WindowControls, { id: "window", minimize: false, maximize: false });
    const buttons = [...host.querySelectorAll("button")];
    expect(buttons.map((button) => [button.id, ownClassName(button), button.tabIndex])).toEqual([["window-close", "ctl close", -1]]);
  });

  test.each([
    ["window controls", () => render(WindowControls, {}), "button"],
    ["shortcut recorders", () => render(ShortcutRecorder, { value: "Control+Shift+S", onchange: () => undefined }), "button"],
  ])("two %s on one page, neither given an id, have ids of their own", (_name, draw, selector) => {
    window.__quorvaleNative = true;
    const ids = [draw(), draw()].map((host) => [...host.querySelectorAll(selector)].map((element) => element.id));
    const all = ids.flat();
    expect(all.every((id) => id !== "")).toBe(true);
    expect(new Set(all).size).toBe(all.length);
  });
});

describe("ShortcutRecorder", () => {
  function recorder(value = "Control+Shift+S") {
    const onchange = vi.fn();
    const host = render(ShortcutRecorder, { value, onchange, label: "Screenshot shortcut", id: "shot" });
    const button = host.querySelector("button")!;
    return { button, onchange };
  }

  test("it shows the value's key caps and its accessible label", () => {
    const { button } = recorder("CommandOrControl+Shift+Space");
    expect([...button.querySelectorAll("kbd")].map((cap) => cap.textContent)).toEqual(["Ctrl+", "Shift+", "Space"]);
    expect(button.getAttribute("aria-label")).toBe("Screenshot shortcut: CommandOrControl+Shift+Space. Press to change.");
  });

  test.each([
    ["Ctrl+Shift+S over Control+Shift+S", [{ key: "S", code: "KeyS", ctrlKey: true, shiftKey: true }], "CommandOrControl+Shift+S", false],
    ["Shift alone, then Shift+1", [{ key: "Shift", code: "ShiftLeft", shiftKey: true }, { key: "!", code: "Digit1", shiftKey: true }], "Shift+1", false],
    ["a plain letter keeps listening", [{ key: "a", code: "KeyA" }], undefined, true],
    ["Tab alone keeps listening", [{ key: "Tab", code: "Tab" }], undefined, true],
    ["Shift+Tab records", [{ key: "Tab", code: "Tab", shiftKey: true }], "Shift+Tab", false],
    ["Escape keeps the old value", [{ key: "Escape", code: "Escape" }], undefined, false],
    ["the same accelerator again", [{ key: "S", code: "KeyS", shiftKey: true, ctrlKey: true }], undefined, false],
  ])("%s", (name, presses, recorded, stillListening) => {
    const { button, onchange } = recorder(name.startsWith("the same") ? "CommandOrControl+Shift+S" : "Control+Shift+S");
    const above = vi.fn();
    document.addEventListener("keydown", above);
    button.focus();
    key(button, { key: "Enter" });
    expect(button.classList.contains("listening")).toBe(true);
    expect(button.textContent).toContain("Press the new shortcut…");
    above.mockClear();
    for (const press of presses) expect(key(button, press).defaultPrevented).toBe(true);
    expect(above).toHaveBeenCalledTimes(0);
    expect(button.classList.contains("listening")).toBe(stillListening);
    if (recorded) expect(onchange).toHaveBeenCalledExactlyOnceWith(recorded);
    else expect(onchange).not.toHaveBeenCalled();
    document.removeEventListener("keydown", above);
  });

  test("a click toggles listening and losing focus ends it", () => {
    const { button } = recorder();
    button.click();
    flushSync();
    expect(button.classList.contains("listening")).toBe(true);
    button.click();
    flushSync();
    expect(button.classList.contains("listening")).toBe(false);
    button.focus();
    button.click();
    flushSync();
    button.blur();
    flushSync();
    expect(button.classList.contains("listening")).toBe(false);
  });
});
