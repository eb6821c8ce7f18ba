import { createContext } from "svelte";
import type { PillStore } from "./PillStore.svelte";

// The one context through which the pill window's parts reach its store.
export const [getPillStore, setPillStore] = createContext<PillStore>();
