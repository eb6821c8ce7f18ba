import type {
  ImportCandidate,
  PipelineStatus,
  ProjectActivity,
  RecordingEntry,
  RecordingLevel,
  RecordingStatus,
  RecordingType,
  ScreenshotEntry,
  ScreenshotTaken,
  SearchHit,
  SearchResults,
  Settings,
  ShareFormat,
  ShareOptions,
  SharePreview,
} from "@generated/types";
import { SvelteSet } from "svelte/reactivity";
import { toAppError, type AppError } from "../api/errors";
import type { DragDropEvent } from "../api/events";
import { isImportablePath } from "../api/pickers";
import { joinPath, trashName } from "../api/platform";
import { Subscriptions } from "../api/subscriptions";
import { toast } from "../controls/Segmented/toast.svelte";
import { detailModel, docKey, type DocState } from "../viewmodel/detail";
import { plural, recordingKey } from "../viewmodel/format";
import { projectContents, type DocView } from "../viewmodel/labels";
import { pushLevel, withScreenshotRoot } from "../viewmodel/meter";
import { liveMainShell, type MainCommands, type MainEvents, type MainShell } from "./deps";
import type { DialogSpec } from "./dialog";
import { deleteRecordingDialog, recordingInProgressDialog, retranscribeDialog, rewriteDialog } from "./recordings/recordingDialogs";
import { loadZoom, nextZoom, saveZoom } from "./zoom";

export type Kind = RecordingType;
export type Pending = null | "start" | "stop";
export type SearchStatus = "idle" | "searching" | "ready" | "error";
export type BusyVerb = "rename" | "delete" | "archive";

export interface ShotsState {
  key: string;
  status: "loading" | "ready" | "error";
  items: ScreenshotEntry[];
}

export type ShareAction = "email" | "export";

export interface ShareDialogState {
  action: ShareAction;
  project: string;
  folder: string;
  preview: SharePreview;
  defaults: ShareOptions;
}

export interface ImportRow extends ImportCandidate {
  include: boolean;
  title: string;
}

export interface ImportSheetState {
  project: string;
  kind: Kind;
  language: string;
  rows: ImportRow[];
}

interface RecordingRef {
  project: string;
  folder: string;
}

export const idleStatus: RecordingStatus = {
  recording: false,
  project: null,
  kind: null,
  dir: null,
  elapsedMs: 0,
  capture: null,
};

const discardArmMs = 4000;
const copiedMs = 1500;
const clockMs = 1000;
const searchPauseMs = 150;
const searchLimit = 100;
const undoToastMs = 6000;
const emailToastMs = 6000;

function isSystemAudioError(error: AppError | null): boolean {
  return error !== null && error.code.startsWith("system_audio_");
}

// The one state object of the main window: the library as the page sees it, the selection and the viewer,
// the recording, search, dialogs and zoom. Components read its fields and call its operations; it reaches
// the core only through the command layer it was given. Loads that can be overtaken carry a sequence number
// and drop answers that come after a newer request, a project change or `dispose`.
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

export class MainStore {
  loading = $state(true);
  projects = $state.raw<string[]>([]);
  archivedProjects = $state.raw<string[]>([]);
  activeProject = $state<string | null>(null);
  recordingsLoading = $state(false);
  recordings = $state.raw<RecordingEntry[]>([]);
  settings = $state.raw<Settings | null>(null);
  status = $state.raw<RecordingStatus>(idleStatus);
  receivedAt = $state(Date.now());
  now = $state(Date.now());
  pending = $state<Pending>(null);
  error = $state.raw<AppError | null>(null);
  pipeline = $state.raw<PipelineStatus | null>(null);
  selected = $state<string | null>(null);
  view = $state<DocView>("output");
  doc = $state.raw<DocState | null>(null);
  copied = $state<null | "content" | "path">(null);
  kind = $state<Kind>("meeting");
  levels = $state.raw<number[]>([]);
  discardArmed = $state(false);
  dialog = $state.raw<DialogSpec | null>(null);
  addingProject = $state(false);
  settingsOpen = $state(false);
  showShots = $state(false);
  zoom = $state(loadZoom());
  shots = $state.raw<ShotsState | null>(null);
  capturing = $state(false);
  sharing = $state(false);
  shareDialog = $state.raw<ShareDialogState | null>(null);
  importSheet = $state<ImportSheetState | null>(null);
  importing = $state(false);
  dragging = $state(false);
  dropTarget = $state<string | null>(null);
  archivedOpen = $state(false);
  showArchived = $state(false);
  query = $state("");
  searchStatus = $state<SearchStatus>("idle");
  results = $state.raw<SearchResults | null>(null);
  searchKinds = $state.raw<Kind[]>([]);
  searchProject = $state<string | null>(null);
  searchArchivedOnly = $state(false);
  matchCount = $state(0);
  matchIndex = $state(0);
  readonly retrying = new SvelteSet<string>();

