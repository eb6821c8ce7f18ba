import type { Language, RecordingType, Settings } from "@generated/types";
import type { Lifetime } from "../api/latest";
import type { MainCommands } from "./deps";
import type { Notices } from "./notices.svelte";

export type Kind = RecordingType;
export type PrefsCommands = Pick<MainCommands, "getSettings" | "setLast" | "languages">;

// The saved settings as the main window sees them, the kind chosen for the next recording and the
// transcription languages, asked for once.
export class Prefs {
  settings = $state.raw<Settings | null>(null);
  kind = $state<Kind>("meeting");

  private languageCache: Language[] | null = null;
  private lastChoiceSave: Promise<boolean> | null = null;

  constructor(
    private readonly api: PrefsCommands,
    private readonly notices: Pick<Notices, "fail" | "clearErrorUnlessSystemAudio">,
    private readonly lifetime: Lifetime,
  ) {}

  applySettings(settings: Settings): void {
    this.settings = settings;
    this.kind = settings.lastType;
  }

  async load(): Promise<void> {
    try {
      this.applySettings(await this.api.getSettings());
    } catch (failure) {
      this.notices.fail(failure);
    }
  }

  // The settings on show stay when the core does not answer; the next reload tries again.
  async reload(): Promise<void> {
    try {
      const settings = await this.api.getSettings();
      if (!this.lifetime.ended) this.applySettings(settings);
    } catch {
      // Nothing to show.
    }
  }

  choose(kind: Kind, project: string | null): void {
    this.kind = kind;
    if (project !== null) void this.saveLastChoice(project, kind);
  }

  // Before a recording starts, the project and kind it uses are saved (after any save under way); false when
  // that fails, or when there is no project by then.
  async confirmChoice(project: () => string | null): Promise<boolean> {
    let saved = this.lastChoiceSave ? await this.lastChoiceSave : true;
    const chosen = project();
    if (saved && chosen === null) saved = false;
    if (saved && (this.settings === null || this.settings.lastProject !== chosen || this.settings.lastType !== this.kind)) {
      saved = await this.saveLastChoice(chosen!, this.kind);
    }
    return saved;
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
        this.notices.clearErrorUnlessSystemAudio();
        return true;
      } catch (failure) {
        this.notices.fail(failure);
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

  // The retranscribe dialog needs the list and reports its failure.
  async languages(): Promise<Language[]> {
    this.languageCache ??= await this.api.languages();
    return this.languageCache;
  }

  // The import sheet does without the list when the core cannot give it.
  async languagesOrNone(): Promise<Language[]> {
    this.languageCache ??= await this.api.languages().catch(() => []);
    return this.languageCache;
  }
}
