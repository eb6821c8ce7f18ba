import type { RecordingStatus, ScreenshotTaken } from "@generated/types";
import type { PageCommands, PageEvents } from "../api/layer";
import { Subscriptions } from "../api/subscriptions";
import { idleStatus } from "../viewmodel/meter";
import { pillDisplay, type PillDisplay } from "./display";
import { DotPulse, prefersReducedMotion } from "../controls/Pulse/pulse.svelte";

export type PillCommands = Pick<PageCommands, "recordingStatus" | "quickStop" | "takeScreenshot">;
export type PillEvents = Pick<PageEvents, "listenRecordingStatus" | "listenScreenshotTaken">;

export const PILL_TICK_MS = 250;

// The recording pill: the running time from the last status and the clock, Stop (which freezes the time
// until the core answers) and the screenshots taken into the current recording folder.
export class PillStore {
  status: RecordingStatus = $state.raw(idleStatus);
  receivedAt = $state(0);
  lastTick = $state(0);
  stopRequested = $state(false);
  shotBusy = $state(false);
  shots = $state(0);
  readonly display: PillDisplay = $derived(pillDisplay(this.status, this.receivedAt, this.lastTick));
  // While a stop is asked for, the time stands where it was when Stop was pressed.
  private frozenText: string | null = $state(null);
  readonly timerText: string = $derived(this.frozenText ?? this.display.label);

  private lastDir: string | null = null;
  private eventArrived = false;
  private ticker: ReturnType<typeof setInterval> | undefined;
  private readonly subscriptions = new Subscriptions();
  readonly pulse: DotPulse;

  constructor(
    private readonly commands: PillCommands,
    private readonly events: PillEvents,
    private readonly now: () => number = Date.now,
    reducedMotion: () => boolean = prefersReducedMotion,
  ) {
    this.pulse = new DotPulse(now, reducedMotion);
  }

  async init(): Promise<void> {
    this.receivedAt = this.lastTick = this.now();
    document.addEventListener("visibilitychange", this.onVisibility);
    if (document.visibilityState !== "hidden") this.tick();
    this.subscriptions.on(this.events.listenRecordingStatus, (status) => {
      this.eventArrived = true;
      this.apply(status);
    });
    this.subscriptions.on(this.events.listenScreenshotTaken, (shot: ScreenshotTaken) => {
      if (shot.folder === this.status.dir) this.shots += 1;
    });
    await this.subscriptions.ready().catch(() => undefined);
    try {
      const status = await this.commands.recordingStatus();
      if (!this.eventArrived) this.apply(status);
    } catch {
      // The first event brings the status.
    }
  }

  // The pill is hidden whenever no recording runs, and while a screenshot is taken: a hidden pill's clock
  // stands, and shown again it reads the time at once.
  private readonly onVisibility = () => {
    clearInterval(this.ticker);
    this.ticker = undefined;
    if (document.visibilityState !== "hidden") {
      this.lastTick = this.now();
      this.tick();
    }
  };

  private tick(): void {
    this.ticker = setInterval(() => (this.lastTick = this.now()), PILL_TICK_MS);
  }

  dispose(): void {
    document.removeEventListener("visibilitychange", this.onVisibility);
    clearInterval(this.ticker);
    this.pulse.stop();
    this.subscriptions.dispose();
  }

  apply(status: RecordingStatus): void {
    if (status.dir !== this.lastDir) {
      this.lastDir = status.dir;
      this.shots = 0;
    }
    this.status = status;
    this.pulse.run(status.recording);
    this.receivedAt = this.lastTick = this.now();
    if (!status.recording) {
      this.stopRequested = false;
      this.frozenText = null;
    }
  }

  async stop(): Promise<void> {
    if (this.stopRequested || !this.status.recording) return;
    this.stopRequested = true;
    this.frozenText = this.display.label;
    try {
      await this.commands.quickStop();
    } catch {
      this.stopRequested = false;
      this.frozenText = null;
    }
  }

  async screenshot(): Promise<void> {
    if (this.shotBusy || !this.status.recording) return;
    this.shotBusy = true;
    // The count follows the "screenshot-taken" events, which the screenshot shortcut's shots send too.
    await this.commands.takeScreenshot().catch(() => undefined);
    this.shotBusy = false;
  }
}
