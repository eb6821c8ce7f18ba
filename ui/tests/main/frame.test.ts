import { flushSync, mount, tick, unmount } from "svelte";
import { afterEach, describe, expect, test } from "vitest";
import { showMenu } from "../../src/api/menus";
import InWindowMenu from "../../src/main/InWindowMenu.svelte";
import { projectMenuItems } from "../../src/main/menus";
import { menuLeft, menuTop } from "../../src/main/menuPlacement";
import { handleMainKey, type ShortcutStore } from "../../src/main/shortcuts";
import { pathParts, shortenHome } from "../../src/main/dialogPath";
import type { MainStore } from "../../src/main/MainStore.svelte";

afterEach(() => {
  document.body.replaceChildren();
});

function fakeStore(overrides: Partial<ShortcutStore> = {}) {
  const called: string[] = [];
  const record = (name: string) => (...args: unknown[]) => void called.push([name, ...args].join(" "));
  const store = {
    searchActive: false,
    dialog: null,
    shareDialog: null,
    importSheet: null,
    settingsOpen: false,
    status: { recording: false },
    matchCount: 0,
    addingProject: false,
    clearSearch: record("clearSearch"),
    zoomBy: record("zoomBy"),
    setZoom: record("setZoom"),
    stepMatch: record("stepMatch"),
    toggleSelectedArchived: record("toggleSelectedArchived"),
    toggleRecording: record("toggleRecording"),
    chooseImport: record("chooseImport"),
    openSettings: record("openSettings"),
    pickKind: record("pickKind"),
    ...overrides,
  } as unknown as ShortcutStore;
  return { store, called };
}

type Focus = "none" | "search" | "field";

function press(key: string, focus: Focus, overrides: Partial<ShortcutStore> = {}, mods: Partial<KeyboardEvent> = {}) {
  const search = document.body.appendChild(document.createElement("input"));
  const field = document.body.appendChild(document.createElement("input"));
  const { store, called } = fakeStore(overrides);
  const menu: string[] = [];
  const focused = focus === "search" ? search : focus === "field" ? field : document.body;
  const ctrl = key !== "Escape";
  const taken = handleMainKey(
    { key, ctrlKey: ctrl, metaKey: false, altKey: false, shiftKey: false, defaultPrevented: false, ...mods },
    store,
    { native: true, search, menuCommand: (id) => void menu.push(id) },
    focused,
  );
  return { taken, called: [...called, ...menu.map((id) => `menu ${id}`)], store, searchFocused: document.activeElement === search };
}

describe("the main window's keys", () => {
  test.each<[string, Focus, Partial<ShortcutStore>, Partial<KeyboardEvent>, boolean, string[]]>([
    ["r", "none", {}, {}, true, ["toggleRecording"]],
    ["r", "search", {}, {}, false, []],
    ["r", "none", { settingsOpen: true }, {}, false, []],
    ["r", "none", { dialog: { title: "x", ok: "OK", onOk: () => undefined } }, {}, false, []],
    ["r", "none", {}, { altKey: true }, false, []],
    ["e", "search", {}, {}, true, ["toggleSelectedArchived"]],
    ["e", "field", {}, {}, false, []],
    ["g", "search", { matchCount: 2 }, {}, true, ["stepMatch 1"]],
    ["G", "none", { matchCount: 2 }, { shiftKey: true }, true, ["stepMatch -1"]],
    ["g", "none", {}, {}, false, []],
    ["1", "none", {}, {}, true, ["pickKind meeting"]],
    ["3", "none", {}, {}, true, ["pickKind prompt"]],
    ["1", "none", { status: { recording: true } as never }, {}, false, []],
    ["=", "none", {}, {}, true, ["zoomBy 1"]],
    ["+", "field", {}, {}, true, ["zoomBy 1"]],
    ["-", "none", {}, {}, true, ["zoomBy -1"]],
    ["0", "none", {}, {}, true, ["setZoom 1"]],
    [",", "none", {}, {}, true, ["openSettings"]],
    ["i", "none", {}, {}, true, ["chooseImport "]],
    ["q", "field", {}, {}, true, ["menu quit-app"]],
    ["w", "none", {}, {}, true, ["menu close-window"]],
    ["Escape", "none", { searchActive: true }, {}, true, ["clearSearch"]],
    ["Escape", "field", { searchActive: true }, {}, false, []],
    ["Escape", "none", { searchActive: true }, { defaultPrevented: true }, false, []],
    ["Escape", "none", { searchActive: true, settingsOpen: true }, {}, false, []],
  ])("Ctrl+%s with the focus %s (%j %j): taken %s, runs %j", (key, focus, store, mods, taken, called) => {
    const result = press(key, focus, store, mods);
    expect(result.taken).toBe(taken);
    expect(result.called).toEqual(called);
  });

  test("Ctrl+N opens the new-project field and Ctrl+F focuses the search box, also from it", () => {
    expect(press("n", "none").store.addingProject).toBe(true);
    expect(press("n", "field").store.addingProject).toBe(false);
    expect(press("f", "search").searchFocused).toBe(true);
  });
});

