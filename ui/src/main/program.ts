import type { MainCommands } from "./deps";
import type { Notices } from "./notices.svelte";

export type ProgramCommands = Pick<MainCommands, "openSettings" | "menuCommand">;

// What the main window asks of the program beyond its own parts: the settings window, and the commands of
// the program's menu (the welcome, the update check, quit and close).
export class Program {
  constructor(
    private readonly api: ProgramCommands,
    private readonly notices: Pick<Notices, "attempt">,
  ) {}

  async openSettings(tab: string | null = null): Promise<void> {
    await this.notices.attempt(() => this.api.openSettings(tab));
  }

  // Quit and close from the keyboard fail silently; the menus' entries show their failure.
  async menuCommand(id: string, quiet = false): Promise<void> {
    if (!quiet) return this.notices.attempt(() => this.api.menuCommand(id));
    await this.api.menuCommand(id).catch(() => undefined);
  }
}
