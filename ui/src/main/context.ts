import { createContext } from "svelte";
import type { MainStore } from "./MainStore.svelte";

// The one context through which the main window's parts reach its store.
export const [getMainStore, setMainStore] = createContext<MainStore>();
