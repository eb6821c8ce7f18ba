import type { ShareFormat, SharePreview } from "@generated/types";

// What the share dialog has chosen, and the package size it leads to before anything is written.
export interface ShareChoice {
  format: ShareFormat;
  output: boolean;
  transcript: boolean;
  audio: boolean;
  shots: ReadonlySet<string>;
}

// Most mail services stop at 20–25 MB; above this the dialog warns before e-mailing.
export const emailLimitBytes = 20 * 1024 * 1024;

// The web page never carries audio.
export function audioIncluded(choice: Pick<ShareChoice, "format" | "audio">): boolean {
  return choice.format === "zip" && choice.audio;
}

export function chosenShotBytes(preview: SharePreview, shots: ReadonlySet<string>): number {
  return preview.shots.reduce((sum, shot) => (shots.has(shot.file) ? sum + shot.bytes : sum), 0);
}

// The zip holds each document twice (as Markdown and in its web page); the web page embeds the screenshots
// as base64, a third larger.
export function shareEstimate(preview: SharePreview | null, choice: ShareChoice): number {
  if (preview === null) return 0;
  const documents =
    (choice.output ? (preview.output?.bytes ?? 0) : 0) + (choice.transcript ? (preview.transcript?.bytes ?? 0) : 0);
  const shots = chosenShotBytes(preview, choice.shots);
  if (choice.format === "zip") {
    return documents * 2 + shots + (audioIncluded(choice) ? (preview.audio?.bytes ?? 0) : 0);
  }
  // In whole numbers: 1.34 as a float would round 3,000,000 screenshot bytes up by one.
  return documents + Math.ceil((shots * 134) / 100);
}

export function nothingChosen(choice: ShareChoice): boolean {
  return !choice.output && !choice.transcript && !audioIncluded(choice) && choice.shots.size === 0;
}

export function tooLargeForEmail(action: "email" | "export", estimate: number): boolean {
  return action !== "export" && estimate > emailLimitBytes;
}
