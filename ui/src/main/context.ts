import { createContext } from "svelte";
import type { ControlsStore } from "../shell/standin.svelte";

// The one context through which the main window's parts reach its store (the stand-in's, until its frame
// is built on MainStore).
export const [getMainStore, setMainStore] = createContext<ControlsStore>();
