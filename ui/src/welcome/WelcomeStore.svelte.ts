import type { PermissionKind, PermissionsStatus, ShortcutStatus } from "@generated/types";
import { toAppError } from "../api/errors";
import { acceleratorsInText } from "../controls/ShortcutRecorder/accelerator";
import type { PageCommands } from "../api/layer";
import type { holdKeyboard } from "../window/window";
import { clampStep, readWelcomeStep, saveWelcomeStep, type StepStorage } from "./steps";

export type WelcomeCommands = Pick<
  PageCommands & { holdKeyboard: typeof holdKeyboard },
  | "shortcutStatus"
  | "screenshotShortcutStatus"
  | "setShortcut"
  | "setScreenshotShortcut"
  | "permissionsStatus"
  | "requestPermission"
  | "finishWelcome"
  | "holdKeyboard"
>;

export type ShortcutKind = "quick" | "screenshot";

// The welcome window: three steps, the step kept in local storage so that a fresh page load resumes
// there, the two shortcuts and the microphone access.
export class WelcomeStore {
  step = $state(0);
  direction = $state(1);
  permissions: PermissionsStatus | null = $state.raw(null);
  requesting: PermissionKind | null = $state(null);
  quickShortcutState: ShortcutStatus | null = $state.raw(null);
  screenshotShortcutState: ShortcutStatus | null = $state.raw(null);
  shortcutError = $state("");

  constructor(
    private readonly commands: WelcomeCommands,
    private readonly storage: StepStorage = () => window.localStorage,
    // How often the access step asks for the permissions again, in milliseconds.
    readonly poll = 1000,
  ) {}

  async init(): Promise<void> {
    this.step = readWelcomeStep(this.storage);
    await Promise.all([
      this.commands.shortcutStatus().then((status) => (this.quickShortcutState = status), () => undefined),
      this.commands.screenshotShortcutStatus().then((status) => (this.screenshotShortcutState = status), () => undefined),
      this.refreshPermissions(),
    ]);
  }

  dispose(): void {}

  goTo(step: number): void {
    this.direction = step > this.step ? 1 : -1;
    this.step = clampStep(step);
    saveWelcomeStep(this.storage, this.step);
  }

  // Enter outside the buttons: the next step, or the end on the last.
  advance(): void {
    if (this.step === 2) void this.finish();
    else this.goTo(this.step + 1);
  }

  async finish(): Promise<void> {
    saveWelcomeStep(this.storage, 0);
    // The core hides the window whether or not this succeeds; the next showing starts from the first step.
    await this.commands.finishWelcome().catch(() => undefined);
    this.step = 0;
  }

  async refreshPermissions(): Promise<void> {
    try {
      this.permissions = await this.commands.permissionsStatus();
    } catch {
      // The last known status stays.
    }
  }

  async request(kind: PermissionKind): Promise<void> {
    this.requesting = kind;
    try {
      this.permissions = await this.commands.requestPermission(kind);
    } catch {
      // The last known status stays.
    }
    this.requesting = null;
  }

  async changeShortcut(which: ShortcutKind, accelerator: string): Promise<void> {
    try {
      if (which === "quick") this.quickShortcutState = await this.commands.setShortcut(accelerator);
      else this.screenshotShortcutState = await this.commands.setScreenshotShortcut(accelerator);
      this.shortcutError = "";
    } catch (failure) {
      this.shortcutError = acceleratorsInText(toAppError(failure).message);
    }
  }

  // While a shortcut recorder listens, the window holds the keyboard, so that a combination another
  // program grabs reaches the recorder and its refusal shows.
  async holdKeyboard(held: boolean): Promise<void> {
    await this.commands.holdKeyboard(held).catch(() => undefined);
  }
}
