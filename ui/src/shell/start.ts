import { flushSync, mount, unmount, type Component } from "svelte";
import { installDocumentGuard } from "../api/guard";
import { installDragRegions } from "../api/window";

export interface PageProps {
  // Called once the page's first data are in.
  ready: () => void;
}

export interface StartedPage {
  ready: Promise<void>;
  teardown: () => void;
}

// Every page starts the same way: the guard first, then the page's root, which subscribes to its events
// before it reads the current state; the first view is applied at once when its data are in. Pages are
// never unloaded while the program runs (the core hides windows), so the teardown is for tests.
export function startPage(root: Component<PageProps>, options: { small?: boolean } = {}): StartedPage {
  const target = document.getElementById("app") ?? document.body;
  const removeGuard = installDocumentGuard(document);
  const removeDragRegions = installDragRegions(document);
  let markReady!: () => void;
  const readyCalled = new Promise<void>((resolve) => {
    markReady = resolve;
  });
  const component = mount(root, { target, props: { ready: () => markReady() } });
  const ready = readyCalled.then(async () => {
    flushSync();
    if (options.small) await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return {
    ready,
    teardown() {
      void unmount(component);
      removeDragRegions();
      removeGuard();
    },
  };
}
