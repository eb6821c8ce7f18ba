import type { ScreenshotEntry } from "@generated/types";
import { toAppError } from "../../api/errors";
import { Latest, type Lifetime } from "../../api/latest";
import { toast } from "../../controls/Segmented/toast.svelte";
import { detailModel, docKey, type DetailStore, type DocState } from "../../viewmodel/detail";
import { recordingKey } from "../../viewmodel/format";
import type { DocView } from "../../viewmodel/labels";
import { withScreenshotRoot } from "../../viewmodel/meter";
import type { MainCommands, MainShell } from "../deps";
import type { Notices } from "../notices.svelte";
import { loadZoom, nextZoom, saveZoom } from "../zoom";

export interface ShotsState {
  key: string;
  status: "loading" | "ready" | "error";
  items: ScreenshotEntry[];
}

export type ViewerCommands = Pick<MainCommands, "readRecordingFile" | "listScreenshots" | "formattedHtml">;

export interface ViewerDeps {
  shell: Pick<MainShell, "writeText" | "writeHtml">;
  notices: Pick<Notices, "fail" | "report">;
  // The fields the viewer's model reads, this viewer's own among them.
  source: DetailStore;
  lifetime: Lifetime;
}

const copiedMs = 1500;

// The selected recording as shown: its document or its screenshots, the marks of a search in it, copying
// and zoom.
export class Viewer {
  view = $state<DocView>("output");
  doc = $state.raw<DocState | null>(null);
  copied = $state<null | "content" | "path">(null);
  showShots = $state(false);
  zoom = $state(loadZoom());
  shots = $state.raw<ShotsState | null>(null);
  matchCount = $state(0);
  matchIndex = $state(0);

  readonly model = $derived.by(() => detailModel(this.deps.source));

  private readonly documents: Latest;
  private readonly shotLoads: Latest;
  private copiedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly api: ViewerCommands,
    private readonly deps: ViewerDeps,
  ) {
    this.documents = new Latest(deps.lifetime);
    this.shotLoads = new Latest(deps.lifetime);
  }

  private shown(): { project: string | null; folder: string | null } {
    return { project: this.deps.source.activeProject, folder: this.deps.source.selected };
  }

  private key(): string {
    return docKey(this.deps.source);
  }

  dispose(): void {
    this.clearCopied();
  }

  // Another project: nothing shown, and no answer for the old one is taken.
  reset(): void {
    this.doc = null;
    this.showShots = false;
    this.shots = null;
    this.documents.drop();
    this.clearCopied();
  }

  async open(view: DocView): Promise<void> {
    this.view = view;
    this.showShots = false;
    this.shots = null;
    await this.loadDocument();
  }

  showOutput(): void {
    const reload = this.view !== "output" && this.deps.source.selected !== null;
    this.view = "output";
    if (reload) void this.loadDocument();
  }

  async loadDocument(): Promise<void> {
    const t = this.documents.begin();
    this.clearCopied();
    const { project, folder } = this.shown();
    if (project === null || folder === null) {
      this.doc = null;
      return;
    }
    this.matchCount = 0;
    this.matchIndex = 0;
    const key = this.key();
    const view = this.view;
    this.doc = { key, view, status: "loading", doc: null, file: null, message: null };
    try {
      const doc = await this.api.readRecordingFile(project, folder, view);
      if (t.stale) return;
      this.doc = { key, view, status: "ready", doc, file: doc.file, message: null };
    } catch (failure) {
      if (t.stale) return;
      const error = toAppError(failure);
      const missing = error.code === "document_not_found";
      this.doc = { key, view, status: missing ? "missing" : "error", doc: null, file: null, message: error.message };
      if (!missing) this.deps.notices.report(error);
    }
  }

  async loadShots(): Promise<void> {
    const { project, folder } = this.shown();
    if (project === null || folder === null) return;
    const t = this.shotLoads.begin();
    const key = recordingKey(project, folder);
    if (this.shots?.key !== key) this.shots = { key, status: "loading", items: [] };
    try {
      const items = await this.api.listScreenshots(project, folder);
      if (!t.stale) this.shots = { key, status: "ready", items };
    } catch (failure) {
      if (t.stale) return;
      this.shots = { key, status: "error", items: [] };
      this.deps.notices.fail(failure);
    }
  }

  shotTaken(folder: string): void {
    if (this.showShots && this.deps.source.selected === folder) void this.loadShots();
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
    if (shown === null || shown.status !== "ready" || shown.doc === null || shown.key !== this.key()) return;
    const doc = shown.doc;
    const shell = this.deps.shell;
    try {
      if (what === "content") {
        const text = withScreenshotRoot(doc.content, doc.path);
        let html: string | null = null;
        try {
          html = await this.api.formattedHtml(doc.content);
        } catch {
          // Plain text alone still copies.
        }
        if (html !== null) await shell.writeHtml(html, text);
        else await shell.writeText(text);
      } else {
        await shell.writeText(doc.path);
        toast.show("Copied path", 2000);
      }
    } catch (failure) {
      this.deps.notices.fail(failure);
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

  setMatches(count: number): void {
    this.matchCount = count;
    this.matchIndex = 0;
  }

  stepMatch(step: 1 | -1): void {
    if (this.matchCount === 0) return;
    this.matchIndex = (this.matchIndex + step + this.matchCount) % this.matchCount;
  }
}
