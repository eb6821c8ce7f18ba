import { createContext } from "svelte";
import type { PopupStore } from "./PopupStore.svelte";

// The one context through which the popup window's parts reach its store.
export const [getPopupStore, setPopupStore] = createContext<PopupStore>();
