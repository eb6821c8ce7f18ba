import { afterEach, describe, expect, test, vi } from "vitest";
import { installDocumentGuard, joinPath, platform, showMenu, setMenuPresenter, trashName, isNative } from "../src/api";

function onPlatform(userAgent: string, platformText: string) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
  vi.spyOn(navigator, "platform", "get").mockReturnValue(platformText);
}

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__quorvaleNative;
});

describe("platform", () => {
  test.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux x86_64", "linux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120", "Win32", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "MacIntel", "macos"],
    ["", "darwin", "macos"],
    ["", "", "linux"],
  ])("%j on %j is %s", (agent, text, name) => {
    onPlatform(agent, text);
    expect(platform()).toBe(name);
  });

  test.each([
    ["/home/ann/", "/home/ann/x.md"],
    ["/home/ann", "/home/ann/x.md"],
  ])("the trash is Trash and %j joins to %j", (folder, joined) => {
    expect(trashName()).toBe("Trash");
    expect(joinPath(folder, "x.md")).toBe(joined);
  });

  test("outside the window shell the page is not native", () => {
    expect(isNative()).toBe(false);
    window.__quorvaleNative = true;
    expect(isNative()).toBe(true);
  });
});

describe("showMenu", () => {
  test("with an anchor and no coordinates the menu opens 4 pixels below the anchor's left edge", () => {
    const presenter = vi.fn();
    setMenuPresenter(presenter);
    const anchor = document.createElement("button");
    vi.spyOn(anchor, "getBoundingClientRect").mockReturnValue(new DOMRect(30, 50, 20, 10));
    const items = [{ id: "a", label: "A", action: () => undefined }];
    showMenu(items, { anchor });
    showMenu(items, { anchor, x: 5, above: true });
    showMenu(items);
    expect(presenter.mock.calls.map(([request]) => request)).toEqual([
      { items, x: 30, y: 64, above: undefined, anchor },
      { items, x: 5, y: 64, above: true, anchor },
      { items, x: 0, y: 0, above: undefined, anchor: null },
    ]);
    setMenuPresenter(null);
    expect(() => showMenu(items)).not.toThrow();
  });
});

describe("installDocumentGuard", () => {
  function press(init: KeyboardEventInit): boolean {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  }

  test.each([
    [{ key: "p", ctrlKey: true }, true],
    [{ key: "f", ctrlKey: true }, true],
    [{ key: "g", ctrlKey: true }, true],
    [{ key: "u", ctrlKey: true }, true],
    [{ key: "0", ctrlKey: true }, true],
    [{ key: "-", ctrlKey: true }, true],
    [{ key: "=", ctrlKey: true }, true],
    [{ key: "+", ctrlKey: true, shiftKey: true }, true],
    [{ key: "P", metaKey: true }, true],
    [{ key: "F5" }, true],
    [{ key: "F5", shiftKey: true }, true],
    [{ key: "R", ctrlKey: true, shiftKey: true }, true],
    [{ key: "r", ctrlKey: true }, false],
    [{ key: "q", ctrlKey: true }, false],
    [{ key: "w", ctrlKey: true }, false],
    [{ key: "p" }, false],
    [{ key: "F6" }, false],
  ])("keydown %j is blocked: %s", (init, blocked) => {
    const remove = installDocumentGuard(document);
    const seenByPage = vi.fn();
    document.addEventListener("keydown", seenByPage);
    expect(press(init)).toBe(blocked);
    expect(seenByPage).toHaveBeenCalled();
    document.removeEventListener("keydown", seenByPage);
    remove();
  });

  test("Ctrl with the wheel, drags and drops are stopped; the remover takes the listeners away", () => {
    const remove = installDocumentGuard(document);
    const fire = (event: Event) => (document.body.dispatchEvent(event), event.defaultPrevented);
    expect(fire(new WheelEvent("wheel", { ctrlKey: true, bubbles: true, cancelable: true }))).toBe(true);
    expect(fire(new WheelEvent("wheel", { bubbles: true, cancelable: true }))).toBe(false);
    for (const type of ["dragstart", "dragover", "drop"]) {
      expect(fire(new Event(type, { bubbles: true, cancelable: true }))).toBe(true);
    }
    remove();
    expect(press({ key: "p", ctrlKey: true })).toBe(false);
    expect(fire(new Event("drop", { bubbles: true, cancelable: true }))).toBe(false);
    expect(document.documentElement.classList.contains("platform-linux")).toBe(true);
  });

  test.each([
    ["in a browser, on empty space", false, "div", false, true],
    ["in a browser, on a text field", false, "input", false, true],
    ["in the shell, on empty space", true, "div", false, true],
    ["in the shell, on a text field", true, "input", false, false],
    ["in the shell, already handled by the page", true, "div", true, true],
  ])("a right-click %s: default prevented %s", (_name, native, tag, handled, prevented) => {
    if (native) window.__quorvaleNative = true;
    const remove = installDocumentGuard(document);
    const target = document.body.appendChild(document.createElement(tag));
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    if (handled) event.preventDefault();
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(prevented);
    target.remove();
    remove();
  });
});
