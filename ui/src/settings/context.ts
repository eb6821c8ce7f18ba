import { createContext } from "svelte";
import type { SettingsStore } from "./SettingsStore.svelte";

// The one context through which the settings window's parts reach its store.
export const [getSettingsStore, setSettingsStore] = createContext<SettingsStore>();
