import type { Language, PipelineStatus, RecordingEntry, RecordingStatus, ScreenshotTaken, SearchHit } from "@generated/types";
import { SvelteSet } from "svelte/reactivity";
import { Latest, type Lifetime } from "../../api/latest";
import { trashName } from "../../api/platform";
import { toast } from "../../controls/Segmented/toast.svelte";
import { recordingKey } from "../../viewmodel/format";
import type { DocView } from "../../viewmodel/labels";
import type { MainCommands } from "../deps";
import type { Library } from "../library.svelte";
import { undoToastMs, type Notices } from "../notices.svelte";
import type { Kind, Prefs } from "../prefs.svelte";
import { deleteRecordingDialog, recordingInProgressDialog, retranscribeDialog, rewriteDialog } from "./recordingDialogs";

export interface RecordingRef {
  project: string;
  folder: string;
}

export type RecordingsCommands = Pick<
  MainCommands,
  | "listRecordings"
  | "setRecordingArchived"
  | "revealRecording"
  | "trashRecording"
  | "retranscribeRecording"
  | "rewriteRecording"
  | "retryPipeline"
>;

// What the recordings ask of the viewer and the search, wired by the main store.
export interface RecordingsHooks {
  // Shows the selected recording afresh in the given view.
  open(view: DocView): Promise<void>;
  // Reloads the document of what is selected now.
  reloadDocument(): Promise<void>;
  // Back to the output view, reloading the document if another view was shown.
  showOutput(): void;
  shotTaken(folder: string): void;
  // The selected recording is still being recorded or processed.
  selectedBusy(): boolean;
  searchChanged(): void;
}

export interface RecordingsDeps {
  notices: Pick<Notices, "fail" | "ask" | "attempt">;
  prefs: Pick<Prefs, "settings" | "languages">;
  library: Pick<Library, "activeProject" | "archivedProjects" | "archivedOpen" | "setActiveProject">;
  status: () => Pick<RecordingStatus, "recording" | "project" | "dir">;
  lifetime: Lifetime;
  hooks: RecordingsHooks;
}

// A stage event replaces the entry's failure as a whole: a retry's event names no service, so the old one goes.
function withPipelineStatus(entry: RecordingEntry, status: PipelineStatus): RecordingEntry {
  const next: RecordingEntry = {
    ...entry,
    stage: status.stage,
    errorCode: status.errorCode,
    errorMessage: status.errorMessage,
    output: status.output,
  };
  if (status.errorProvider === undefined) delete next.errorProvider;
  else next.errorProvider = status.errorProvider;
  return next;
}

// The active project's recordings, which one is selected, their processing, and the changes made to them.
export class Recordings {
  recordingsLoading = $state(false);
  recordings = $state.raw<RecordingEntry[]>([]);
  selected = $state<string | null>(null);
  showArchived = $state(false);
  pipeline = $state.raw<PipelineStatus | null>(null);
  readonly retrying = new SvelteSet<string>();

  readonly selectedEntry = $derived(this.recordings.find((entry) => entry.folder === this.selected));
  readonly liveRecordings = $derived(this.recordings.filter((entry) => !entry.archived));
  readonly archivedRecordings = $derived(this.recordings.filter((entry) => entry.archived));

  private readonly loads: Latest;
  private recordingsLoad: Promise<void> = Promise.resolve();
  private pendingSelect: RecordingRef | null = null;

  constructor(
    private readonly api: RecordingsCommands,
    private readonly deps: RecordingsDeps,
  ) {
    this.loads = new Latest(deps.lifetime);
  }

  private get activeProject(): string | null {
    return this.deps.library.activeProject;
  }

  // Another project starts with nothing selected; the archived group folds away.
  clear(projectChanged: boolean): void {
    if (projectChanged) this.showArchived = false;
    this.selected = null;
    this.recordings = [];
  }

  // Selects this recording once a load lists it.
  expect(ref: RecordingRef): void {
    this.pendingSelect = ref;
  }

  loadedRecordings(project: string): readonly RecordingEntry[] | null {
    return this.activeProject === project && !this.recordingsLoading ? this.recordings : null;
  }

  loadRecordings(): Promise<void> {
    if (this.activeProject === null) return Promise.resolve();
    this.recordingsLoad = this.loadRecordingsOf(this.activeProject);
    return this.recordingsLoad;
  }

