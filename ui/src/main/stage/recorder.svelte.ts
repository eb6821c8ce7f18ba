import type { RecordingLevel, RecordingStatus } from "@generated/types";
import { toast } from "../../controls/Segmented/toast.svelte";
import { idleStatus, pushLevel } from "../../viewmodel/meter";
import type { MainCommands } from "../deps";
import type { Library } from "../library.svelte";
import type { Notices } from "../notices.svelte";
import type { Kind, Prefs } from "../prefs.svelte";
import type { Recordings } from "../recordings/recordings.svelte";

export type Pending = null | "start" | "stop";
export type RecorderCommands = Pick<
  MainCommands,
  "recordingStatus" | "startRecording" | "stopRecording" | "discardRecording" | "takeScreenshot"
>;

export interface RecorderDeps {
  notices: Pick<Notices, "fail" | "ask" | "clearErrorUnlessSystemAudio" | "clearSystemAudioError">;
  prefs: Pick<Prefs, "kind" | "choose" | "confirmChoice">;
  library: Pick<Library, "activeProject" | "projectArchived" | "refreshLists" | "unarchive">;
  recordings: Pick<Recordings, "selected" | "recordings" | "expect">;
}

const discardArmMs = 4000;
const clockMs = 1000;

// The recording: its status as the core last reported it, the level meter, and starting, stopping,
// discarding and screenshots.
export class Recorder {
  status = $state.raw<RecordingStatus>(idleStatus);
  receivedAt = $state(Date.now());
  now = $state(Date.now());
  pending = $state<Pending>(null);
  levels = $state.raw<number[]>([]);
  discardArmed = $state(false);
  capturing = $state(false);

  readonly staged = $derived.by(
    () => this.status.recording && this.status.project !== null && this.status.project === this.deps.library.activeProject,
  );
  readonly elsewhere = $derived.by(() => this.status.recording && this.status.project !== this.deps.library.activeProject);
  readonly liveShots = $derived.by(() =>
    this.staged
      ? (this.deps.recordings.recordings.find((entry) => entry.folder === this.status.dir)?.screenshots ?? 0)
      : 0,
  );

  private clockTimer: ReturnType<typeof setInterval> | null = null;
  private discardTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly api: RecorderCommands,
    private readonly deps: RecorderDeps,
  ) {}

  startClock(): void {
    document.addEventListener("visibilitychange", this.onVisibility);
    if (document.visibilityState !== "hidden") this.tickClock();
  }

  dispose(): void {
    document.removeEventListener("visibilitychange", this.onVisibility);
    this.stopClock();
    this.disarmDiscard();
  }

  // A hidden window's clock stands: nothing shows its time. Shown again, it reads the time at once.
  private readonly onVisibility = () => {
    this.stopClock();
    if (document.visibilityState !== "hidden") {
      this.now = Date.now();
      this.tickClock();
    }
  };

  private tickClock(): void {
    this.clockTimer = setInterval(() => {
      this.now = Date.now();
    }, clockMs);
  }

  private stopClock(): void {
    if (this.clockTimer !== null) clearInterval(this.clockTimer);
    this.clockTimer = null;
  }

  async load(): Promise<void> {
    try {
      this.applyStatus(await this.api.recordingStatus());
    } catch (failure) {
      this.deps.notices.fail(failure);
    }
  }

  // A recording that starts in the shown project, or stops there while another is selected, is selected
  // once the list holds it.
  applyStatus(next: RecordingStatus): void {
    const old = this.status;
    const active = this.deps.library.activeProject;
    const started =
      next.recording && next.project !== null && next.dir !== null && (!old.recording || old.dir !== next.dir);
    const stopped = old.recording && old.project !== null && old.dir !== null && !next.recording;
    if (started && next.project === active) {
      this.deps.recordings.expect({ project: next.project!, folder: next.dir! });
    } else if (stopped && old.project === active && old.dir !== this.deps.recordings.selected) {
      this.deps.recordings.expect({ project: old.project!, folder: old.dir! });
    }
    this.status = next;
    this.receivedAt = Date.now();
  }

  onRecordingStatus(payload: RecordingStatus): void {
    this.applyStatus(payload);
    if (!payload.recording) {
      this.levels = [];
      this.deps.notices.clearSystemAudioError();
    }
    void this.deps.library.refreshLists();
  }

  onRecordingLevel(payload: RecordingLevel): void {
    if (this.status.recording) this.levels = pushLevel(this.levels, payload);
  }

  isRecordingIn(project: string): boolean {
    return this.status.recording && this.status.project === project;
  }

  pickKind(kind: Kind): void {
    if (this.status.recording || this.pending !== null || kind === this.deps.prefs.kind) return;
    this.deps.prefs.choose(kind, this.deps.library.activeProject);
  }

  async toggleRecording(): Promise<void> {
    if (this.pending !== null) return;
    const recording = this.status.recording;
    const library = this.deps.library;
    if (!recording && library.activeProject === null) return;
    if (!recording && library.projectArchived) {
      this.askUnarchiveAndRecord(library.activeProject!);
      return;
    }
    this.pending = recording ? "stop" : "start";
    try {
      if (recording) {
        await this.api.stopRecording();
      } else {
        if (!(await this.deps.prefs.confirmChoice(() => library.activeProject))) {
          await this.settleRecording();
          return;
        }
        await this.api.startRecording();
      }
      this.deps.notices.clearErrorUnlessSystemAudio();
    } catch (failure) {
      this.deps.notices.fail(failure);
    }
    await this.settleRecording();
  }

  private askUnarchiveAndRecord(name: string): void {
    this.deps.notices.ask({
      title: "Unarchive project?",
      body: ["Recording here moves the project back to your projects."],
      subject: { name },
      ok: "Unarchive and Record",
      onOk: async () => {
        await this.deps.library.unarchive(name);
        if (this.deps.library.activeProject === name) void this.toggleRecording();
      },
    });
  }

  private async settleRecording(): Promise<void> {
    this.pending = null;
    this.disarmDiscard();
    try {
      this.applyStatus(await this.api.recordingStatus());
    } catch {
      // The last status received stays; the core's next event brings the new one.
    }
    if (!this.status.recording) this.levels = [];
    await this.deps.library.refreshLists();
  }

  async discard(): Promise<void> {
    if (this.pending !== null || !this.status.recording) return;
    if (!this.discardArmed) {
      this.discardArmed = true;
      this.discardTimer = setTimeout(() => this.disarmDiscard(), discardArmMs);
      return;
    }
    this.disarmDiscard();
    this.pending = "stop";
    try {
      await this.api.discardRecording();
      this.deps.notices.clearErrorUnlessSystemAudio();
      toast.show("Recording discarded");
    } catch (failure) {
      this.deps.notices.fail(failure);
    }
    await this.settleRecording();
  }

  private disarmDiscard(): void {
    this.discardArmed = false;
    if (this.discardTimer !== null) clearTimeout(this.discardTimer);
    this.discardTimer = null;
  }

  async takeScreenshot(): Promise<void> {
    if (!this.status.recording || this.capturing) return;
    this.capturing = true;
    try {
      await this.api.takeScreenshot();
    } catch (failure) {
      this.deps.notices.fail(failure);
    } finally {
      this.capturing = false;
    }
  }
}
