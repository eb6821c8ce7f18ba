// Facts about where the page runs. The program's own web view on this desktop answers "linux".

export type Platform = "macos" | "windows" | "linux";

declare global {
  interface Window {
    // Set by the window shell on every page it serves.
    __quorvaleNative?: boolean;
    // The user's home folder, set by the window shell.
    __quorvaleHome?: string;
  }
}

// Kept whole: the document guard names the root element's "platform-" class by this answer.
export function platform(): Platform {
  const agent = typeof navigator === "undefined" ? "" : `${navigator.userAgent ?? ""} ${navigator.platform ?? ""}`;
  if (/mac|darwin/i.test(agent)) return "macos";
  if (/windows|win32|win64/i.test(agent)) return "windows";
  return "linux";
}

export function isNative(): boolean {
  try {
    return window.__quorvaleNative === true;
  } catch {
    return false;
  }
}

// The user's home folder as the window shell tells it; null in a plain browser.
export function homeFolder(): string | null {
  try {
    const home = window.__quorvaleHome;
    return typeof home === "string" && home.startsWith("/") ? home : null;
  } catch {
    return null;
  }
}

// The windows are drawn without the system's frame on this desktop.
export function hasOwnTitleBar(): boolean {
  return isNative();
}

export function canTakeScreenshots(): boolean {
  return true;
}

// The prefix of a key in shortcut hints.
export const modifierPrefix = "Ctrl+";

// Where deleted projects and recordings go.
export function trashName(): string {
  return "Trash";
}

// The program that shows folders, as menu entries name it ("Show in File Manager"); in the middle of a
// sentence it is written in lower case.
export function fileManagerName(inSentence = false): string {
  return inSentence ? "file manager" : "File Manager";
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}