  private async loadRecordingsOf(project: string): Promise<void> {
    const t = this.loads.begin();
    const counted = () => !t.stale && this.activeProject === project;
    try {
      const list = await this.api.listRecordings(project);
      if (counted()) {
        this.recordings = list;
        this.selectPendingRecording();
        this.replaceVanishedSelection();
      }
    } catch (failure) {
      if (counted()) this.recordings = [];
      this.deps.notices.fail(failure);
    } finally {
      if (counted()) this.recordingsLoading = false;
    }
  }

  // A selected recording that left the list (discarded, or removed outside the program) gives way to the
  // newest one, as nothing would be shown for it.
  private replaceVanishedSelection(): void {
    const selected = this.selected;
    if (selected === null || this.recordings.some((entry) => entry.folder === selected)) return;
    this.selectOrClear(this.recordings[0]);
  }

  private selectOrClear(next: RecordingEntry | undefined): void {
    if (next !== undefined) void this.selectRecording(next.folder);
    else {
      this.selected = null;
      void this.deps.hooks.reloadDocument();
    }
  }

  private selectPendingRecording(): void {
    const wanted = this.pendingSelect;
    if (wanted === null || wanted.project !== this.activeProject || this.deps.lifetime.ended) return;
    if (!this.recordings.some((entry) => entry.folder === wanted.folder)) return;
    this.pendingSelect = null;
    if (this.selected !== wanted.folder) void this.selectRecording(wanted.folder);
  }

  // The same project again keeps its selection; another one starts empty and shows its newest recording.
  async selectProject(name: string): Promise<void> {
    if (name !== this.activeProject) this.deps.library.setActiveProject(name);
    this.recordingsLoading = true;
    this.deps.hooks.showOutput();
    await this.loadRecordings();
    // A later load of the same project (a refresh on focus) may have overtaken this one: its answer is the
    // one that fills the list, so wait for it before choosing the first entry.
    let awaited = this.recordingsLoad;
    while (this.recordingsLoading && this.activeProject === name && !this.deps.lifetime.ended) {
      await awaited;
      if (awaited === this.recordingsLoad) break;
      awaited = this.recordingsLoad;
    }
    if (this.deps.lifetime.ended) return;
    const first = this.recordings[0];
    if (this.activeProject === name && this.selected === null && first !== undefined) {
      await this.selectRecording(first.folder);
    }
  }

  async selectRecording(folder: string): Promise<void> {
    this.selected = folder;
    await this.deps.hooks.open("output");
  }

  // A search hit opens its project, shows its group and opens its document in the view it matched in.
  async openHit(hit: SearchHit): Promise<void> {
    const library = this.deps.library;
    if (hit.project !== this.activeProject) {
      library.setActiveProject(hit.project);
      this.recordingsLoading = true;
      await this.loadRecordings();
      if (this.activeProject !== hit.project || this.deps.lifetime.ended) return;
    }
    if (hit.archived && this.recordings.find((entry) => entry.folder === hit.folder)?.archived) {
      this.showArchived = true;
    }
    if (library.archivedProjects.includes(hit.project)) library.archivedOpen = true;
    this.selected = hit.folder;
    await this.deps.hooks.open(hit.field === "transcript" ? "transcript" : "output");
  }

  async onPipelineStatus(payload: PipelineStatus): Promise<void> {
    this.pipeline = payload;
    this.retrying.delete(recordingKey(payload.project, payload.folder));
    if (payload.project === this.activeProject) {
      this.recordings = this.recordings.map((entry) =>
        entry.folder === payload.folder ? withPipelineStatus(entry, payload) : entry,
      );
    }
    if (payload.stage !== "done" && payload.stage !== "failed") return;
    const isShown = () => payload.project === this.activeProject && payload.folder === this.selected;
    const wasShown = isShown();
    await this.loadRecordings();
    if (!this.deps.lifetime.ended && wasShown && isShown()) await this.deps.hooks.reloadDocument();
  }

  onScreenshotTaken(payload: ScreenshotTaken): void {
    if (payload.project !== this.activeProject) return;
    this.recordings = this.recordings.map((entry) =>
      entry.folder === payload.folder ? { ...entry, screenshots: entry.screenshots + 1 } : entry,
    );
    this.deps.hooks.shotTaken(payload.folder);
  }

