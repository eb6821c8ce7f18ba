import { mount, unmount, type Component } from "svelte";
import type { MainStore } from "../../src/main/MainStore.svelte";
import WithMainStore from "./WithMainStore.svelte";

// One part of the main window mounted alone over its store, and taken down with the store after a test.
let mounted: Record<string, unknown> | null = null;
let mountedStore: MainStore | null = null;

export function mountPart(store: MainStore, part: Component): void {
  mountedStore = store;
  mounted = mount(WithMainStore, { target: document.body, props: { store, part } });
}

export function takeDownPart(): void {
  if (mounted) void unmount(mounted);
  mounted = null;
  mountedStore?.dispose();
  mountedStore = null;
  document.body.replaceChildren();
}

export const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector);
