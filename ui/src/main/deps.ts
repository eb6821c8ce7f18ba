import type * as commands from "../api/commands";
import { writeClipboardHtml, writeClipboardText } from "../api/clipboard";
import type * as events from "../api/events";
import { pickAudioFiles } from "../api/pickers";

// What the main window's store is given: the command layer, the event subscriptions and the two shell
// services it uses. The page passes the real ones; tests pass fakes.
export type MainCommands = typeof commands;
export type MainEvents = Pick<
  typeof events,
  | "listenRecordingStatus"
  | "listenAppError"
  | "listenPipelineStatus"
  | "listenRecordingLevel"
  | "listenMenuAction"
  | "listenSettingsOpen"
  | "listenScreenshotTaken"
  | "listenImportOffer"
>;

export interface MainShell {
  writeText(text: string): Promise<void>;
  writeHtml(html: string, altText: string): Promise<void>;
  pickAudioFiles(): Promise<string[]>;
}

export const liveMainShell: MainShell = {
  writeText: writeClipboardText,
  writeHtml: writeClipboardHtml,
  pickAudioFiles,
};
