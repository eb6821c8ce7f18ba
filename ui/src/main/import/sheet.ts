import type { ImportRow } from "./importer.svelte";

// "New project…" in the project choice: a value no project name can take, since names never hold a slash.
export const newProjectChoice = "/new";

export function chosenRows(rows: readonly ImportRow[]): ImportRow[] {
  return rows.filter((row) => row.include && row.problem === null);
}

// The projects offered: every unarchived one, and the suggestion even when it is archived, in list order.
export function projectChoices(
  projects: readonly string[],
  archived: readonly string[],
  suggested: string,
): { value: string; label: string }[] {
  return [
    ...projects
      .filter((name) => !archived.includes(name) || name === suggested)
      .map((name) => ({ value: name, label: name })),
    { value: newProjectChoice, label: "New project…" },
  ];
}

// The choice a new sheet opens with: the project named like the suggestion, whatever its case, else a new
// project of that name.
export function initialChoice(projects: readonly string[], suggested: string): { choice: string; newName: string } {
  const lower = suggested.toLowerCase();
  const existing = projects.find((name) => name.toLowerCase() === lower);
  return existing !== undefined ? { choice: existing, newName: "" } : { choice: newProjectChoice, newName: suggested };
}

export function targetProject(choice: string, newName: string): string {
  return choice === newProjectChoice ? newName.trim() : choice;
}
