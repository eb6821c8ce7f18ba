import type { ApiKeyStatus, Settings, UpdateStatus, WhisperStatus } from "@generated/types";
import type { SettingsCommands, SettingsEvents } from "../../src/settings/SettingsStore.svelte";
import { SettingsStore } from "../../src/settings/SettingsStore.svelte";

import { FakeCommandLayer } from "../fake_layer";

export { deferred, type Deferred } from "../fake_layer";

// Lets every answer and step that is ready run.
export async function settle(): Promise<void> {
  for (let turn = 0; turn < 20; turn += 1) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

export function settingsRecord(fields: Partial<Settings> = {}): Settings {
  return {
    root: "/home/ann/Quorvale",
    lastProject: "Inbox",
    lastType: "meeting",
    shortcut: "CommandOrControl+Shift+Space",
    screenshotShortcut: "Control+Shift+S",
    hotCorner: { enabled: false, corner: "top-left", modifier: "alt" },
    transcription: "openai",
    transformProvider: "claude",
    ollamaBaseUrl: "http://localhost:11434",
    ollamaModel: "llama3.2",
    screenshotPlacement: "inline",
    screenshotLinks: "name",
    language: "auto",
    share: { format: "zip" },
    exportDir: null,
    autoUpdate: true,
    onboarded: true,
    watchDir: null,
    watchOn: false,
    watchKind: "meeting",
    offerDownloads: false,
    proxyMode: "system",
    proxyUrl: "",
    proxyUsername: "",
    proxyBypass: "",
    version: 1,
    ...fields,
  } as Settings;
}

export const model = (fields: Partial<WhisperStatus> = {}): WhisperStatus => ({
  available: true,
  state: "missing",
  size: 875_000_000,
  received: 0,
  ...fields,
});

export const keyStatus = (fields: Partial<ApiKeyStatus> = {}): ApiKeyStatus =>
  ({ openai: false, anthropic: false, openai_writing: false, damagedFileKept: null, ...fields }) as ApiKeyStatus;

export const updateRecord = (fields: Partial<UpdateStatus> = {}): UpdateStatus => ({
  current: "1.0.0",
  state: "idle",
  version: null,
  received: 0,
  total: null,
  error: null,
  ...fields,
});

// The settings window's store under test, with the answers of a fresh program by default.
export class FakeSettingsCore extends FakeCommandLayer<SettingsCommands> {
  constructor() {
    super();
    this.answer({
      getSettings: () => settingsRecord(),
      recordingStatus: () => ({ recording: false, project: null, kind: null, dir: null, elapsedMs: 0, capture: null }),
      apiKeyStatus: () => keyStatus(),
      shortcutStatus: () => ({ accelerator: "CommandOrControl+Shift+Space", registered: true, error: null }),
      screenshotShortcutStatus: () => ({ accelerator: "Control+Shift+S", registered: false, error: null }),
      hotCornerStatus: () => ({
        supported: true,
        reason: null,
        config: { enabled: false, corner: "top-left", modifier: "alt" },
      }),
      autostartStatus: () => false,
      appInfo: () => ({ name: "Quorvale", version: "1.0.0" }),
      languages: () => [{ code: "de", name: "German" }],
      updateStatus: () => updateRecord(),
      whisperStatus: () => model(),
      writerStatus: () => model({ size: 1_280_000_000 }),
      suggestedWatchFolder: () => null,
      proxyStatus: () => ({
        mode: "system",
        systemOrigin: null,
        systemServer: null,
        systemBypass: [],
        systemUnsupported: null,
        passwordSet: false,
      }),
      setPipelineSettings: (input: Record<string, unknown>) => settingsRecord(input as Partial<Settings>),
    });
  }

  readonly events: SettingsEvents = {
    listenSettingsTab: (callback) => this.listen("settings-tab", callback as never),
    listenWhisperDownload: (callback) => this.listen("whisper-download", callback as never),
    listenWriterDownload: (callback) => this.listen("writer-download", callback as never),
    listenRecordingStatus: (callback) => this.listen("recording-status", callback as never),
    listenUpdateStatus: (callback) => this.listen("update-status", callback as never),
  };

  store(address = "http://page.invalid/settings.html"): SettingsStore {
    return new SettingsStore(this.commands, this.events, () => address);
  }
}
