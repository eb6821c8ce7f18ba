import { toAppError } from "../api/errors";
import { Lifetime } from "../api/latest";
import { Subscriptions } from "../api/subscriptions";
import { toast } from "../controls/Segmented/toast.svelte";
import type { DetailStore } from "../viewmodel/detail";
import { liveMainShell, type MainCommands, type MainEvents, type MainShell } from "./deps";
import { Importer } from "./import/importer.svelte";
import { Library } from "./library.svelte";
import { Notices } from "./notices.svelte";
import { Prefs } from "./prefs.svelte";
import { Program } from "./program";
import { Recordings } from "./recordings/recordings.svelte";
import { Share } from "./share/share.svelte";
import { Search } from "./search/search.svelte";
import { Recorder } from "./stage/recorder.svelte";
import { Viewer } from "./viewer/viewer.svelte";

// The one store of the main window, made of one part per concern. Each part holds its own state and reaches
// the core only through the commands it was given; what one part's step means for another (another project
// resets the selection and the viewer, a changed library asks the search again) goes through the calls
// wired here. The parts share one lifetime: after `dispose`, no late answer is applied.
// Everything runs on the page's one thread; no part holds a lock.
export class MainStore {
  settingsOpen = $state(false);

  readonly notices = new Notices();
  readonly program: Program;
  readonly prefs: Prefs;
  readonly library: Library;
  readonly recordings: Recordings;
  readonly recorder: Recorder;
  readonly viewer: Viewer;
  readonly search: Search;
  readonly importer: Importer;
  readonly share: Share;
  // What the viewer's model and the recording rows read, across the parts.
  readonly detail: DetailStore;

  private readonly lifetime = new Lifetime();
  private readonly unlisteners = new Subscriptions();

  constructor(
    private readonly api: MainCommands,
    private readonly events: MainEvents,
    shell: MainShell = liveMainShell,
  ) {
    const { notices, lifetime } = this;
    this.program = new Program(api, notices);
    this.prefs = new Prefs(api, notices, lifetime);
    const prefs = this.prefs;
    this.library = new Library(api, {
      notices,
      prefs,
      lifetime,
      hooks: {
        projectChanged: (changed) => {
          this.recordings.clear(changed);
          this.viewer.reset();
        },
        selectProject: (name) => this.recordings.selectProject(name),
        reloadRecordings: () => this.recordings.loadRecordings(),
        loadedRecordings: (name) => this.recordings.loadedRecordings(name),
        isRecordingIn: (name) => this.recorder.isRecordingIn(name),
        searchChanged: () => this.search.refresh(),
      },
    });
    const library = this.library;
    this.recordings = new Recordings(api, {
      notices,
      prefs,
      library,
      status: () => this.recorder.status,
      lifetime,
      hooks: {
        open: (view) => this.viewer.open(view),
        reloadDocument: () => this.viewer.loadDocument(),
        showOutput: () => this.viewer.showOutput(),
        shotTaken: (folder) => this.viewer.shotTaken(folder),
        selectedBusy: () => this.viewer.model.kind === "in-progress" || this.viewer.model.kind === "recording",
        searchChanged: () => this.search.refresh(),
      },
    });
    const recordings = this.recordings;
    this.recorder = new Recorder(api, { notices, prefs, library, recordings });
    const recorder = this.recorder;
    this.detail = detailSource(library, recordings, recorder, this);
    this.viewer = new Viewer(api, { shell, notices, source: this.detail, lifetime });
    const viewer = this.viewer;
    this.search = new Search(api, { notices, library, recordings, viewer, lifetime });
    this.importer = new Importer(api, {
      shell,
      notices,
      prefs,
      library,
      recordings,
      blocked: () => notices.dialog !== null || this.share.shareDialog !== null,
      lifetime,
    });
    this.share = new Share(api, { notices, prefs, library, recordings, viewer, lifetime });
  }

  async init(): Promise<void> {
    const { events, unlisteners: on, notices } = this;
    on.on(events.listenRecordingStatus, (payload) => this.recorder.onRecordingStatus(payload));
    on.on(events.listenAppError, (payload) => notices.fail(payload));
    on.on(events.listenPipelineStatus, (payload) => void this.recordings.onPipelineStatus(payload));
    on.on(events.listenRecordingLevel, (payload) => this.recorder.onRecordingLevel(payload));
    on.on(events.listenMenuAction, (payload) => this.onMenuAction(payload));
    on.on(events.listenSettingsOpen, (payload) => {
      this.settingsOpen = payload === true;
    });
    on.on(events.listenScreenshotTaken, (payload) => this.recordings.onScreenshotTaken(payload));
    on.on(events.listenImportOffer, () => void this.importer.takeImportOffers());
    try {
      await on.ready();
    } catch (failure) {
      notices.fail(failure);
    }
    this.recorder.startClock();
    await this.prefs.load();
    await this.recorder.load();
    await this.showStartupShortcutError();
    await this.library.refreshLists();
    await this.importer.takeImportOffers();
  }

  // A quick-start shortcut refused at start-up is reported before this page listens; the manager keeps
  // the refusal, so the page asks for it once it does.
  private async showStartupShortcutError(): Promise<void> {
    try {
      const status = await this.api.shortcutStatus();
      if (status.error && this.notices.error === null) this.notices.report(toAppError(status.error));
    } catch {
      // Without an answer there is nothing to show; the settings window asks again.
    }
  }

  dispose(): void {
    this.lifetime.end();
    this.unlisteners.dispose();
    this.recorder.dispose();
    this.search.dispose();
    this.viewer.dispose();
    toast.clear();
  }

  async refocus(): Promise<void> {
    await this.prefs.reload();
    await this.library.refreshLists();
    this.search.refresh();
    await this.importer.takeImportOffers();
  }

  onMenuAction(action: string): void {
    if (this.settingsOpen) return;
    switch (action) {
      case "zoom-in":
        this.viewer.zoomBy(1);
        return;
      case "zoom-out":
        this.viewer.zoomBy(-1);
        return;
      case "zoom-reset":
        this.viewer.setZoom(1);
        return;
      case "toggle-recording":
        void this.recorder.toggleRecording();
        return;
      case "new-project":
        this.library.addingProject = true;
        return;
      case "import-audio":
        void this.importer.chooseImport(null);
        return;
    }
    if (action.startsWith("kind:")) {
      const kind = action.slice("kind:".length);
      if (kind === "meeting" || kind === "brainstorm" || kind === "prompt") this.recorder.pickKind(kind);
    }
  }
}

// The fields the viewer's model reads, gathered from the parts that hold them.
function detailSource(library: Library, recordings: Recordings, recorder: Recorder, store: MainStore): DetailStore {
  return {
    get loading() {
      return library.loading;
    },
    get projects() {
      return library.projects;
    },
    get activeProject() {
      return library.activeProject;
    },
    get recordingsLoading() {
      return recordings.recordingsLoading;
    },
    get recordings() {
      return recordings.recordings;
    },
    get selected() {
      return recordings.selected;
    },
    get status() {
      return recorder.status;
    },
    get pipeline() {
      return recordings.pipeline;
    },
    get retrying() {
      return recordings.retrying;
    },
    get view() {
      return store.viewer.view;
    },
    get doc() {
      return store.viewer.doc;
    },
  };
}