describe("the in-window menu's place", () => {
  test.each([
    ["room enough", 100, 1120, 200, 100],
    ["near the right edge", 1100, 1120, 200, 904],
    ["near the right edge, wider than 200 px", 1100, 1120, 290, 814],
    ["past the left edge", -20, 1120, 200, 8],
    ["wider than the window", 1100, 300, 400, 8],
  ])("left with %s", (_, x, viewport, width, left) => {
    expect(menuLeft(x, viewport, width)).toBe(left);
  });

  test.each([
    ["below when it fits", 100, 200, false, { top: 96 }, 720, 100],
    ["above its anchor near the bottom", 690, 200, false, { top: 660 }, 720, 456],
    ["above when asked", 300, 100, true, { top: 296 }, 720, 192],
    ["at the bottom edge without an anchor", 690, 200, false, null, 720, 512],
    ["never above the top", 690, 900, false, { top: 660 }, 720, 8],
  ])("top %s", (_, y, height, above, anchor, viewport, top) => {
    expect(menuTop(y, height, above, anchor, viewport)).toBe(top);
  });
});

describe("the in-window menu", () => {
  test("puts its anchor's tooltip away while open, so that it does not cover the first items", async () => {
    const anchor = document.body.appendChild(document.createElement("button"));
    anchor.title = "More";
    const menu = mount(InWindowMenu, { target: document.body });
    flushSync();
    showMenu([{ id: "a", label: "Copy Path", action: () => undefined }], { anchor });
    await tick();
    flushSync();
    expect(document.querySelector(".menu")).not.toBe(null);
    expect(anchor.getAttribute("aria-expanded")).toBe("true");
    expect(anchor.hasAttribute("title")).toBe(false);
    document.querySelector(".menu")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    flushSync();
    expect(document.querySelector(".menu")).toBe(null);
    expect(anchor.getAttribute("aria-expanded")).toBe("false");
    expect(anchor.title).toBe("More");
    void unmount(menu);
  });
});

describe("the project menu", () => {
  const store = (archived: string[]) => ({ library: { archivedProjects: archived } }) as unknown as MainStore;
  test.each([
    ["Alpha", [], ["import", "rename", "reveal", "templates", "archive", "delete"]],
    ["INBOX", [], ["import", "rename", "reveal", "templates", "delete"]],
    ["inbox", ["inbox"], ["import", "rename", "reveal", "templates", "unarchive", "delete"]],
    ["Alpha", ["Alpha"], ["import", "rename", "reveal", "templates", "unarchive", "delete"]],
  ])("of %s (archived %j) offers %j", (name, archived, ids) => {
    expect(projectMenuItems(store(archived), name).map((item) => item.id)).toEqual(ids);
  });
});

describe("a dialog's path", () => {
  test.each([
    ["/home/ana/Documents/Quorvale/Alpha", null, "~/Documents/Quorvale/Alpha"],
    ["C:\\Users\\ana\\Documents\\Quorvale", null, "~\\Documents\\Quorvale"],
    ["/srv/library/Alpha", null, "/srv/library/Alpha"],
    ["/root/Documents/Quorvale", "/root", "~/Documents/Quorvale"],
    ["/var/lib/ana/Quorvale", "/var/lib/ana/", "~/Quorvale"],
    ["/home/ana", "/home/ana", "~"],
    ["/home/bob/Quorvale", "/home/ana", "/home/bob/Quorvale"],
    ["/home/anabel/Quorvale", "/home/ana", "/home/anabel/Quorvale"],
  ])("%s under the home %s shows as %s", (path, home, shown) => {
    expect(shortenHome(path, home)).toBe(shown);
    expect(pathParts(shown).join("")).toBe(shown);
  });

  test("wraps only after separators", () => {
    expect(pathParts("~/Documents/Quorvale")).toEqual(["~/", "Documents/", "Quorvale"]);
  });
});