  async setRecordingArchived(folder: string, archived: boolean, undoable = true): Promise<void> {
    const project = this.activeProject;
    const entry = this.recordings.find((item) => item.folder === folder);
    if (project === null || entry === undefined || entry.archived === archived) return;
    const wasSelected = this.selected === folder;
    const position = this.liveRecordings.findIndex((item) => item.folder === folder);
    let list: RecordingEntry[];
    try {
      list = await this.api.setRecordingArchived(project, folder, archived);
    } catch (failure) {
      this.deps.notices.fail(failure);
      return;
    }
    if (this.activeProject !== project) return;
    this.recordings = list;
    if (archived && wasSelected && !this.showArchived) {
      const live = this.liveRecordings;
      this.selectOrClear(live[Math.min(Math.max(position, 0), live.length - 1)]);
    }
    this.deps.hooks.searchChanged();
    toast.show(
      archived ? "Archived the recording" : "Unarchived the recording",
      undoToastMs,
      undoable
        ? {
            label: "Undo",
            run: () =>
              void this.setRecordingArchived(folder, !archived, false).then(() => {
                if (wasSelected && this.activeProject === project) void this.selectRecording(folder);
              }),
          }
        : null,
    );
  }

  async toggleSelectedArchived(): Promise<void> {
    const entry = this.selectedEntry;
    if (entry === undefined) return;
    if (entry.archived) await this.setRecordingArchived(entry.folder, false);
    else if (!this.deps.hooks.selectedBusy()) await this.setRecordingArchived(entry.folder, true);
  }

  async revealRecording(): Promise<void> {
    const project = this.activeProject;
    const folder = this.selected;
    if (project === null || folder === null) return;
    await this.deps.notices.attempt(() => this.api.revealRecording(project, folder));
  }

  async askDeleteRecording(folder: string): Promise<void> {
    const project = this.activeProject;
    const entry = this.recordings.find((item) => item.folder === folder);
    if (project === null || entry === undefined) return;
    const status = this.deps.status();
    if (status.recording && status.project === project && status.dir === folder) {
      this.deps.notices.ask(recordingInProgressDialog(entry));
      return;
    }
    this.deps.notices.ask(
      deleteRecordingDialog(entry, async () => {
        const list = await this.api.trashRecording(project, folder);
        if (this.activeProject !== project) return;
        const position = this.recordings.findIndex((item) => item.folder === folder);
        this.recordings = list;
        if (this.selected === folder) this.selectOrClear(list[Math.min(position, list.length - 1)]);
        toast.show(`Moved the recording to the ${trashName()}`);
      }),
    );
  }

  async askRetranscribe(folder: string): Promise<void> {
    const project = this.activeProject;
    const entry = this.recordings.find((item) => item.folder === folder);
    if (project === null || entry === undefined) return;
    let languages: Language[];
    try {
      languages = await this.deps.prefs.languages();
    } catch (failure) {
      this.deps.notices.fail(failure);
      return;
    }
    const saved = this.deps.prefs.settings?.language ?? null;
    this.deps.notices.ask(
      retranscribeDialog(entry, languages, saved, async (language) => {
        await this.api.retranscribeRecording(project, folder, language);
      }),
    );
  }

  askRewrite(folder: string, kind: Kind): void {
    const project = this.activeProject;
    const entry = this.recordings.find((item) => item.folder === folder);
    if (project === null || entry === undefined || entry.kind === kind) return;
    this.deps.notices.ask(
      rewriteDialog(entry, kind, async () => {
        await this.api.rewriteRecording(project, folder, kind);
        if (this.activeProject !== project) return;
        this.recordings = this.recordings.map((item) =>
          item.folder === folder ? { ...item, kind, stage: "transcribing" } : item,
        );
      }),
    );
  }

  async retry(project: string, folder: string): Promise<void> {
    const key = recordingKey(project, folder);
    this.retrying.add(key);
    try {
      await this.api.retryPipeline(project, folder);
    } catch (failure) {
      this.retrying.delete(key);
      this.deps.notices.fail(failure);
    }
  }
}
