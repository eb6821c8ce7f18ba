import type { IconName } from "../../controls/Icon/icons";
import type { RecordingEntry } from "@generated/types";
import { progressModel, type DetailStore, type PipelineProgress } from "../../viewmodel/detail";

export interface RowState {
  live: boolean;
  work: PipelineProgress | null;
  // "0%" … "100%" while a chunk is known.
  percent: string | null;
  selected: boolean;
}

type RowStore = Pick<DetailStore, "status" | "activeProject" | "pipeline" | "selected">;

export function rowState(store: RowStore, entry: RecordingEntry): RowState {
  const status = store.status;
  const live = status.recording && status.project === store.activeProject && status.dir === entry.folder;
  const work = live ? null : progressModel(store, store.activeProject, entry);
  const chunk = work?.chunk ?? null;
  return {
    live,
    work,
    percent: chunk === null ? null : `${Math.round(((chunk.index - 1) / chunk.total) * 100)}%`,
    selected: store.selected === entry.folder,
  };
}

export function kindIcon(kind: RecordingEntry["kind"]): IconName {
  switch (kind) {
    case "meeting":
      return "people";
    case "brainstorm":
      return "bulb";
    case "prompt":
      return "terminal";
    default:
      return "mic";
  }
}
