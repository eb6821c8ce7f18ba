import type { ShareFormat, ShareOptions, SharePreview } from "@generated/types";
import type { Lifetime } from "../../api/latest";
import { toast } from "../../controls/Segmented/toast.svelte";
import type { MainCommands } from "../deps";
import type { Library } from "../library.svelte";
import type { Notices } from "../notices.svelte";
import type { Prefs } from "../prefs.svelte";
import type { Recordings } from "../recordings/recordings.svelte";
import type { Viewer } from "../viewer/viewer.svelte";

export type ShareAction = "email" | "export";

export interface ShareDialogState {
  action: ShareAction;
  project: string;
  folder: string;
  preview: SharePreview;
  defaults: ShareOptions;
}

export type ShareCommands = Pick<
  MainCommands,
  "sharePreview" | "setShareDefaults" | "emailRecording" | "exportRecording"
>;

export interface ShareDeps {
  notices: Pick<Notices, "fail">;
  prefs: Pick<Prefs, "settings" | "applySettings">;
  library: Pick<Library, "activeProject">;
  recordings: Pick<Recordings, "selected">;
  viewer: Pick<Viewer, "model">;
  lifetime: Lifetime;
}

const emailToastMs = 6000;

// Sharing the selected recording: the quick e-mail, and the dialog that chooses what goes into an e-mail
// or an export.
export class Share {
  sharing = $state(false);
  shareDialog = $state.raw<ShareDialogState | null>(null);

  readonly canShare = $derived.by(() => {
    const { project, folder } = this.shown();
    const kind = this.deps.viewer.model.kind;
    return folder !== null && project !== null && (kind === "ready" || kind === "failed" || kind === "missing");
  });

  constructor(
    private readonly api: ShareCommands,
    private readonly deps: ShareDeps,
  ) {}

  private shown(): { project: string | null; folder: string | null } {
    return { project: this.deps.library.activeProject, folder: this.deps.recordings.selected };
  }

  shareDefaults(project: string, folder: string): ShareOptions {
    return { project, folder, format: this.savedShareFormat(), output: true, transcript: false, audio: false, shots: null };
  }

  private savedShareFormat(): ShareFormat {
    return this.deps.prefs.settings?.share?.format ?? "zip";
  }

  // The viewer's quick e-mail: the saved format, the document and every screenshot.
  async share(): Promise<void> {
    const { project, folder } = this.shown();
    if (project === null || folder === null || !this.canShare || this.sharing) return;
    await this.runShare("email", this.shareDefaults(project, folder));
  }

  async openShareDialog(action: ShareAction): Promise<void> {
    const { project, folder } = this.shown();
    if (project === null || folder === null || !this.canShare) return;
    try {
      const preview = await this.api.sharePreview(project, folder);
      const now = this.shown();
      if (now.project !== project || now.folder !== folder || this.deps.lifetime.ended) return;
      this.shareDialog = { action, project, folder, preview, defaults: this.shareDefaults(project, folder) };
    } catch (failure) {
      this.deps.notices.fail(failure);
    }
  }

  async confirmShare(options: ShareOptions): Promise<boolean> {
    const dialog = this.shareDialog;
    if (dialog === null) return false;
    this.shareDialog = null;
    if (options.format !== this.savedShareFormat()) {
      void this.api.setShareDefaults({ format: options.format }).then(
        (settings) => {
          if (!this.deps.lifetime.ended) this.deps.prefs.applySettings(settings);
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
      this.deps.notices.fail(failure);
      return false;
    } finally {
      this.sharing = false;
    }
  }
}
