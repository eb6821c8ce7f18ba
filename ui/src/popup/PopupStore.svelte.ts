import type { RecordingType } from "@generated/types";
import { toAppError } from "../api/errors";
import type { PageCommands, PageEvents } from "../api/layer";
import { Subscriptions } from "../api/subscriptions";
import {
  QUICK_EMPTY,
  quickInitial,
  quickReduce,
  quickRows,
  quickSubmissionFor,
  type QuickAction,
  type QuickPopupState,
  type QuickRow,
  type QuickSubmission,
} from "./quick";

export type PopupCommands = Pick<PageCommands, "getSettings" | "listProjects" | "quickStart" | "quickCancel">;
export type PopupEvents = Pick<PageEvents, "listenQuickPopupOpen">;
export type QuickSubmit = (submission: QuickSubmission) => Promise<unknown>;

// The quick-start popup: every opening loads the last project and kind with a fresh project list; Enter
// starts the highlighted row. Only the latest load counts, and no start begins while one is in flight.
export class PopupStore {
  state: QuickPopupState = $state.raw(QUICK_EMPTY);
  busy = $state(false);
  error = $state("");
  // Grows whenever the input should take the focus (after a load, after a failed start).
  focusRequests = $state(0);
  // Whether that focus selects the whole name: after a load, so that typing replaces the last project;
  // not after a failed start, so that the name can be mended.
  selectOnFocus = $state(true);
  // Whether the rows and the name are shown: not between a hiding and the next load's answer, as they
  // are the last opening's.
  showRows = $state(true);
  readonly rows: QuickRow[] = $derived(quickRows(this.state.projects, this.state.query));

  private loads = 0;
  private loading = false;
  private readonly subscriptions = new Subscriptions();
  private readonly submit: QuickSubmit;

  constructor(
    private readonly commands: PopupCommands,
    private readonly events: PopupEvents,
    submit?: QuickSubmit,
  ) {
    // Creating the project is the core's part of the start, so both actions start alike.
    this.submit = submit ?? ((submission) => this.commands.quickStart(submission.project, submission.kind));
  }

  async init(): Promise<void> {
    this.subscriptions.on(this.events.listenQuickPopupOpen, () => {
      this.forget();
      void this.load();
    });
    await this.subscriptions.ready().catch(() => undefined);
    await this.load();
  }

  dispose(): void {
    this.subscriptions.dispose();
  }

  async load(): Promise<void> {
    const load = ++this.loads;
    this.loading = true;
    try {
      const [settings, projects] = await Promise.all([this.commands.getSettings(), this.commands.listProjects()]);
      if (load !== this.loads) return;
      this.state = quickInitial(settings, projects);
      this.showRows = true;
      this.busy = false;
      this.error = "";
      this.selectOnFocus = true;
      this.focusRequests += 1;
    } catch (failure) {
      if (load === this.loads) {
        this.error = toAppError(failure).message;
        this.showRows = true;
      }
    } finally {
      if (load === this.loads) this.loading = false;
    }
  }

  type(value: string): void {
    this.apply({ type: "query", value });
    this.error = "";
  }

  move(delta: 1 | -1): void {
    this.apply({ type: "move", delta });
  }

  choose(kind: RecordingType): void {
    if (!this.busy) this.apply({ type: "kind", kind });
  }

  pick(index: number): void {
    this.state = { ...this.state, highlight: index };
    void this.start();
  }

  async start(): Promise<void> {
    const submission = quickSubmissionFor(this.state);
    if (submission === null || this.busy || this.loading) return;
    this.busy = true;
    this.error = "";
    try {
      await this.submit(submission);
    } catch (failure) {
      this.error = toAppError(failure).message;
    }
    this.busy = false;
    if (this.error) {
      this.selectOnFocus = false;
      this.focusRequests += 1;
    }
  }

  // The window was hidden: what it showed is of the last opening, drawn again the moment it shows.
  forget(): void {
    this.showRows = false;
  }

  cancel(): void {
    void this.commands.quickCancel().catch(() => undefined);
  }

  private apply(action: QuickAction): void {
    this.state = quickReduce(this.state, action);
  }
}
