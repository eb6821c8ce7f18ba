import type {
  ApiKeyStatus,
  Language,
  Provider,
  TransformProvider,
  TranscriptionEngine,
  WhisperStatus,
} from "@generated/types";
import type { SelectItem } from "../controls/Segmented/segmented";
import { downloadPercent, formatDownloadSize, isPlainRemoteHttp, parseEndpoint } from "../controls/ShortcutRecorder/settingsShared";
import type { DownloadProgress } from "./SettingsStore.svelte";

// What the transcription pane works out from the store: its choices, the key rows and the model prompts.

export function engineItems(whisper: WhisperStatus | null): SelectItem[] {
  return [
    { value: "openai", label: "OpenAI gpt-transcribe (cloud)" },
    { value: "whisper", label: "Local whisper.cpp (on this computer)", disabled: !whisper?.available },
  ];
}

export function writerItems(writer: WhisperStatus | null): SelectItem[] {
  return [
    { value: "claude", label: "Claude (Anthropic)" },
    { value: "claude_code", label: "Claude Code (logged-in CLI)" },
    { value: "openai", label: "OpenAI" },
    { value: "ollama", label: "Ollama (local server)" },
    { value: "local", label: "Qwen3.5 2B (on this computer)", disabled: !writer?.available },
  ];
}

export function languageItems(languages: readonly Language[]): SelectItem[] {
  return [
    { value: "auto", label: "Detect automatically" },
    ...languages.map((language) => ({ value: language.code, label: language.name })),
  ];
}

export const placementItems: SelectItem[] = [
  { value: "inline", label: "Where they were taken" },
  { value: "end", label: "At the end" },
];

export const linkItems: SelectItem[] = [
  { value: "name", label: "File name only" },
  { value: "path", label: "Full file path" },
];

export interface KeyRow {
  provider: Provider;
  label: string;
  note: string;
  // The separate writing key: clearing it, or cancelling before one is saved, goes back to the shared key.
  separate: boolean;
}

export interface KeyRows {
  // Above Language, with cloud transcription.
  transcription: KeyRow | null;
  // Under Writing.
  writing: KeyRow | null;
  // "Uses the OpenAI key above." under Writing.
  sharedKeyNote: boolean;
}

export interface KeyChoice {
  engine: TranscriptionEngine;
  writer: TransformProvider;
  keys: ApiKeyStatus | null;
  separateKey: boolean;
}

export function keyRows({ engine, writer, keys, separateKey }: KeyChoice): KeyRows {
  const cloud = engine === "openai";
  const openaiWriter = writer === "openai";
  const writingKeyStored = keys?.openai_writing === true;
  const writingRow: Provider | null = !openaiWriter
    ? null
    : writingKeyStored || separateKey
      ? "openai_writing"
      : cloud
        ? null
        : "openai";
  const transcription: KeyRow | null = cloud
    ? {
        provider: "openai",
        label: "OpenAI key",
        note: openaiWriter && !writingKeyStored ? "For transcription and writing" : "For transcription",
        separate: false,
      }
    : null;
  let writing: KeyRow | null = null;
  if (writer === "claude") {
    writing = { provider: "anthropic", label: "Anthropic key", note: "For writing with Claude", separate: false };
  } else if (writingRow === "openai_writing") {
    const note = !cloud
      ? "For writing"
      : writingKeyStored
        ? "For writing only; clear it to use the key above again"
        : "For writing only; until you save one, writing uses the key above";
    writing = { provider: "openai_writing", label: "OpenAI writing key", note, separate: true };
  } else if (writingRow === "openai") {
    writing = { provider: "openai", label: "OpenAI key", note: "For writing", separate: false };
  }
  return { transcription, writing, sharedKeyNote: openaiWriter && cloud && writingRow === null };
}

// The progress a model prompt shows: the store's download record, else what the status says of a
// download that runs.
export function modelProgress(download: DownloadProgress | null, status: WhisperStatus | null): DownloadProgress | null {
  if (download) return download;
  if (status?.state === "downloading") {
    return { state: "downloading", received: status.received, total: status.size, errorCode: null, errorMessage: null };
  }
  return null;
}

export function promptShown(asked: boolean, status: WhisperStatus | null, savedLocal: boolean): boolean {
  if (!status || !status.available || status.state === "ready") return false;
  return asked || status.state === "downloading" || savedLocal;
}

export function engineStatusText(
  whisper: WhisperStatus | null,
  statusFailed: boolean,
  engine: TranscriptionEngine,
): string {
  if (!whisper) return statusFailed ? "Could not check the local model" : "Checking local transcription…";
  if (!whisper.available) return "Local transcription is not included in this build.";
  if (engine !== "whisper") return "";
  return whisper.state === "ready"
    ? `Model ready (${formatDownloadSize(whisper.size)}): transcription stays on this computer`
    : "A new model is available: download it below.";
}

// Announced only at each quarter.
export function downloadLiveLine(progress: DownloadProgress): string {
  const quarter = Math.floor(downloadPercent(progress) / 25) * 25;
  return quarter === 0 ? "" : `Model download ${quarter} %`;
}

export function plainRemoteOllamaHost(typed: string): string | null {
  return isPlainRemoteHttp(typed) ? (parseEndpoint(typed.trim())?.host ?? null) : null;
}
