import type { RecordingEntry, RecordingType } from "@generated/types";
import { formatSize, plural } from "./format";

export type OutputFile = "summary.md" | "prompt.md";
export type DocView = "output" | "transcript";

export function kindLabel(kind: RecordingType | string | null | undefined): string {
  switch (kind) {
    case "meeting":
      return "Meeting";
    case "brainstorm":
      return "Brainstorm";
    case "prompt":
      return "Prompt";
    default:
      return "Recording";
  }
}

export function recordingTitle(entry: Pick<RecordingEntry, "title">, live: boolean): string {
  if (live) return "Recording…";
  return entry.title ? entry.title : "Untitled recording";
}

export function outputFile(entry: Pick<RecordingEntry, "output" | "kind">): OutputFile | null {
  if (entry.output === "summary.md" || entry.output === "prompt.md") return entry.output;
  if (entry.kind) return entry.kind === "prompt" ? "prompt.md" : "summary.md";
  return null;
}

export function documentFile(entry: Pick<RecordingEntry, "output" | "kind">, view: DocView): string | null {
  return view === "transcript" ? "transcript.md" : outputFile(entry);
}

type ContentsEntry = Pick<
  RecordingEntry,
  "audioBytes" | "hasTranscript" | "hasOutput" | "output" | "kind" | "screenshots"
>;

// What a recording folder holds, as listed before it goes to the trash.
export function recordingContents(entry: ContentsEntry): string[] {
  const lines: string[] = [];
  if (entry.audioBytes !== null && entry.audioBytes !== undefined) lines.push(`Audio · ${formatSize(entry.audioBytes)}`);
  if (entry.hasTranscript) lines.push("Transcript");
  if (entry.hasOutput) lines.push(outputFile(entry) === "prompt.md" ? "Prompt" : "Summary");
  if (entry.screenshots > 0) lines.push(plural(entry.screenshots, "screenshot"));
  return lines;
}

export function projectContents(entries: readonly ContentsEntry[]): string[] {
  if (entries.length === 0) return ["The empty project folder"];
  const n = entries.length;
  const transcripts = entries.filter((entry) => entry.hasTranscript).length;
  const prompts = entries.filter((entry) => entry.hasOutput && outputFile(entry) === "prompt.md").length;
  const summaries = entries.filter((entry) => entry.hasOutput && outputFile(entry) !== "prompt.md").length;
  const screenshots = entries.reduce((sum, entry) => sum + entry.screenshots, 0);
  const lines = [`${plural(n, "recording")} with ${n === 1 ? "its" : "their"} audio`];
  if (transcripts) lines.push(plural(transcripts, "transcript"));
  if (summaries) lines.push(plural(summaries, "summary", "summaries"));
  if (prompts) lines.push(plural(prompts, "prompt"));
  if (screenshots) lines.push(plural(screenshots, "screenshot"));
  return lines;
}
