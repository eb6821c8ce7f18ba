import type { RecordingType, Settings } from "@generated/types";

// The quick-start popup's model: pure functions over a state that is replaced as a whole on every change.

export const QUICK_KINDS: readonly { kind: RecordingType; label: string }[] = [
  { kind: "meeting", label: "Meeting" },
  { kind: "brainstorm", label: "Brainstorm" },
  { kind: "prompt", label: "Prompt" },
];

export interface QuickPopupState {
  readonly projects: readonly string[];
  // As typed, not trimmed.
  readonly query: string;
  readonly highlight: number;
  readonly kind: RecordingType;
}

export interface QuickRow {
  kind: "project" | "create";
  name: string;
}

export interface QuickSubmission {
  action: "start" | "create-and-start";
  project: string;
  kind: RecordingType;
}

export type QuickAction =
  | { type: "query"; value: string }
  | { type: "move"; delta: 1 | -1 }
  | { type: "kind"; kind: RecordingType };

export const QUICK_EMPTY: QuickPopupState = { projects: [], query: "", highlight: 0, kind: "meeting" };

// Locale-independent, so that a Turkish desktop matches "inbox" to "INBOX" as everyone else does.
const folded = (text: string) => text.toLowerCase();

export function quickRows(projects: readonly string[], query: string): QuickRow[] {
  const wanted = folded(query.trim());
  const rows: QuickRow[] = projects
    .filter((name) => folded(name).includes(wanted))
    .map((name) => ({ kind: "project", name }));
  if (wanted !== "" && !projects.some((name) => folded(name) === wanted)) {
    rows.unshift({ kind: "create", name: query.trim() });
  }
  return rows;
}

export function quickHighlight(projects: readonly string[], query: string): number {
  const wanted = folded(query.trim());
  const index = quickRows(projects, query).findIndex((row) => row.kind === "project" && folded(row.name) === wanted);
  return Math.max(0, index);
}

export function quickInitial(settings: Pick<Settings, "lastProject" | "lastType">, projects: readonly string[]): QuickPopupState {
  return {
    projects,
    query: settings.lastProject,
    highlight: quickHighlight(projects, settings.lastProject),
    kind: settings.lastType,
  };
}

export function quickReduce(state: QuickPopupState, action: QuickAction): QuickPopupState {
  switch (action.type) {
    case "query":
      return { ...state, query: action.value, highlight: quickHighlight(state.projects, action.value) };
    case "move": {
      const last = quickRows(state.projects, state.query).length - 1;
      return { ...state, highlight: last < 0 ? 0 : Math.min(Math.max(state.highlight + action.delta, 0), last) };
    }
    case "kind":
      return { ...state, kind: action.kind };
  }
}

export function quickSubmissionFor(state: QuickPopupState): QuickSubmission | null {
  const row = quickRows(state.projects, state.query)[state.highlight];
  if (!row) return null;
  return { action: row.kind === "create" ? "create-and-start" : "start", project: row.name, kind: state.kind };
}
