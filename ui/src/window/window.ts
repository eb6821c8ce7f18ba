import { invoke } from "./invoke";

// The page's own window, through the shell's window commands. The core turns a close into hiding.
export interface CurrentWindow {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  close(): Promise<void>;
  // The window's resizes reach the page as its viewport's; answers the stop function.
  onResized(callback: () => void): () => void;
}

export function currentWindow(): CurrentWindow {
  return {
    minimize: () => invoke("window.minimize"),
    toggleMaximize: () => invoke("window.toggle_maximize"),
    isMaximized: async () => (await invoke("window.is_maximized")) === true,
    close: () => invoke("window.close"),
    onResized(callback) {
      window.addEventListener("resize", callback);
      return () => window.removeEventListener("resize", callback);
    },
  };
}

// While held, the window gets every key press, combinations that global shortcuts would take too: a shortcut
// recorder listens. Hiding the window lets go.
export function holdKeyboard(held: boolean): Promise<void> {
  return invoke("window.hold_keyboard", { held });
}

// The marker that makes an element (a title bar) a drag region of its window.
export const dragRegion = "data-drag-region";

// A press on a drag region moves the window; a double click maximizes or restores it. Controls inside the
// region keep their own presses.
export function installDragRegions(doc: Document): () => void {
  const inRegion = (event: MouseEvent) => {
    if (!(event.target instanceof Element) || event.button !== 0) return false;
    if (event.target.closest("button, input, textarea, select, a, [role=button], [role=tab]")) return false;
    return event.target.closest(`[${dragRegion}]`) !== null;
  };
  const onDown = (event: MouseEvent) => {
    if (event.detail === 1 && inRegion(event)) void invoke("window.start_dragging").catch(() => undefined);
  };
  const onDouble = (event: MouseEvent) => {
    if (inRegion(event)) void invoke("window.internal_toggle_maximize").catch(() => undefined);
  };
  doc.addEventListener("mousedown", onDown);
  doc.addEventListener("dblclick", onDouble);
  return () => {
    doc.removeEventListener("mousedown", onDown);
    doc.removeEventListener("dblclick", onDouble);
  };
}
