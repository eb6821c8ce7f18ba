import type { ProjectActivity, RecordingEntry } from "@generated/types";
import { Latest, type Lifetime } from "../api/latest";
import { joinPath, trashName } from "../api/platform";
import { toast } from "../controls/Segmented/toast.svelte";
import { plural } from "../viewmodel/format";
import { projectContents } from "../viewmodel/labels";
import type { MainCommands } from "./deps";
import { undoToastMs, type Notices } from "./notices.svelte";
import type { Prefs } from "./prefs.svelte";

export type BusyVerb = "rename" | "delete" | "archive";
export type LibraryCommands = Pick<
  MainCommands,
  | "listProjects"
  | "archivedProjects"
  | "listRecordings"
  | "createProject"
  | "renameProject"
  | "trashProject"
  | "setProjectArchived"
  | "projectActivity"
  | "revealProject"
  | "revealTemplates"
>;

// What the library asks of the other parts, wired by the main store.
export interface LibraryHooks {
  // The active project changed (or was chosen again): the selection and the viewer start over.
  projectChanged(changed: boolean): void;
  // Opens a project as the user choosing it would.
  selectProject(name: string): Promise<void>;
  // Reloads the active project's recordings.
  reloadRecordings(): Promise<void>;
  // The active project's recordings, when they are loaded.
  loadedRecordings(name: string): readonly RecordingEntry[] | null;
  isRecordingIn(name: string): boolean;
  searchChanged(): void;
}

export interface LibraryDeps {
  notices: Pick<Notices, "fail" | "ask" | "attempt">;
  prefs: Pick<Prefs, "settings" | "reload">;
  lifetime: Lifetime;
  hooks: LibraryHooks;
}

// The projects: their names, which are archived, which one is active, and the changes made to them.
export class Library {
  loading = $state(true);
  projects = $state.raw<string[]>([]);
  archivedProjects = $state.raw<string[]>([]);
  activeProject = $state<string | null>(null);
  addingProject = $state(false);
  archivedOpen = $state(false);

  readonly activeProjects = $derived(this.projects.filter((name) => !this.archivedProjects.includes(name)));
  readonly projectArchived = $derived(
    this.activeProject !== null && this.archivedProjects.includes(this.activeProject),
  );

  private readonly lists: Latest;

  constructor(
    private readonly api: LibraryCommands,
    private readonly deps: LibraryDeps,
  ) {
    this.lists = new Latest(deps.lifetime);
  }

  async refreshLists(): Promise<void> {
    const t = this.lists.begin();
    const [projects, archived] = await Promise.allSettled([this.api.listProjects(), this.api.archivedProjects()]);
    if (t.stale) return;
    this.archivedProjects = archived.status === "fulfilled" ? archived.value : [];
    if (projects.status === "fulfilled") {
      this.projects = projects.value;
    } else {
      this.projects = [];
      this.deps.notices.fail(projects.reason);
    }
    this.loading = false;
    if (this.activeProject !== null && !this.projects.includes(this.activeProject)) this.setActiveProject(null);
    if (this.activeProject === null && this.projects.length > 0) {
      const last = this.deps.prefs.settings?.lastProject;
      const choice =
        last !== undefined && this.projects.includes(last) ? last : (this.activeProjects[0] ?? this.projects[0]!);
      if (!this.deps.lifetime.ended) await this.deps.hooks.selectProject(choice);
    } else {
      await this.deps.hooks.reloadRecordings();
    }
  }

  // The names alone, after an import made a project; the old list stays until the next refresh on failure.
  async refreshNames(): Promise<void> {
    try {
      this.projects = await this.api.listProjects();
    } catch {
      // Kept as it was.
    }
  }

  setActiveProject(name: string | null): void {
    const changed = name !== this.activeProject;
    this.activeProject = name;
    this.deps.hooks.projectChanged(changed);
  }

  async createProject(name: string): Promise<void> {
    const names = await this.api.createProject(name);
    this.addingProject = false;
    await this.applyProjects(names, name);
    toast.show(`Created “${name}”`);
  }

  private async applyProjects(names: string[], show: string | null): Promise<void> {
    this.projects = names;
    if (show !== null && names.includes(show)) await this.deps.hooks.selectProject(show);
    else await this.refreshLists();
  }

  private async projectActivityOf(name: string): Promise<ProjectActivity> {
    try {
      return await this.api.projectActivity(name);
    } catch {
      return this.deps.hooks.isRecordingIn(name) ? "recording" : "idle";
    }
  }

  private refuseWhileBusy(name: string, activity: ProjectActivity, verb: BusyVerb): boolean {
    if (activity === "idle") return false;
    const recording = activity === "recording";
    this.deps.notices.ask({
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
    });
    return true;
  }

  async askRename(name: string): Promise<void> {
    if (this.refuseWhileBusy(name, await this.projectActivityOf(name), "rename")) return;
    this.deps.notices.ask({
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
    });
  }

  async askDelete(name: string): Promise<void> {
    if (this.refuseWhileBusy(name, await this.projectActivityOf(name), "delete")) return;
    let entries = this.deps.hooks.loadedRecordings(name);
    if (entries === null) {
      try {
        entries = await this.api.listRecordings(name);
      } catch {
        entries = null;
      }
    }
    const bin = trashName();
    const detail = entries === null ? undefined : entries.length === 0 ? "No recordings" : plural(entries.length, "recording");
    const settings = this.deps.prefs.settings;
    this.deps.notices.ask({
      title: "Delete project?",
      body: [`The project folder moves to the ${bin}. You can restore it from there.`],
      subject: { name, detail },
      list: entries === null ? undefined : { label: `Moves to the ${bin}`, items: projectContents(entries) },
      path: settings ? joinPath(settings.root, name) : undefined,
      ok: `Move to ${bin}`,
      danger: true,
      onOk: async () => {
        const names = await this.api.trashProject(name);
        if (this.activeProject === name) this.setActiveProject(null);
        await this.applyProjects(names, null);
        toast.show(`Moved “${name}” to the ${bin}`);
      },
    });
  }

  async setProjectArchived(name: string, archived: boolean, undoable = true): Promise<void> {
    if (archived && this.refuseWhileBusy(name, await this.projectActivityOf(name), "archive")) return;
    try {
      this.archivedProjects = await this.api.setProjectArchived(name, archived);
    } catch (failure) {
      this.deps.notices.fail(failure);
      return;
    }
    void this.deps.prefs.reload();
    const first = this.activeProjects[0];
    const selecting =
      archived && this.activeProject === name && first !== undefined
        ? this.deps.hooks.selectProject(first)
        : Promise.resolve();
    this.deps.hooks.searchChanged();
    toast.show(
      archived ? `Archived “${name}”` : `Unarchived “${name}”`,
      undoToastMs,
      undoable ? { label: "Undo", run: () => void this.undoProjectArchived(name, archived) } : null,
    );
    await selecting;
  }

  private async undoProjectArchived(name: string, archived: boolean): Promise<void> {
    await this.setProjectArchived(name, !archived, false);
    if (archived && this.activeProject !== name && this.projects.includes(name)) {
      await this.deps.hooks.selectProject(name);
    }
  }

  // Recording into an archived project unarchives it first.
  async unarchive(name: string): Promise<void> {
    this.archivedProjects = await this.api.setProjectArchived(name, false);
  }

  async reveal(project: string): Promise<void> {
    await this.deps.notices.attempt(() => this.api.revealProject(project));
  }

  async revealTemplates(project: string | null = null): Promise<void> {
    await this.deps.notices.attempt(() => this.api.revealTemplates(project));
  }
}
