import { isNative, platform } from "./platform";

// Browser shortcuts a desktop window must not have: page zoom, print, find, find next, view source.
const blockedWithModifier = new Set(["+", "=", "-", "0", "p", "f", "g", "u"]);

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.tagName === "INPUT" || target.tagName === "TEXTAREA") return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

export function isBlockedKey(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey">): boolean {
  const key = event.key.toLowerCase();
  const modifier = event.ctrlKey || event.metaKey;
  if (key === "f5") return true;
  if (modifier && blockedWithModifier.has(key)) return true;
  return modifier && event.shiftKey && key === "r";
}

// Makes the page behave as a window rather than a browser tab. Answers the remover of its listeners.
export function installDocumentGuard(doc: Document): () => void {
  const root = doc.documentElement;
  root.classList.add(`platform-${platform()}`);
  if (isNative()) root.classList.add("native");

  const onContextMenu = (event: MouseEvent) => {
    if (event.defaultPrevented) return;
    const selection = doc.getSelection()?.toString() ?? "";
    // Inside the shell the web view's own edit menu (Cut, Copy, Paste, Select All) shows on text.
    if (isNative() && (isEditable(event.target) || selection !== "")) return;
    event.preventDefault();
  };
  const prevent = (event: Event) => event.preventDefault();
  const onKeyDown = (event: KeyboardEvent) => {
    if (isBlockedKey(event)) event.preventDefault();
  };
  const onWheel = (event: WheelEvent) => {
    if (event.ctrlKey) event.preventDefault();
  };

  doc.addEventListener("contextmenu", onContextMenu);
  doc.addEventListener("dragover", prevent);
  doc.addEventListener("drop", prevent);
  doc.addEventListener("dragstart", prevent);
  doc.addEventListener("keydown", onKeyDown);
  doc.addEventListener("wheel", onWheel, { passive: false });
  return () => {
    doc.removeEventListener("contextmenu", onContextMenu);
    doc.removeEventListener("dragover", prevent);
    doc.removeEventListener("drop", prevent);
    doc.removeEventListener("dragstart", prevent);
    doc.removeEventListener("keydown", onKeyDown);
    doc.removeEventListener("wheel", onWheel);
  };
}