  readonly model = $derived(detailModel(this));
  readonly staged = $derived(
    this.status.recording && this.status.project !== null && this.status.project === this.activeProject,
  );
  readonly elsewhere = $derived(this.status.recording && this.status.project !== this.activeProject);
  readonly selectedEntry = $derived(this.recordings.find((entry) => entry.folder === this.selected));
  readonly activeProjects = $derived(this.projects.filter((name) => !this.archivedProjects.includes(name)));
  readonly projectArchived = $derived(
    this.activeProject !== null && this.archivedProjects.includes(this.activeProject),
  );
  readonly liveRecordings = $derived(this.recordings.filter((entry) => !entry.archived));
  readonly archivedRecordings = $derived(this.recordings.filter((entry) => entry.archived));
  readonly searchActive = $derived(this.query.trim() !== "");
  readonly matchTerms = $derived(this.searchActive && this.results ? this.results.terms : []);
  readonly liveShots = $derived(
    this.staged ? (this.recordings.find((entry) => entry.folder === this.status.dir)?.screenshots ?? 0) : 0,
  );
  readonly canShare = $derived(
    this.selected !== null &&
      this.activeProject !== null &&
      (this.model.kind === "ready" || this.model.kind === "failed" || this.model.kind === "missing"),
  );

  private languageCache: { code: string; name: string }[] | null = null;
  private disposed = false;
  private listsSeq = 0;
  private recordingsSeq = 0;
  private recordingsLoad: Promise<void> = Promise.resolve();
  private documentSeq = 0;
  private shotsSeq = 0;
  private searchSeq = 0;
  private searchTimer: ReturnType<typeof setTimeout> | null = null;
  private pendingSelect: RecordingRef | null = null;
  private copiedTimer: ReturnType<typeof setTimeout> | null = null;
  private discardTimer: ReturnType<typeof setTimeout> | null = null;
  private lastChoiceSave: Promise<boolean> | null = null;
  private readonly unlisteners = new Subscriptions();
  private clockTimer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly api: MainCommands,
    private readonly events: MainEvents,
    private readonly shell: MainShell = liveMainShell,
  ) {}

  // ---- life cycle ----

  async init(): Promise<void> {
    const events = this.events;
    const on = this.unlisteners;
    on.on(events.listenRecordingStatus, (payload) => this.onRecordingStatus(payload));
    on.on(events.listenAppError, (payload) => {
      this.error = toAppError(payload);
    });
    on.on(events.listenPipelineStatus, (payload) => void this.onPipelineStatus(payload));
    on.on(events.listenRecordingLevel, (payload) => this.onRecordingLevel(payload));
    on.on(events.listenMenuAction, (payload) => this.onMenuAction(payload));
    on.on(events.listenSettingsOpen, (payload) => {
      this.settingsOpen = payload === true;
    });
    on.on(events.listenScreenshotTaken, (payload) => this.onScreenshotTaken(payload));
    on.on(events.listenImportOffer, () => void this.takeImportOffers());
    try {
      await on.ready();
    } catch (failure) {
      this.fail(failure);
    }
    this.clockTimer = setInterval(() => {
      this.now = Date.now();
    }, clockMs);
    try {
      this.applySettings(await this.api.getSettings());
    } catch (failure) {
      this.fail(failure);
    }
    try {
      this.applyStatus(await this.api.recordingStatus());
    } catch (failure) {
      this.fail(failure);
    }
    await this.showStartupShortcutError();
    await this.refreshLists();
    await this.takeImportOffers();
  }

  // A quick-start shortcut refused at start-up is reported before this page listens; the manager keeps
  // the refusal, so the page asks for it once it does.
  private async showStartupShortcutError(): Promise<void> {
    try {
      const status = await this.api.shortcutStatus();
      if (status.error && this.error === null) this.error = toAppError(status.error);
    } catch {
      // Without an answer there is nothing to show; the settings window asks again.
    }
  }

  dispose(): void {
    this.disposed = true;
    this.unlisteners.dispose();
    if (this.clockTimer !== null) clearInterval(this.clockTimer);
    this.clockTimer = null;
    this.cancelSearchTimer();
    this.clearCopied();
    this.disarmDiscard();
    toast.clear();
  }

  async refocus(): Promise<void> {
    try {
      this.applySettings(await this.api.getSettings());
    } catch {
      // The settings on show stay; the next focus tries again.
    }
    await this.refreshLists();
    if (this.searchActive) void this.runSearch();
    await this.takeImportOffers();
  }

  fail(failure: unknown): void {
    this.error = toAppError(failure);
  }

  dismissError(): void {
    this.error = null;
  }

  clearErrorUnlessSystemAudio(): void {
    if (!isSystemAudioError(this.error)) this.error = null;
  }

  // ---- lists ----

  async refreshLists(): Promise<void> {
    const seq = ++this.listsSeq;
    const [projects, archived] = await Promise.allSettled([this.api.listProjects(), this.api.archivedProjects()]);
    if (seq !== this.listsSeq || this.disposed) return;
    this.archivedProjects = archived.status === "fulfilled" ? archived.value : [];
    if (projects.status === "fulfilled") {
      this.projects = projects.value;
    } else {
      this.projects = [];
      this.fail(projects.reason);
    }
    this.loading = false;
    if (this.activeProject !== null && !this.projects.includes(this.activeProject)) this.setActiveProject(null);
    if (this.activeProject === null && this.projects.length > 0) {
      const last = this.settings?.lastProject;
      const choice =
        last !== undefined && this.projects.includes(last) ? last : (this.activeProjects[0] ?? this.projects[0]!);
      if (!this.disposed) await this.selectProject(choice);
    } else {
      await this.loadRecordings();
    }
  }

  setActiveProject(name: string | null): void {
    if (name !== this.activeProject) this.showArchived = false;
    this.activeProject = name;
    this.selected = null;
    this.recordings = [];
    this.doc = null;
    this.showShots = false;
    this.shots = null;
    this.documentSeq++;
    this.clearCopied();
  }

  loadRecordings(): Promise<void> {
    if (this.activeProject === null) return Promise.resolve();
    this.recordingsLoad = this.loadRecordingsOf(this.activeProject);
    return this.recordingsLoad;
  }

  private async loadRecordingsOf(project: string): Promise<void> {
    const seq = ++this.recordingsSeq;
    const counted = () => seq === this.recordingsSeq && this.activeProject === project && !this.disposed;
    try {
      const list = await this.api.listRecordings(project);
      if (counted()) {
        this.recordings = list;
        this.selectPendingRecording();
        this.replaceVanishedSelection();
      }
    } catch (failure) {
      if (counted()) this.recordings = [];
      this.fail(failure);
    } finally {
      if (counted()) this.recordingsLoading = false;
    }
  }

  // A selected recording that left the list (discarded, or removed outside the program) gives way to the
  // newest one, as nothing would be shown for it.
  private replaceVanishedSelection(): void {
    const selected = this.selected;
    if (selected === null || this.recordings.some((entry) => entry.folder === selected)) return;
    const first = this.recordings[0];
    if (first !== undefined) void this.selectRecording(first.folder);
    else {
      this.selected = null;
      void this.loadDocument();
    }
  }

  private selectPendingRecording(): void {
    const wanted = this.pendingSelect;
    if (wanted === null || wanted.project !== this.activeProject || this.disposed) return;
    if (!this.recordings.some((entry) => entry.folder === wanted.folder)) return;
    this.pendingSelect = null;
    if (this.selected !== wanted.folder) void this.selectRecording(wanted.folder);
  }

  // ---- recording status and events ----

  applyStatus(next: RecordingStatus): void {
    const old = this.status;
    const started =
      next.recording && next.project !== null && next.dir !== null && (!old.recording || old.dir !== next.dir);
    const stopped = old.recording && old.project !== null && old.dir !== null && !next.recording;
    if (started && next.project === this.activeProject) {
      this.pendingSelect = { project: next.project!, folder: next.dir! };
    } else if (stopped && old.project === this.activeProject && old.dir !== this.selected) {
      this.pendingSelect = { project: old.project!, folder: old.dir! };
    }
    this.status = next;
    this.receivedAt = Date.now();
  }

  private onRecordingStatus(payload: RecordingStatus): void {
    this.applyStatus(payload);
    if (!payload.recording) {
      this.levels = [];
      if (isSystemAudioError(this.error)) this.error = null;
    }
    void this.refreshLists();
  }

  private onRecordingLevel(payload: RecordingLevel): void {
    if (this.status.recording) this.levels = pushLevel(this.levels, payload);
  }

  private async onPipelineStatus(payload: PipelineStatus): Promise<void> {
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
    if (!this.disposed && wasShown && isShown()) await this.loadDocument();
  }

  private onScreenshotTaken(payload: ScreenshotTaken): void {
    if (payload.project !== this.activeProject) return;
    this.recordings = this.recordings.map((entry) =>
      entry.folder === payload.folder ? { ...entry, screenshots: entry.screenshots + 1 } : entry,
    );
    if (this.showShots && this.selected === payload.folder) void this.loadShots();
  }

  // ---- viewer ----

  async loadDocument(): Promise<void> {
    const seq = ++this.documentSeq;
    this.clearCopied();
    const project = this.activeProject;
    const folder = this.selected;
    if (project === null || folder === null) {
      this.doc = null;
      return;
    }
    this.matchCount = 0;
    this.matchIndex = 0;
    const key = docKey(this);
    const view = this.view;
    this.doc = { key, view, status: "loading", doc: null, file: null, message: null };
    const stale = () => seq !== this.documentSeq || this.disposed;
    try {
      const doc = await this.api.readRecordingFile(project, folder, view);
      if (stale()) return;
      this.doc = { key, view, status: "ready", doc, file: doc.file, message: null };
    } catch (failure) {
      if (stale()) return;
      const error = toAppError(failure);
      const missing = error.code === "document_not_found";
      this.doc = { key, view, status: missing ? "missing" : "error", doc: null, file: null, message: error.message };
      if (!missing) this.error = error;
    }
  }

  async loadShots(): Promise<void> {
    const project = this.activeProject;
    const folder = this.selected;
    if (project === null || folder === null) return;
    const seq = ++this.shotsSeq;
    const key = recordingKey(project, folder);
    if (this.shots?.key !== key) this.shots = { key, status: "loading", items: [] };
    const stale = () => seq !== this.shotsSeq || this.disposed;
    try {
      const items = await this.api.listScreenshots(project, folder);
      if (!stale()) this.shots = { key, status: "ready", items };
    } catch (failure) {
      if (stale()) return;
      this.shots = { key, status: "error", items: [] };
      this.fail(failure);
    }
  }

  async toggleView(view: DocView): Promise<void> {
    if (this.showShots) {
      this.showShots = false;
      if (view === this.view) return;
    }
    if (view === this.view) return;
    this.view = view;
    await this.loadDocument();
  }

  async openShots(): Promise<void> {
    this.showShots = true;
    this.clearCopied();
    await this.loadShots();
  }

  async copy(what: "content" | "path"): Promise<void> {
    const shown = this.doc;
    if (shown === null || shown.status !== "ready" || shown.doc === null || shown.key !== docKey(this)) return;
    const doc = shown.doc;
    try {
      if (what === "content") {
        const text = withScreenshotRoot(doc.content, doc.path);
        let html: string | null = null;
        try {
          html = await this.api.formattedHtml(doc.content);
        } catch {
          // Plain text alone still copies.
        }
        if (html !== null) await this.shell.writeHtml(html, text);
        else await this.shell.writeText(text);
      } else {
        await this.shell.writeText(doc.path);
        toast.show("Copied path", 2000);
      }
    } catch (failure) {
      this.fail(failure);
      return;
    }
    if (this.doc !== shown) return;
    this.clearCopied();
    this.copied = what;
    this.copiedTimer = setTimeout(() => {
      this.copiedTimer = null;
      this.copied = null;
    }, copiedMs);
  }

  private clearCopied(): void {
    if (this.copiedTimer !== null) clearTimeout(this.copiedTimer);
    this.copiedTimer = null;
    this.copied = null;
  }

  zoomBy(direction: 1 | -1): void {
    this.setZoom(nextZoom(this.zoom, direction));
  }

  setZoom(zoom: number): void {
    this.zoom = zoom;
    saveZoom(zoom);
  }

  // ---- recording ----

  applySettings(settings: Settings): void {
    this.settings = settings;
    this.kind = settings.lastType;
  }

  // Choices made in quick succession are saved one after another, so the core stores the last one; only
  // the latest choice's answer sets the kind shown, an earlier answer arriving later would undo it.
  private saveLastChoice(project: string, kind: Kind): Promise<boolean> {
    const earlier = this.lastChoiceSave;
    const save: Promise<boolean> = (async () => {
      if (earlier) await earlier;
      const latest = () => this.lastChoiceSave === save;
      try {
        const settings = await this.api.setLast(project, kind);
        if (latest()) this.applySettings(settings);
        else this.settings = settings;
        this.clearErrorUnlessSystemAudio();
        return true;
      } catch (failure) {
        this.fail(failure);
        if (latest() && this.settings) this.kind = this.settings.lastType;
        return false;
      }
    })();
    this.lastChoiceSave = save;
    void save.then(() => {
      if (this.lastChoiceSave === save) this.lastChoiceSave = null;
    });
    return save;
  }

  pickKind(kind: Kind): void {
    if (this.status.recording || this.pending !== null || kind === this.kind) return;
    this.kind = kind;
    if (this.activeProject !== null) void this.saveLastChoice(this.activeProject, kind);
  }

  async toggleRecording(): Promise<void> {
    if (this.pending !== null) return;
    const recording = this.status.recording;
    if (!recording && this.activeProject === null) return;
    if (!recording && this.projectArchived) {
      this.askUnarchiveAndRecord(this.activeProject!);
      return;
    }
    this.pending = recording ? "stop" : "start";
    try {
      if (recording) {
        await this.api.stopRecording();
      } else {
        let saved = this.lastChoiceSave ? await this.lastChoiceSave : true;
        const project = this.activeProject;
        if (saved && project === null) saved = false;
        if (saved && (this.settings === null || this.settings.lastProject !== project || this.settings.lastType !== this.kind)) {
          saved = await this.saveLastChoice(project!, this.kind);
        }
        if (!saved) {
          await this.settleRecording();
          return;
        }
        await this.api.startRecording();
      }
      this.clearErrorUnlessSystemAudio();
    } catch (failure) {
      this.fail(failure);
    }
    await this.settleRecording();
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
    await this.refreshLists();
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
      this.clearErrorUnlessSystemAudio();
      toast.show("Recording discarded");
    } catch (failure) {
      this.fail(failure);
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
      this.fail(failure);
    } finally {
      this.capturing = false;
    }
  }

  async retry(project: string, folder: string): Promise<void> {
    const key = recordingKey(project, folder);
    this.retrying.add(key);
    try {
      await this.api.retryPipeline(project, folder);
    } catch (failure) {
      this.retrying.delete(key);
      this.fail(failure);
    }
  }

  // ---- window ----

  onMenuAction(action: string): void {
    if (this.settingsOpen) return;
    switch (action) {
      case "zoom-in":
        this.zoomBy(1);
        return;
      case "zoom-out":
        this.zoomBy(-1);
        return;
      case "zoom-reset":
        this.setZoom(1);
        return;
      case "toggle-recording":
        void this.toggleRecording();
        return;
      case "new-project":
        this.addingProject = true;
        return;
      case "import-audio":
        void this.chooseImport(null);
        return;
    }
    if (action.startsWith("kind:")) {
      const kind = action.slice("kind:".length);
      if (kind === "meeting" || kind === "brainstorm" || kind === "prompt") this.pickKind(kind);
    }
  }

  async openSettings(tab: string | null = null): Promise<void> {
    await this.attempt(() => this.api.openSettings(tab));
  }

  async reveal(project: string): Promise<void> {
    await this.attempt(() => this.api.revealProject(project));
  }

  async revealTemplates(project: string | null = null): Promise<void> {
    await this.attempt(() => this.api.revealTemplates(project));
  }

  // Quit and close from the keyboard fail silently; the menus' entries show their failure.
  async menuCommand(id: string, quiet = false): Promise<void> {
    if (!quiet) return this.attempt(() => this.api.menuCommand(id));
    await this.api.menuCommand(id).catch(() => undefined);
  }

  isRecordingIn(project: string): boolean {
    return this.status.recording && this.status.project === project;
  }

  private async attempt(run: () => Promise<unknown>): Promise<void> {
    try {
      await run();
    } catch (failure) {
      this.fail(failure);
    }
  }

  // ---- projects ----

  // The same project again keeps its selection; another one starts empty and shows its newest recording.
  async selectProject(name: string): Promise<void> {
    const same = name === this.activeProject;
    if (!same) this.setActiveProject(name);
    const reloadDocument = same && this.view !== "output" && this.selected !== null;
    this.recordingsLoading = true;
    this.view = "output";
    if (reloadDocument) void this.loadDocument();
    await this.loadRecordings();
    // A later load of the same project (a refresh on focus) may have overtaken this one: its answer is the
    // one that fills the list, so wait for it before choosing the first entry.
    let awaited = this.recordingsLoad;
    while (this.recordingsLoading && this.activeProject === name && !this.disposed) {
      await awaited;
      if (awaited === this.recordingsLoad) break;
      awaited = this.recordingsLoad;
    }
    if (this.disposed) return;
    const first = this.recordings[0];
    if (this.activeProject === name && this.selected === null && first !== undefined) {
      await this.selectRecording(first.folder);
    }
  }

  async createProject(name: string): Promise<void> {
    const names = await this.api.createProject(name);
    this.addingProject = false;
    await this.applyProjects(names, name);
    toast.show(`Created “${name}”`);
  }

  private async applyProjects(names: string[], show: string | null): Promise<void> {
    this.projects = names;
    if (show !== null && names.includes(show)) await this.selectProject(show);
    else await this.refreshLists();
  }

  private async projectActivityOf(name: string): Promise<ProjectActivity> {
    try {
      return await this.api.projectActivity(name);
    } catch {
      return this.isRecordingIn(name) ? "recording" : "idle";
    }
  }

  private refuseWhileBusy(name: string, activity: ProjectActivity, verb: BusyVerb): boolean {
    if (activity === "idle") return false;
    const recording = activity === "recording";
    this.dialog = {
      title: recording ? "Project is recording" : "Project is being processed",
      body: [
        recording
          ? `Stop the recording first, then ${verb} the project.`
          : `A recording in this project is still being transcribed or written up. You can ${verb} the project when it's done.`,
      ],
      subject: { name },
      ok: "OK",
      noCancel: true,
      onOk: () => undefined,
    };
    return true;
  }

  async askRename(name: string): Promise<void> {
    if (this.refuseWhileBusy(name, await this.projectActivityOf(name), "rename")) return;
    this.dialog = {
      title: "Rename project",
      body: ["The project folder is renamed too. Recordings stay in it."],
      subject: { name },
      ok: "Rename",
      input: name,
      inputLabel: "Project name",
      onOk: async (next) => {
        if (next === name) return;
        const wasActive = this.activeProject === name;
        const names = await this.api.renameProject(name, next);
        await this.applyProjects(names, wasActive ? next : this.activeProject);
        toast.show(`Renamed to “${next}”`);
      },
    };
  }

  async askDelete(name: string): Promise<void> {
    if (this.refuseWhileBusy(name, await this.projectActivityOf(name), "delete")) return;
    let entries: RecordingEntry[] | null = null;
    if (this.activeProject === name && !this.recordingsLoading) {
      entries = this.recordings;
    } else {
      try {
        entries = await this.api.listRecordings(name);
      } catch {
        entries = null;
      }
    }
    const bin = trashName();
    const detail = entries === null ? undefined : entries.length === 0 ? "No recordings" : plural(entries.length, "recording");
    this.dialog = {
      title: "Delete project?",
      body: [`The project folder moves to the ${bin}. You can restore it from there.`],
      subject: { name, detail },
      list: entries === null ? undefined : { label: `Moves to the ${bin}`, items: projectContents(entries) },
      path: this.settings ? joinPath(this.settings.root, name) : undefined,
      ok: `Move to ${bin}`,
      danger: true,
      onOk: async () => {
        const names = await this.api.trashProject(name);
        if (this.activeProject === name) this.setActiveProject(null);
        await this.applyProjects(names, null);
        toast.show(`Moved “${name}” to the ${bin}`);
      },
    };
  }

  async setProjectArchived(name: string, archived: boolean, undoable = true): Promise<void> {
    if (archived && this.refuseWhileBusy(name, await this.projectActivityOf(name), "archive")) return;
    try {
      this.archivedProjects = await this.api.setProjectArchived(name, archived);
    } catch (failure) {
      this.fail(failure);
      return;
    }
    void this.api.getSettings().then(
      (settings) => {
        if (!this.disposed) this.applySettings(settings);
      },
      () => undefined,
    );
    const first = this.activeProjects[0];
    const selecting =
      archived && this.activeProject === name && first !== undefined ? this.selectProject(first) : Promise.resolve();
    if (this.searchActive) void this.runSearch();
    toast.show(
      archived ? `Archived “${name}”` : `Unarchived “${name}”`,
      undoToastMs,
      undoable ? { label: "Undo", run: () => void this.undoProjectArchived(name, archived) } : null,
    );
    await selecting;
  }

  private async undoProjectArchived(name: string, archived: boolean): Promise<void> {
    await this.setProjectArchived(name, !archived, false);
    if (archived && this.activeProject !== name && this.projects.includes(name)) await this.selectProject(name);
  }

  private askUnarchiveAndRecord(name: string): void {
    this.dialog = {
      title: "Unarchive project?",
      body: ["Recording here moves the project back to your projects."],
      subject: { name },
      ok: "Unarchive and Record",
      onOk: async () => {
        this.archivedProjects = await this.api.setProjectArchived(name, false);
        if (this.activeProject === name) void this.toggleRecording();
      },
    };
  }

  // ---- recordings ----

  async selectRecording(folder: string): Promise<void> {
    this.selected = folder;
    this.view = "output";
    this.showShots = false;
    this.shots = null;
    await this.loadDocument();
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
      this.fail(failure);
      return;
    }
    if (this.activeProject !== project) return;
    this.recordings = list;
    if (archived && wasSelected && !this.showArchived) {
      const live = this.liveRecordings;
      const next = live[Math.min(Math.max(position, 0), live.length - 1)];
      if (next !== undefined) void this.selectRecording(next.folder);
      else {
        this.selected = null;
        void this.loadDocument();
      }
    }
    if (this.searchActive) void this.runSearch();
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
    else if (this.model.kind !== "in-progress" && this.model.kind !== "recording") {
      await this.setRecordingArchived(entry.folder, true);
    }
  }

  async revealRecording(): Promise<void> {
    const project = this.activeProject;
    const folder = this.selected;
    if (project === null || folder === null) return;
    await this.attempt(() => this.api.revealRecording(project, folder));
  }

  async askDeleteRecording(folder: string): Promise<void> {
    const project = this.activeProject;
    const entry = this.recordings.find((item) => item.folder === folder);
    if (project === null || entry === undefined) return;
    if (this.isRecordingIn(project) && this.status.dir === folder) {
      this.dialog = recordingInProgressDialog(entry);
      return;
    }
    this.dialog = deleteRecordingDialog(entry, async () => {
      const list = await this.api.trashRecording(project, folder);
      if (this.activeProject !== project) return;
      const position = this.recordings.findIndex((item) => item.folder === folder);
      this.recordings = list;
      if (this.selected === folder) {
        const next = list[Math.min(position, list.length - 1)];
        if (next !== undefined) void this.selectRecording(next.folder);
        else {
          this.selected = null;
          void this.loadDocument();
        }
      }
      toast.show(`Moved the recording to the ${trashName()}`);
    });
  }

  async askRetranscribe(folder: string): Promise<void> {
    const project = this.activeProject;
    const entry = this.recordings.find((item) => item.folder === folder);
    if (project === null || entry === undefined) return;
    try {
      this.languageCache ??= await this.api.languages();
    } catch (failure) {
      this.fail(failure);
      return;
    }
    this.dialog = retranscribeDialog(entry, this.languageCache, this.settings?.language ?? null, async (language) => {
      await this.api.retranscribeRecording(project, folder, language);
    });
  }

  askRewrite(folder: string, kind: Kind): void {
    const project = this.activeProject;
    const entry = this.recordings.find((item) => item.folder === folder);
    if (project === null || entry === undefined || entry.kind === kind) return;
    this.dialog = rewriteDialog(entry, kind, async () => {
      await this.api.rewriteRecording(project, folder, kind);
      if (this.activeProject !== project) return;
      this.recordings = this.recordings.map((item) =>
        item.folder === folder ? { ...item, kind, stage: "transcribing" } : item,
      );
    });
  }

  // ---- search ----

  setQuery(text: string): void {
    this.query = text;
    this.cancelSearchTimer();
    if (text.trim() === "") {
      this.searchSeq++;
      this.results = null;
      this.searchStatus = "idle";
      return;
    }
    this.searchStatus = "searching";
    this.searchTimer = setTimeout(() => void this.runSearch(), searchPauseMs);
  }

  async runSearch(): Promise<void> {
    this.cancelSearchTimer();
    if (this.query.trim() === "") return;
    const seq = ++this.searchSeq;
    this.searchStatus = "searching";
    const stale = () => seq !== this.searchSeq || this.disposed;
    try {
      const results = await this.api.search({
        query: this.query,
        kinds: this.searchKinds,
        project: this.searchProject,
        archivedOnly: this.searchArchivedOnly,
        limit: searchLimit,
      });
      if (stale()) return;
      this.results = results;
      this.searchStatus = "ready";
    } catch (failure) {
      if (stale()) return;
      this.searchStatus = "error";
      this.fail(failure);
    }
  }

  clearSearch(): void {
    this.setQuery("");
    this.matchCount = 0;
    this.matchIndex = 0;
  }

  toggleSearchKind(kind: Kind): void {
    this.searchKinds = this.searchKinds.includes(kind)
      ? this.searchKinds.filter((item) => item !== kind)
      : [...this.searchKinds, kind];
    void this.runSearch();
  }

  toggleSearchProject(): void {
    this.searchProject = this.searchProject === null ? this.activeProject : null;
    void this.runSearch();
  }

  toggleSearchArchived(): void {
    this.searchArchivedOnly = !this.searchArchivedOnly;
    void this.runSearch();
  }

  isOpenResult(hit: Pick<SearchHit, "project" | "folder">): boolean {
    return hit.project === this.activeProject && hit.folder === this.selected;
  }

  async openResult(hit: SearchHit): Promise<void> {
    if (hit.project !== this.activeProject) {
      this.setActiveProject(hit.project);
      this.recordingsLoading = true;
      await this.loadRecordings();
      if (this.activeProject !== hit.project || this.disposed) return;
    }
    if (hit.archived && this.recordings.find((entry) => entry.folder === hit.folder)?.archived) {
      this.showArchived = true;
    }
    if (this.archivedProjects.includes(hit.project)) this.archivedOpen = true;
    this.selected = hit.folder;
    this.view = hit.field === "transcript" ? "transcript" : "output";
    this.showShots = false;
    this.shots = null;
    this.matchIndex = 0;
    await this.loadDocument();
  }

  setMatches(count: number): void {
    this.matchCount = count;
    this.matchIndex = 0;
  }

  stepMatch(step: 1 | -1): void {
    if (this.matchCount === 0) return;
    this.matchIndex = (this.matchIndex + step + this.matchCount) % this.matchCount;
  }

  private cancelSearchTimer(): void {
    if (this.searchTimer !== null) clearTimeout(this.searchTimer);
    this.searchTimer = null;
  }

  // ---- import ----

  async languageItems(): Promise<{ value: string; label: string }[]> {
    this.languageCache ??= await this.api.languages().catch(() => []);
    return [
      { value: "auto", label: "Detect automatically" },
      ...this.languageCache.map((language) => ({ value: language.code, label: language.name })),
    ];
  }

  async chooseImport(project: string | null = null): Promise<void> {
    try {
      await this.openImport(await this.shell.pickAudioFiles(), project);
    } catch (failure) {
      this.fail(failure);
    }
  }

  async openImport(paths: string[], project: string | null): Promise<void> {
    if (paths.length === 0) return;
    let candidates: ImportCandidate[];
    try {
      candidates = await this.api.probeImport(paths);
    } catch (failure) {
      this.fail(failure);
      return;
    }
    if (candidates.length === 0) toast.show("No audio files to import");
    else this.addImportCandidates(candidates, project);
  }

  async takeImportOffers(): Promise<void> {
    try {
      const offered = await this.api.takeImportOffers();
      if (offered.length > 0 && !this.disposed) this.addImportCandidates(offered, null);
    } catch {
      // Offers come again with the next focus or offer.
    }
  }

  closeImport(): void {
    if (!this.importing) this.importSheet = null;
  }

  // Imports the chosen rows into the sheet's final project. A failed command rejects with its error, for the
  // sheet to show; files that fail one by one are listed in a dialog afterwards.
  async confirmImport(sheet: ImportSheetState): Promise<boolean> {
    const items = sheet.rows
      .filter((row) => row.include && row.problem === null)
      .map((row) => ({ path: row.path, title: row.title.trim() || null, recordedAt: row.recordedAt }));
    if (items.length === 0 || this.importing) return false;
    this.importing = true;
    try {
      const outcome = await this.api.importRecordings({
        project: sheet.project.trim(),
        kind: sheet.kind,
        language: sheet.language,
        items,
      });
      this.importSheet = null;
      const first = outcome.folders[0];
      if (first !== undefined) this.pendingSelect = { project: outcome.project, folder: first };
      try {
        this.projects = await this.api.listProjects();
      } catch {
        // The old list stays until the next refresh.
      }
      if (outcome.project === this.activeProject) void this.loadRecordings();
      else void this.selectProject(outcome.project);
      const created = outcome.folders.length;
      if (outcome.failed.length > 0) {
        this.dialog = {
          title: created > 0 ? "Some files were not imported" : "Nothing was imported",
          body: [
            created > 0
              ? `${plural(created, "recording")} went into ${outcome.project}. These files could not be read:`
              : "Quorvale could not read these files:",
          ],
          list: { label: "Not imported", items: outcome.failed.map((failure) => `${failure.file}: ${failure.message}`) },
          ok: "OK",
          noCancel: true,
          onOk: () => undefined,
        };
      } else {
        toast.show(`Importing ${plural(created, "recording")} into ${outcome.project}`);
      }
      return true;
    } catch (failure) {
      throw toAppError(failure);
    } finally {
      this.importing = false;
    }
  }

  private addImportCandidates(candidates: ImportCandidate[], project: string | null): void {
    const rows = candidates.map((candidate) => ({
      ...candidate,
      include: candidate.problem === null,
      title: candidate.title ?? "",
    }));
    if (this.importSheet) {
      const known = new Set(this.importSheet.rows.map((row) => row.path));
      this.importSheet.rows.push(...rows.filter((row) => !known.has(row.path)));
      return;
    }
    this.importSheet = {
      project: project ?? this.activeProject ?? this.settings?.lastProject ?? "Inbox",
      kind: this.kind,
      language: this.settings?.language ?? "auto",
      rows,
    };
  }

  // Files dragged over the window: the drop goes to the project under the pointer, else the active one.
  onDragDrop(event: DragDropEvent): void {
    const blocked = this.dialog !== null || this.shareDialog !== null;
    const importable = (event.paths ?? []).filter(isImportablePath);
    switch (event.type) {
      case "enter":
        this.dragging = !blocked && importable.length > 0;
        this.dropTarget = this.dragging ? this.dropTargetAt(event.position) : null;
        return;
      case "over":
        if (this.dragging) this.dropTarget = this.dropTargetAt(event.position);
        return;
      case "drop": {
        const target = this.dragging ? this.dropTargetAt(event.position) : null;
        this.dragging = false;
        this.dropTarget = null;
        if (!blocked && importable.length > 0) void this.openImport(importable, this.importSheet ? null : target);
        return;
      }
      default:
        this.dragging = false;
        this.dropTarget = null;
    }
  }

  private dropTargetAt(position: { x: number; y: number } | undefined): string | null {
    if (position && typeof document !== "undefined") {
      const ratio = globalThis.devicePixelRatio || 1;
      const element = document.elementFromPoint(position.x / ratio, position.y / ratio);
      const project = element?.closest("[data-project]")?.getAttribute("data-project");
      if (project) return project;
    }
    return this.activeProject;
  }

  // ---- share ----

  shareDefaults(project: string, folder: string): ShareOptions {
    return { project, folder, format: this.savedShareFormat(), output: true, transcript: false, audio: false, shots: null };
  }

  private savedShareFormat(): ShareFormat {
    return this.settings?.share?.format ?? "zip";
  }

  // The viewer's quick e-mail: the saved format, the document and every screenshot.
  async share(): Promise<void> {
    const project = this.activeProject;
    const folder = this.selected;
    if (project === null || folder === null || !this.canShare || this.sharing) return;
    await this.runShare("email", this.shareDefaults(project, folder));
  }

  async openShareDialog(action: ShareAction): Promise<void> {
    const project = this.activeProject;
    const folder = this.selected;
    if (project === null || folder === null || !this.canShare) return;
    try {
      const preview = await this.api.sharePreview(project, folder);
      if (this.activeProject !== project || this.selected !== folder || this.disposed) return;
      this.shareDialog = { action, project, folder, preview, defaults: this.shareDefaults(project, folder) };
    } catch (failure) {
      this.fail(failure);
    }
  }

  async confirmShare(options: ShareOptions): Promise<boolean> {
    const dialog = this.shareDialog;
    if (dialog === null) return false;
    this.shareDialog = null;
    if (options.format !== this.savedShareFormat()) {
      void this.api.setShareDefaults({ format: options.format }).then(
        (settings) => {
          if (!this.disposed) this.applySettings(settings);
        },
        () => undefined,
      );
    }
    return this.runShare(dialog.action, options);
  }

  private async runShare(action: ShareAction, options: ShareOptions): Promise<boolean> {
    this.sharing = true;
    try {
      if (action === "email") {
        const written = await this.api.emailRecording(options);
        toast.show(`Saved “${written.file}”. Drag it into the email.`, emailToastMs);
      } else {
        const written = await this.api.exportRecording(options);
        if (written !== null) toast.show(`Exported “${written.file}”`);
      }
      return true;
    } catch (failure) {
      this.fail(failure);
      return false;
    } finally {
      this.sharing = false;
    }
  }
}
