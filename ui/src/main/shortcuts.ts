import type { MainStore } from "./MainStore.svelte";

// What the main window's keys read and do, gathered from the store's parts.
export interface ShortcutStore {
  readonly searchActive: boolean;
  readonly dialog: MainStore["notices"]["dialog"];
  readonly shareDialog: MainStore["share"]["shareDialog"];
  readonly importSheet: MainStore["importer"]["importSheet"];
  readonly settingsOpen: boolean;
  readonly status: MainStore["recorder"]["status"];
  readonly matchCount: number;
  addingProject: boolean;
  clearSearch(): void;
  zoomBy(direction: 1 | -1): void;
  setZoom(zoom: number): void;
  stepMatch(step: 1 | -1): void;
  toggleSelectedArchived(): Promise<void>;
  toggleRecording(): Promise<void>;
  chooseImport(project: string | null): Promise<void>;
  openSettings(): Promise<void>;
  pickKind: MainStore["recorder"]["pickKind"];
}

export function shortcutStore(store: MainStore): ShortcutStore {
  const { notices, share, importer, recorder, viewer, search, recordings, library, program } = store;
  return {
    get searchActive() {
      return search.searchActive;
    },
    get dialog() {
      return notices.dialog;
    },
    get shareDialog() {
      return share.shareDialog;
    },
    get importSheet() {
      return importer.importSheet;
    },
    get settingsOpen() {
      return store.settingsOpen;
    },
    get status() {
      return recorder.status;
    },
    get matchCount() {
      return viewer.matchCount;
    },
    get addingProject() {
      return library.addingProject;
    },
    set addingProject(adding) {
      library.addingProject = adding;
    },
    clearSearch: () => search.clearSearch(),
    zoomBy: (direction) => viewer.zoomBy(direction),
    setZoom: (zoom) => viewer.setZoom(zoom),
    stepMatch: (step) => viewer.stepMatch(step),
    toggleSelectedArchived: () => recordings.toggleSelectedArchived(),
    toggleRecording: () => recorder.toggleRecording(),
    chooseImport: (project) => importer.chooseImport(project),
    openSettings: () => program.openSettings(),
    pickKind: (kind) => recorder.pickKind(kind),
  };
}

// The main window's keys. Answers whether the press was taken; the caller then prevents its default.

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
