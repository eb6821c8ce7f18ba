import { createContext } from "svelte";
import type { Importer } from "./import/importer.svelte";
import type { Library } from "./library.svelte";
import type { MainStore } from "./MainStore.svelte";
import type { Notices } from "./notices.svelte";
import type { Prefs } from "./prefs.svelte";
import type { Recordings } from "./recordings/recordings.svelte";
import type { Search } from "./search/search.svelte";
import type { Share } from "./share/share.svelte";
import type { Recorder } from "./stage/recorder.svelte";
import type { Viewer } from "./viewer/viewer.svelte";

// The main window's parts reach its store through these: each component takes the parts it uses, and only
// the frame and the menus, which span them, take the whole store.
const [getStore, setStore] = createContext<MainStore>();
export const getMainStore = getStore;
export const [getNotices, setNotices] = createContext<Notices>();
export const [getPrefs, setPrefs] = createContext<Prefs>();
export const [getLibrary, setLibrary] = createContext<Library>();
export const [getRecordings, setRecordings] = createContext<Recordings>();
export const [getRecorder, setRecorder] = createContext<Recorder>();
export const [getViewer, setViewer] = createContext<Viewer>();
export const [getSearch, setSearch] = createContext<Search>();
export const [getImporter, setImporter] = createContext<Importer>();
export const [getShare, setShare] = createContext<Share>();

export function setMainStore(store: MainStore): void {
  setStore(store);
  setNotices(store.notices);
  setPrefs(store.prefs);
  setLibrary(store.library);
  setRecordings(store.recordings);
  setRecorder(store.recorder);
  setViewer(store.viewer);
  setSearch(store.search);
  setImporter(store.importer);
  setShare(store.share);
}
