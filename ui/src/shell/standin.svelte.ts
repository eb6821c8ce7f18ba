import type { PageCommands, PageEvents } from "../api/layer";
import { toAppError } from "../api/errors";
import { Subscriptions } from "../api/subscriptions";
import { toast } from "../controls/Segmented/toast.svelte";
import type { SelectItem } from "../controls/Segmented/segmented";

export type StandInCommands = Pick<PageCommands, "windowLabel" | "recordingStatus">;
export type StandInEvents = Pick<PageEvents, "listenRecordingStatus">;

// Stands in for a window's own store until its page is built: the window, the recording status read
// through the command layer and the last status event.
export class StandInStore {
  label = $state("");
  status = $state("waiting");
  lastEvent = $state("none");
  protected readonly subscriptions = new Subscriptions();

  constructor(
    protected readonly commands: StandInCommands,
    protected readonly events: StandInEvents,
  ) {}

  async init(): Promise<void> {
    this.subscriptions.on(this.events.listenRecordingStatus, (payload) => {
      this.lastEvent = JSON.stringify(payload);
    });
    this.label = await this.commands.windowLabel();
    await this.subscriptions.ready();
    try {
      this.status = JSON.stringify(await this.commands.recordingStatus());
    } catch (failure) {
      const shown = toAppError(failure);
      this.status = `${shown.code}: ${shown.message}`;
    }
  }

  dispose(): void {
    this.subscriptions.dispose();
  }
}

export type ControlsCommands = StandInCommands & Pick<PageCommands, "languages" | "shortcutStatus" | "setShortcut">;

// The windows with a store of their own also show the shared controls.
export class ControlsStore extends StandInStore {
  languageItems: SelectItem[] = $state([]);
  language = $state("auto");
  kind = $state("meeting");
  shortcut = $state("CommandOrControl+Shift+Space");
  error = $state("");

  constructor(
    protected override readonly commands: ControlsCommands,
    events: StandInEvents,
  ) {
    super(commands, events);
  }

  override async init(): Promise<void> {
    await super.init();
    this.languageItems = [
      { value: "auto", label: "Detect automatically" },
      ...(await this.commands.languages()).map((entry) => ({ value: entry.code, label: entry.name })),
    ];
    await this.commands.shortcutStatus().then(
      (answer) => (this.shortcut = answer.accelerator),
      (failure: unknown) => this.failed(failure),
    );
  }

  async recordShortcut(accelerator: string): Promise<void> {
    try {
      this.shortcut = (await this.commands.setShortcut(accelerator)).accelerator;
      toast.show("Shortcut saved");
    } catch (failure) {
      this.failed(failure);
    }
  }

  private failed(failure: unknown): void {
    const shown = toAppError(failure);
    this.error = shown.message;
    toast.show(shown.message);
  }
}
