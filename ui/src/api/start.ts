import { flushSync, mount, unmount, type Component } from "svelte";
import { installDocumentGuard } from "./guard";
import { installDragRegions } from "../window/window";

export interface PageProps {
  // Called once the page's first data are in.
  ready: () => void;
}

// A window's store: subscribed and read by `init`, its subscriptions ended by `dispose`.
export interface PageStore {
  init(): Promise<void>;
  dispose(): void;
}

export interface StartedPage {
  ready: Promise<void>;
  teardown: () => void;
}

interface StartOptions {
  // The small windows wait one more turn before they count as shown.
  small?: boolean;
}

// Every page starts the same way: the guard first, then the page's root, whose store subscribes to its
// events before it reads the current state; the first view is applied at once when its data are in. Pages
// are never unloaded while the program runs (the core hides windows), so the teardown is for tests.
function start<Props extends Record<string, unknown>>(
  root: Component<Props>,
  props: Props,
  options: StartOptions,
  whenReady: () => Promise<void>,
  dispose: () => void,
): StartedPage {
  const target = document.getElementById("app") ?? document.body;
  if (options.small) document.documentElement.classList.add("small-window");
  const removeGuard = installDocumentGuard(document);
  const removeDragRegions = installDragRegions(document);
  const component = mount(root, { target, props });
  const ready = whenReady().then(async () => {
    flushSync();
    if (options.small) await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return {
    ready,
    teardown() {
      dispose();
      void unmount(component);
      removeDragRegions();
      removeGuard();
    },
  };
}

// A page whose root calls `ready` itself.
export function startPage(root: Component<PageProps>, options: StartOptions = {}): StartedPage {
  let markReady!: () => void;
  const readyCalled = new Promise<void>((resolve) => {
    markReady = resolve;
  });
  return start(root, { ready: () => markReady() }, options, () => readyCalled, () => undefined);
}

// A window's page: its root is given the store, and the page is ready once the store's `init` has finished.
export function startWindow<Store extends PageStore>(
  root: Component<{ store: Store }>,
  store: Store,
  options: StartOptions = {},
): StartedPage {
  return start(root, { store }, options, () => store.init(), () => store.dispose());
}
