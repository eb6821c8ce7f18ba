import type { Language, RecordingEntry, RecordingType } from "@generated/types";
import { trashName } from "../../api/platform";
import { formatDuration, formatFolderDate } from "../../viewmodel/format";
import { kindLabel, outputFile, recordingContents } from "../../viewmodel/labels";
import type { DialogSpec } from "../dialog";

type Confirm = DialogSpec["onOk"];

// How a recording is named in its dialogs: its title, then kind, date and length.
export function recordingSubject(entry: RecordingEntry): { name: string; detail: string } {
  const parts = [kindLabel(entry.kind), formatFolderDate(entry.folder)];
  if (entry.durationMs !== null && entry.durationMs !== undefined) parts.push(formatDuration(entry.durationMs));
  return { name: entry.title || "Untitled recording", detail: parts.join(" · ") };
}

export function recordingInProgressDialog(entry: RecordingEntry): DialogSpec {
  return {
    title: "Recording in progress",
    body: ["Stop it first, or use Discard to throw it away."],
    subject: recordingSubject(entry),
    ok: "OK",
    noCancel: true,
    onOk: () => undefined,
  };
}

export function deleteRecordingDialog(entry: RecordingEntry, onOk: Confirm): DialogSpec {
  const bin = trashName();
  const contents = recordingContents(entry);
  return {
    title: "Delete recording?",
    body: [`The recording folder moves to the ${bin}. You can restore it from there.`],
    subject: recordingSubject(entry),
    list: { label: `Moves to the ${bin}`, items: contents.length > 0 ? contents : ["The empty recording folder"] },
    path: entry.path,
    ok: `Move to ${bin}`,
    danger: true,
    onOk,
  };
}

export function retranscribeDialog(
  entry: RecordingEntry,
  languages: readonly Language[],
  settingsLanguage: string | null,
  onOk: Confirm,
): DialogSpec {
  const word = entry.kind === "prompt" ? "prompt" : "summary";
  const known = entry.language && entry.language !== "auto" ? entry.language : null;
  const name = known === null ? undefined : languages.find((language) => language.code === known)?.name;
  const body = `Quorvale transcribes the audio again and writes a new ${word}. The transcript and ${word} are replaced once the new ones are ready, along with any edits you made to them.`;
  return {
    title: "Transcribe again?",
    body: name === undefined ? [body] : [body, `It was transcribed as ${name}.`],
    subject: recordingSubject(entry),
    select: {
      label: "Language",
      items: [
        { value: "auto", label: "Detect automatically" },
        ...languages.map((language) => ({ value: language.code, label: language.name })),
      ],
      value: known ?? settingsLanguage ?? "auto",
    },
    ok: "Transcribe Again",
    onOk,
  };
}

export function rewriteDialog(entry: RecordingEntry, kind: RecordingType, onOk: Confirm): DialogSpec {
  const word = kind === "prompt" ? "prompt" : "summary";
  const current = outputFile(entry);
  const replaces = current === (kind === "prompt" ? "prompt.md" : "summary.md") && entry.hasOutput;
  const kindName = kindLabel(kind).toLowerCase();
  const body = [
    entry.hasTranscript
      ? `Quorvale writes a new ${word} from the transcript, with the ${kindName} template.`
      : `Quorvale transcribes the audio, then writes a ${word} with the ${kindName} template.`,
  ];
  if (replaces) body.push(`The current ${word} is replaced once the new one is ready, along with any edits you made to it.`);
  else if (current !== null && entry.hasOutput) {
    body.push(`The ${current === "prompt.md" ? "prompt" : "summary"} it has now stays in the recording's folder.`);
  }
  return {
    title: `Write again as a ${kindName}?`,
    body,
    subject: recordingSubject(entry),
    ok: `Write as ${kindLabel(kind)}`,
    onOk,
  };
}
