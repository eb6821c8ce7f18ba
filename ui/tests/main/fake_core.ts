import type { RecordingEntry, RecordingStatus, Settings } from "@generated/types";
import type { MainCommands, MainEvents, MainShell } from "../../src/main/deps";
import { MainStore } from "../../src/main/MainStore.svelte";
import { idleStatus } from "../../src/viewmodel/meter";

// The main window's store under test: a fake command layer answering by command name (a handler may hold
// its answer back through `deferred`), fake event subscriptions the test fires, and a recorded clipboard.
import { FakeCommandLayer } from "../fake_layer";

export { deferred, type Deferred } from "../fake_layer";

export class FakeCore extends FakeCommandLayer<MainCommands> {
  clipboard: { text: string; html: string | null }[] = [];

  readonly events: MainEvents = {
    listenRecordingStatus: (callback) => this.listen("recording-status", callback as never),
    listenAppError: (callback) => this.listen("app-error", callback as never),
    listenPipelineStatus: (callback) => this.listen("pipeline-status", callback as never),
    listenRecordingLevel: (callback) => this.listen("recording-level", callback as never),
    listenMenuAction: (callback) => this.listen("menu-action", callback as never),
    listenSettingsOpen: (callback) => this.listen("settings-open", callback as never),
    listenScreenshotTaken: (callback) => this.listen("screenshot-taken", callback as never),
    listenImportOffer: (callback) => this.listen("import-offer", () => callback()),
  };

  readonly shell: MainShell = {
    writeText: async (text) => void this.clipboard.push({ text, html: null }),
    writeHtml: async (html, text) => void this.clipboard.push({ text, html }),
    pickAudioFiles: async () => [],
  };

  store(): MainStore {
    return new MainStore(this.commands, this.events, this.shell);
  }

  commandNames(): string[] {
    return this.calls.map(([name]) => name);
  }
}

export function settingsOf(overrides: Partial<Settings> = {}): Settings {
  return {
    root: "/home/user/Documents/Quorvale",
    lastProject: "Inbox",
    lastType: "meeting",
    language: "auto",
    ...overrides,
  } as Settings;
}

export function entry(folder: string, overrides: Partial<RecordingEntry> = {}): RecordingEntry {
  return {
    folder,
    path: `/home/user/Documents/Quorvale/P/${folder}`,
    audioBytes: 1000,
    stage: "done",
    errorCode: null,
    errorMessage: null,
    output: "summary.md",
    kind: "meeting",
    durationMs: 60000,
    screenshots: 0,
    hasTranscript: true,
    hasOutput: true,
    title: `Title ${folder}`,
    language: "en",
    imported: null,
    archived: false,
    ...overrides,
  };
}

export const idle: RecordingStatus = idleStatus;

export function recordingIn(project: string, dir: string, capture: RecordingStatus["capture"] = "micSystem"): RecordingStatus {
  return { recording: true, project, kind: "meeting", dir, elapsedMs: 0, capture };
}

// A library of projects with their recordings, answered as the core would.
export function library(core: FakeCore, projects: Record<string, RecordingEntry[]>, archived: string[] = []): void {
  core.answer({
    getSettings: () => settingsOf(),
    recordingStatus: () => idle,
    listProjects: () => Object.keys(projects),
    archivedProjects: () => archived,
    listRecordings: (project: string) => projects[project] ?? [],
    readRecordingFile: (project: string, folder: string, doc: string) => ({
      file: doc === "transcript" ? "transcript.md" : "summary.md",
      path: `/lib/${project}/${folder}/${doc}.md`,
      content: `# ${folder} ${doc}`,
    }),
    takeImportOffers: () => [],
    listScreenshots: () => [],
    projectActivity: () => "idle",
  });
}

// Lets every answer that is already due arrive.
export async function settle(rounds = 20): Promise<void> {
  for (let round = 0; round < rounds; round++) await Promise.resolve();
}
