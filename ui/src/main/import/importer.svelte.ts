import type { ImportCandidate } from "@generated/types";
import { toAppError } from "../../api/errors";
import type { DragDropEvent } from "../../api/events";
import type { Lifetime } from "../../api/latest";
import { isImportablePath } from "../../api/pickers";
import { toast } from "../../controls/Segmented/toast.svelte";
import { plural } from "../../viewmodel/format";
import type { MainCommands, MainShell } from "../deps";
import type { Library } from "../library.svelte";
import type { Notices } from "../notices.svelte";
import type { Kind, Prefs } from "../prefs.svelte";
import type { Recordings } from "../recordings/recordings.svelte";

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

export type ImporterCommands = Pick<MainCommands, "probeImport" | "takeImportOffers" | "importRecordings">;

export interface ImporterDeps {
  shell: Pick<MainShell, "pickAudioFiles">;
  notices: Pick<Notices, "fail" | "ask">;
  prefs: Pick<Prefs, "settings" | "kind" | "languagesOrNone">;
  library: Pick<Library, "activeProject" | "refreshNames">;
  recordings: Pick<Recordings, "expect" | "loadRecordings" | "selectProject">;
  // A dialog is open, so a drop imports nothing.
  blocked(): boolean;
  lifetime: Lifetime;
}

// Audio files brought in from outside: chosen, dropped or offered by the watched folder, reviewed in the
// import sheet and imported into a project.
export class Importer {
  importSheet = $state<ImportSheetState | null>(null);
  importing = $state(false);
  dragging = $state(false);
  dropTarget = $state<string | null>(null);

  constructor(
    private readonly api: ImporterCommands,
    private readonly deps: ImporterDeps,
  ) {}

  async languageItems(): Promise<{ value: string; label: string }[]> {
    const languages = await this.deps.prefs.languagesOrNone();
    return [
      { value: "auto", label: "Detect automatically" },
      ...languages.map((language) => ({ value: language.code, label: language.name })),
    ];
  }

  async chooseImport(project: string | null = null): Promise<void> {
    try {
      await this.openImport(await this.deps.shell.pickAudioFiles(), project);
    } catch (failure) {
      this.deps.notices.fail(failure);
    }
  }

  async openImport(paths: string[], project: string | null): Promise<void> {
    if (paths.length === 0) return;
    let candidates: ImportCandidate[];
    try {
      candidates = await this.api.probeImport(paths);
    } catch (failure) {
      this.deps.notices.fail(failure);
      return;
    }
    if (candidates.length === 0) toast.show("No audio files to import");
    else this.addImportCandidates(candidates, project);
  }

  async takeImportOffers(): Promise<void> {
    try {
      const offered = await this.api.takeImportOffers();
      if (offered.length > 0 && !this.deps.lifetime.ended) this.addImportCandidates(offered, null);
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
      if (first !== undefined) this.deps.recordings.expect({ project: outcome.project, folder: first });
      await this.deps.library.refreshNames();
      if (outcome.project === this.deps.library.activeProject) void this.deps.recordings.loadRecordings();
      else void this.deps.recordings.selectProject(outcome.project);
      const created = outcome.folders.length;
      if (outcome.failed.length > 0) {
        this.deps.notices.ask({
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
        });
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
    const settings = this.deps.prefs.settings;
    this.importSheet = {
      project: project ?? this.deps.library.activeProject ?? settings?.lastProject ?? "Inbox",
      kind: this.deps.prefs.kind,
      language: settings?.language ?? "auto",
      rows,
    };
  }

  // Files dragged over the window: the drop goes to the project under the pointer, else the active one.
  onDragDrop(event: DragDropEvent): void {
    const blocked = this.deps.blocked();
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
    return this.deps.library.activeProject;
  }
}
