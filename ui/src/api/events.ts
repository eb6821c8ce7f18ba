import type {
  PipelineStatus,
  RecordingLevel,
  RecordingStatus,
  ScreenshotTaken,
  SnipSession,
  UpdateStatus,
  WhisperDownloadEvent,
} from "@generated/types";
import { transport, type ShellEvent } from "./bridge";
import { toAppError, type AppError } from "./errors";
import { invoke } from "./invoke";

export type Stop = () => Promise<void>;
// Settles with the stop function once the shell has registered the listener.
export type Subscription = Promise<Stop>;

type Callback = (payload: unknown) => void;
const callbacks = new Map<number, { event: string; callback: Callback }>();
let nextHandler = 1;
let sinkInstalled = false;

function deliver(event: ShellEvent): void {
  for (const entry of [...callbacks.values()]) {
    if (entry.event === event.event) entry.callback(event.payload);
  }
}

// Events sent to this window or to all windows, each payload handed to the callback as it came.
function listenPayload(event: string, callback: Callback): Subscription {
  if (!sinkInstalled) {
    transport().onEvent(deliver);
    sinkInstalled = true;
  }
  const handler = nextHandler++;
  callbacks.set(handler, { event, callback });
  return invoke("event.listen", { event, handler }).then(
    () => async () => {
      if (!callbacks.delete(handler)) return;
      await invoke("event.unlisten", { event, handler });
    },
    (failure: unknown) => {
      callbacks.delete(handler);
      throw failure;
    },
  );
}

export const SETTINGS_TABS = ["general", "models", "import", "shortcuts", "network", "about"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

// "keys" is the older name of the models tab.
export function normalizeSettingsTab(tab: unknown): SettingsTab | null {
  if (tab === "keys") return "models";
  return (SETTINGS_TABS as readonly unknown[]).includes(tab) ? (tab as SettingsTab) : null;
}

function typed<T>(event: string) {
  return (callback: (payload: T) => void): Subscription =>
    listenPayload(event, (payload) => callback(payload as T));
}

function bare(event: string) {
  return (callback: () => void): Subscription => listenPayload(event, () => callback());
}

export const listenRecordingStatus = typed<RecordingStatus>("recording-status");
export const listenPipelineStatus = typed<PipelineStatus>("pipeline-status");
export const listenRecordingLevel = typed<RecordingLevel>("recording-level");
export const listenWhisperDownload = typed<WhisperDownloadEvent>("whisper-download");
export const listenWriterDownload = typed<WhisperDownloadEvent>("writer-download");
export const listenMenuAction = typed<string>("menu-action");
export const listenSettingsOpen = typed<boolean>("settings-open");
export const listenScreenshotTaken = typed<ScreenshotTaken>("screenshot-taken");
export const listenSnipOpen = typed<SnipSession>("snip-open");
export const listenUpdateStatus = typed<UpdateStatus>("update-status");
export const listenQuickPopupOpen = bare("quick-popup-open");
export const listenImportOffer = bare("import-offer");

// Files dragged over the window, as the shell reports them (physical pixels; "leave" has no paths).
export interface DragDropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}
export const listenDragDrop = typed<DragDropEvent>("drag-drop");

export function listenAppError(callback: (error: AppError) => void): Subscription {
  return listenPayload("app-error", (payload) => callback(toAppError(payload)));
}

export function listenSettingsTab(callback: (tab: SettingsTab) => void): Subscription {
  return listenPayload("settings-tab", (payload) => {
    const tab = normalizeSettingsTab(payload);
    if (tab !== null) callback(tab);
  });
}
