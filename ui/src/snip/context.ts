import { createContext } from "svelte";
import type { SnipStore } from "./SnipStore.svelte";

// The one context through which the snip window's parts reach its store.
export const [getSnipStore, setSnipStore] = createContext<SnipStore>();
