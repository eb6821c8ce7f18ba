import type { MainStore } from "./MainStore.svelte";

// The main window's keys. Answers whether the press was taken; the caller then prevents its default.
export type ShortcutStore = Pick<
  MainStore,
  | "searchActive"
  | "dialog"
  | "shareDialog"
  | "importSheet"
  | "settingsOpen"
  | "status"
  | "matchCount"
  | "clearSearch"
  | "zoomBy"
  | "setZoom"
  | "stepMatch"
  | "toggleSelectedArchived"
  | "toggleRecording"
  | "chooseImport"
  | "openSettings"
  | "pickKind"
  | "addingProject"
>;

export interface ShortcutPlace {
  native: boolean;
  search: HTMLInputElement | null;
  menuCommand: (id: string) => void;
}

type KeyPress = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "defaultPrevented">;

const kinds = ["meeting", "brainstorm", "prompt"] as const;

function isTextField(element: Element | null): boolean {
  return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement;
}

export function handleMainKey(event: KeyPress, store: ShortcutStore, place: ShortcutPlace, focused: Element | null): boolean {
  const key = event.key.toLowerCase();
  const overlaid = store.dialog !== null || store.shareDialog !== null || store.importSheet !== null || store.settingsOpen;
  if (key === "escape") {
    if (!store.searchActive || event.defaultPrevented || overlaid) return false;
    if (isTextField(focused) || focused instanceof HTMLSelectElement) return false;
    store.clearSearch();
    return true;
  }
  if (!(event.ctrlKey || event.metaKey) || event.altKey || overlaid) return false;
  const inTextField = isTextField(focused);
  const inSearch = focused !== null && focused === place.search;

  if (key === "+") return act(() => store.zoomBy(1));
  if (key === "f" && !event.shiftKey) {
    place.search?.focus();
    place.search?.select();
    return true;
  }
  if (key === "g") {
    if (store.matchCount === 0) return false;
    return act(() => store.stepMatch(event.shiftKey ? -1 : 1));
  }
  if (key === "e" && !event.shiftKey) {
    if (inTextField && !inSearch) return false;
    return act(() => void store.toggleSelectedArchived());
  }
  if ((key === "q" || key === "w") && !event.shiftKey) {
    if (!place.native) return false;
    return act(() => place.menuCommand(key === "q" ? "quit-app" : "close-window"));
  }
  if (inTextField) return false;
  switch (key) {
    case "r":
      return event.shiftKey ? false : act(() => void store.toggleRecording());
    case "n":
      return act(() => (store.addingProject = true));
    case "i":
      return act(() => void store.chooseImport(null));
    case ",":
      return act(() => void store.openSettings());
    case "=":
      return act(() => store.zoomBy(1));
    case "-":
      return act(() => store.zoomBy(-1));
    case "0":
      return act(() => store.setZoom(1));
    case "1":
    case "2":
    case "3":
      if (store.status.recording) return false;
      return act(() => store.pickKind(kinds[Number(key) - 1]!));
  }
  return false;
}

function act(run: () => void): true {
  run();
  return true;
}
