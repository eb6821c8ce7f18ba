import type { Capture, RecordingLevel, RecordingStatus } from "@generated/types";

export const levelHistoryLength = 40;

// The status a window shows until the core gives it one.
export const idleStatus: RecordingStatus = {
  recording: false,
  project: null,
  kind: null,
  dir: null,
  elapsedMs: 0,
  capture: null,
};

export function systemAudioOff(capture: Capture | null | undefined): boolean {
  return capture !== "micSystem";
}

// A new history with the level appended, at most 40 values, oldest first; the one passed in stays as it was.
export function pushLevel(history: readonly number[], level: Pick<RecordingLevel, "mic" | "system">): number[] {
  const loudest = Math.max(level.mic, level.system ?? 0);
  const value = Math.min(1, Math.max(0, Number.isNaN(loudest) ? 0 : loudest));
  const kept = history.length >= levelHistoryLength ? history.slice(history.length - (levelHistoryLength - 1)) : [...history];
  kept.push(value);
  return kept;
}

// A screenshot link as the writer puts it into a document: ![alt](shot-….png).
const screenshotImage = /!\[[^\]\r\n]*\]\(shot-[a-z0-9-]+\.png\)/;

// The plain text copied with a document that shows screenshots names the folder they are in.
export function withScreenshotRoot(markdown: string, path: string): string {
  if (!screenshotImage.test(markdown)) return markdown;
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  const folder = cut < 0 ? path : path.slice(0, cut);
  return `${markdown.trimEnd()}\n\nScreenshot root: ${folder}\n`;
}
