import type { SelectItem } from "../controls/Segmented/segmented";
import { displayPath, parentFolder } from "../controls/ShortcutRecorder/settingsShared";

// A value no path can equal: the "Other folder…" item of the folder select.
export const otherFolder = "\u0000other";

export function cloudRoot(suggestion: string | null): string | null {
  return suggestion ? parentFolder(suggestion) : null;
}

export function folderItems(folder: string | null, suggestion: string | null): SelectItem[] {
  const root = cloudRoot(suggestion);
  const items: SelectItem[] = [];
  if (suggestion) items.push({ value: suggestion, label: displayPath(suggestion, root) });
  if (folder && folder !== suggestion) items.push({ value: folder, label: displayPath(folder, root) });
  items.push({ value: otherFolder, label: "Other folder…" });
  return items;
}

// The folder as the iPhone's Files app names it, when it lies in iCloud Drive.
export function cloudFolderName(folder: string | null, suggestion: string | null): string | null {
  const root = cloudRoot(suggestion);
  if (!folder || !root) return null;
  const shown = displayPath(folder, root);
  return shown.startsWith("iCloud Drive") ? shown : null;
}
