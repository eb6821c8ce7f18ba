import type { MenuItem } from "../api/menus";
import { fileManagerName } from "../api/platform";
import type { MainStore } from "./MainStore.svelte";
import type { Program } from "./program";

// The project's menu, from its more button or a right-click on its row.
export function projectMenuItems(store: Pick<MainStore, "library" | "importer">, name: string): MenuItem[] {
  const archived = store.library.archivedProjects.includes(name);
  const place = fileManagerName();
  const items: MenuItem[] = [
    { id: "import", label: "Import Audio…", action: () => void store.importer.chooseImport(name) },
    { id: "rename", label: "Rename…", separatorBefore: true, action: () => void store.library.askRename(name) },
    { id: "reveal", label: `Show in ${place}`, action: () => void store.library.reveal(name) },
    { id: "templates", label: `Show Templates in ${place}`, action: () => void store.library.revealTemplates(name) },
  ];
  if (archived) {
    items.push({
      id: "unarchive",
      label: "Unarchive Project",
      separatorBefore: true,
      action: () => void store.library.setProjectArchived(name, false),
    });
  } else if (name.toLowerCase() !== "inbox") {
    items.push({
      id: "archive",
      label: "Archive Project",
      separatorBefore: true,
      action: () => void store.library.setProjectArchived(name, true),
    });
  }
  items.push({
    id: "delete",
    label: "Delete Project…",
    separatorBefore: true,
    danger: true,
    action: () => void store.library.askDelete(name),
  });
  return items;
}

// The "Settings and more" menu at the foot of the sidebar.
export function appMenuItems(program: Program): MenuItem[] {
  return [
    { id: "settings", label: "Settings…", accelerator: "CmdOrCtrl+,", action: () => void program.openSettings() },
    { id: "welcome", label: "Welcome to Quorvale…", action: () => void program.menuCommand("welcome") },
    { id: "check-updates", label: "Check for Updates…", action: () => void program.menuCommand("check-updates") },
    {
      id: "quit-app",
      label: "Quit",
      accelerator: "CmdOrCtrl+Q",
      separatorBefore: true,
      action: () => void program.menuCommand("quit-app"),
    },
  ];
}
