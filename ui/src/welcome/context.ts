import { createContext } from "svelte";
import type { WelcomeStore } from "./WelcomeStore.svelte";

// The one context through which the welcome window's parts reach its store.
export const [getWelcomeStore, setWelcomeStore] = createContext<WelcomeStore>();
