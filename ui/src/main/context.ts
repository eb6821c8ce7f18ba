import { createContext } from "svelte";
import type { DetailStore } from "../viewmodel/detail";
import type { Importer } from "./import/importer.svelte";
import type { Library } from "./library.svelte";
import type { MainStore } from "./MainStore.svelte";
import type { Notices } from "./notices.svelte";
import type { Prefs } from "./prefs.svelte";
import type { Program } from "./program";
import type { Recordings } from "./recordings/recordings.svelte";
import type { Search } from "./search/search.svelte";
import type { Share } from "./share/share.svelte";
import type { Recorder } from "./stage/recorder.svelte";
import type { Viewer } from "./viewer/viewer.svelte";

// The main window's parts reach its store through these: each component takes the parts it uses; only the
// frame, which spans them and is handed the store, holds the whole of it, and a menu is given the parts it
// acts on.
export const [getNotices, setNotices] = createContext<Notices>();
export const [getProgram, setProgram] = createContext<Program>();
export const [getDetail, setDetail] = createContext<DetailStore>();
export const [getPrefs, setPrefs] = createContext<Prefs>();
export const [getLibrary, setLibrary] = createContext<Library>();
export const [getRecordings, setRecordings] = createContext<Recordings>();
export const [getRecorder, setRecorder] = createContext<Recorder>();
export const [getViewer, setViewer] = createContext<Viewer>();
export const [getSearch, setSearch] = createContext<Search>();
export const [getImporter, setImporter] = createContext<Importer>();
export const [getShare, setShare] = createContext<Share>();

export function setMainStore(store: MainStore): void {
  setNotices(store.notices);
  setProgram(store.program);
  setDetail(store.detail);
  setPrefs(store.prefs);
  setLibrary(store.library);
  setRecordings(store.recordings);
  setRecorder(store.recorder);
  setViewer(store.viewer);
  setSearch(store.search);
  setImporter(store.importer);
  setShare(store.share);
}
