import { toAppError } from "./errors";
import { invoke } from "../window/invoke";

// The audio files a page offers for import, in this order.
export const audioExtensions = [
  "m4a",
  "mp4",
  "m4b",
  "mp3",
  "wav",
  "aif",
  "aiff",
  "aifc",
  "caf",
  "flac",
  "ogg",
  "oga",
] as const;

interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: { name: string; extensions: readonly string[] }[];
}

async function openDialog(options: OpenDialogOptions): Promise<unknown> {
  try {
    return await invoke("dialog.open", { ...options });
  } catch (failure) {
    throw toAppError(failure);
  }
}

// The chosen audio files; none when the dialog is cancelled.
export async function pickAudioFiles(): Promise<string[]> {
  const chosen = await openDialog({
    multiple: true,
    directory: false,
    title: "Import audio",
    // The shell compares the extensions in any letter case; "*" is every file, for the probe to judge.
    filters: [
      { name: "Audio", extensions: audioExtensions },
      { name: "All files", extensions: ["*"] },
    ],
  });
  if (typeof chosen === "string") return [chosen];
  if (Array.isArray(chosen)) return chosen.filter((path): path is string => typeof path === "string");
  return [];
}

// One chosen folder, or null when cancelled or when anything but one path comes back.
export async function pickFolder(defaultPath?: string | null, title?: string | null): Promise<string | null> {
  const chosen = await openDialog({
    directory: true,
    multiple: false,
    ...(defaultPath ? { defaultPath } : {}),
    title: title || "Choose the Quorvale folder",
  });
  return typeof chosen === "string" ? chosen : null;
}

// Whether a dropped or chosen path may be offered for import; the core checks every file again.
export function isImportablePath(path: string): boolean {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return name.length > 0;
  return (audioExtensions as readonly string[]).includes(name.slice(dot + 1).toLowerCase());
}
