import type { ErrorCode } from "@generated/errors";
import type {
  ChunkProgress,
  PipelineStatus,
  Provider,
  RecordingDoc,
  RecordingEntry,
  RecordingStatus,
} from "@generated/types";
import { formatDuration, formatFolderDate, recordingKey } from "./format";
import { documentFile, kindLabel, outputFile, recordingTitle, type DocView } from "./labels";
import { ioSentence } from "../api/ioSentences";

export interface DocState {
  key: string;
  view: DocView;
  status: "loading" | "ready" | "missing" | "error";
  doc: RecordingDoc | null;
  file: string | null;
  message: string | null;
}

// The fields of the main window's store that the viewer's model reads; it never writes them.
export interface DetailStore {
  loading: boolean;
  projects: readonly string[];
  activeProject: string | null;
  recordingsLoading: boolean;
  recordings: readonly RecordingEntry[];
  selected: string | null;
  view: DocView;
  status: Pick<RecordingStatus, "recording" | "project" | "dir">;
  pipeline: Pick<PipelineStatus, "project" | "folder" | "chunk"> | null;
  retrying: ReadonlySet<string>;
  doc: DocState | null;
}

export type OutputLabel = "Summary" | "Prompt";
export type ActiveStage = "transcribing" | "transforming";

export interface DetailHeader {
  title: string;
  subtitle: string;
  outputLabel: OutputLabel;
}

export interface PipelineProgress {
  stage: ActiveStage;
  chunk: ChunkProgress | null;
  output: "summary" | "prompt";
}

export type DetailModel =
  | { kind: "loading"; header: DetailHeader | null; view: DocView }
  | { kind: "no-projects" }
  | { kind: "no-selection"; emptyProject: boolean }
  | { kind: "recording"; header: DetailHeader }
  | {
      kind: "in-progress";
      header: DetailHeader;
      label: string;
      stage: ActiveStage;
      progress: PipelineProgress | null;
      view: DocView;
      doc: DocState | null;
    }
  | {
      kind: "failed";
      header: DetailHeader;
      project: string;
      folder: string;
      code: ErrorCode;
      message: string;
      retrying: boolean;
      downloadModel: boolean;
      openSettings: boolean;
      setKey: "openai" | "anthropic" | null;
      view: DocView;
      doc: DocState | null;
    }
  | { kind: "ready"; header: DetailHeader; view: DocView; doc: RecordingDoc }
  | { kind: "missing"; header: DetailHeader; view: DocView; file: string; message: string };

export interface ViewerToolbar {
  shown: boolean;
  view: DocView;
  outputLabel: OutputLabel;
  copyEnabled: boolean;
  file: string;
}

type ProgressEntry = Pick<RecordingEntry, "folder" | "stage" | "output" | "kind">;

function activeStage(entry: Pick<RecordingEntry, "stage">): ActiveStage | null {
  return entry.stage === "transcribing" || entry.stage === "transforming" ? entry.stage : null;
}

export function progressModel(
  store: Pick<DetailStore, "pipeline">,
  project: string | null,
  entry: ProgressEntry,
): PipelineProgress | null {
  const stage = activeStage(entry);
  if (!stage) return null;
  const pipeline = store.pipeline;
  const chunk =
    stage === "transcribing" && pipeline && pipeline.project === project && pipeline.folder === entry.folder
      ? pipeline.chunk
      : null;
  const output = (outputFile(entry) ?? "summary.md") === "prompt.md" ? "prompt" : "summary";
  return { stage, chunk, output };
}

export function progressLabel(progress: PipelineProgress): string {
  if (progress.stage === "transforming") return `Writing ${progress.output}`;
  if (progress.chunk) return `Transcribing · ${progress.chunk.index} of ${progress.chunk.total}`;
  return "Transcribing";
}

export function progressText(
  store: Pick<DetailStore, "pipeline" | "activeProject">,
  entry: ProgressEntry,
  stage: ActiveStage,
): string {
  if (stage === "transforming") return `Writing ${outputFile(entry) ?? "summary.md"}…`;
  const pipeline = store.pipeline;
  if (pipeline && pipeline.project === store.activeProject && pipeline.folder === entry.folder && pipeline.chunk) {
    return `Transcribing… chunk ${pipeline.chunk.index} of ${pipeline.chunk.total}`;
  }
  return "Transcribing…";
}

export function docKey(store: Pick<DetailStore, "activeProject" | "selected" | "view">): string {
  return `${store.activeProject}/${store.selected}/${store.view}`;
}

// A document state left from another selection or view is never shown.
export function currentDoc(store: Pick<DetailStore, "doc" | "activeProject" | "selected" | "view">): DocState | null {
  return store.doc !== null && store.doc.key === docKey(store) ? store.doc : null;
}

function header(store: DetailStore, entry: RecordingEntry): DetailHeader {
  const parts = [
    store.activeProject,
    kindLabel(entry.kind),
    entry.imported ? "Imported" : null,
    formatFolderDate(entry.folder),
    entry.durationMs ? formatDuration(entry.durationMs) : null,
  ];
  return {
    title: recordingTitle(entry, false),
    subtitle: parts.filter((part): part is string => typeof part === "string" && part !== "").join(" · "),
    outputLabel: outputFile(entry) === "prompt.md" ? "Prompt" : "Summary",
  };
}

// Both OpenAI slots are set on the OpenAI key's row. A failure stored before failures named their service
// still offers a key to set, the Anthropic one as for any failure that names no OpenAI service; its message
// says which one to add.
function setKeyFor(code: ErrorCode, provider: Provider | undefined): "openai" | "anthropic" | null {
  if (code !== "missing_api_key") return null;
  return provider === "openai" || provider === "openai_writing" ? "openai" : "anthropic";
}

export function detailModel(store: DetailStore): DetailModel {
  const view = store.view;
  if (store.loading) return { kind: "loading", header: null, view };
  if (store.projects.length === 0) return { kind: "no-projects" };
  const entry = store.selected === null ? undefined : store.recordings.find((item) => item.folder === store.selected);
  if (store.activeProject === null || store.selected === null) {
    if (store.recordingsLoading) return { kind: "loading", header: null, view };
    return { kind: "no-selection", emptyProject: store.activeProject !== null && store.recordings.length === 0 };
  }
  if (store.recordingsLoading) return { kind: "loading", header: null, view };
  if (!entry) return { kind: "no-selection", emptyProject: store.recordings.length === 0 };

  const top = header(store, entry);
  const project = store.activeProject;
  if (store.status.recording && store.status.project === project && store.status.dir === entry.folder) {
    return { kind: "recording", header: top };
  }
  const doc = currentDoc(store);
  const stage = activeStage(entry);
  if (stage) {
    return {
      kind: "in-progress",
      header: top,
      label: progressText(store, entry, stage),
      stage,
      progress: progressModel(store, project, entry),
      view,
      doc,
    };
  }
  if (entry.stage === "failed") {
    const code = entry.errorCode ?? "unknown";
    const message = code === "io_error" ? ioSentence(entry.errorMessage ?? "") : (entry.errorMessage ?? "");
    return {
      kind: "failed",
      header: top,
      project,
      folder: entry.folder,
      code,
      message,
      retrying: store.retrying.has(recordingKey(project, entry.folder)),
      downloadModel: code === "whisper_model_missing",
      openSettings: code === "whisper_unavailable",
      setKey: setKeyFor(code, entry.errorProvider),
      view,
      doc,
    };
  }
  if (doc === null || doc.status === "loading") return { kind: "loading", header: top, view };
  if (doc.status === "ready" && doc.doc) return { kind: "ready", header: top, view, doc: doc.doc };
  return {
    kind: "missing",
    header: top,
    view,
    file: doc.file ?? documentFile(entry, view) ?? "",
    message: doc.message ?? "This document could not be read",
  };
}

export function toolbarFile(outputLabel: string, view: DocView): string {
  if (view === "transcript") return "transcript.md";
  return outputLabel === "Prompt" ? "prompt.md" : "summary.md";
}

export function toolbarModel(model: DetailModel): ViewerToolbar {
  const hidden: ViewerToolbar = {
    shown: false,
    view: "output",
    outputLabel: "Summary",
    copyEnabled: false,
    file: "summary.md",
  };
  switch (model.kind) {
    case "no-projects":
    case "no-selection":
    case "recording":
      return hidden;
    case "loading":
      if (!model.header) return hidden;
      return shownBar(model.view, model.header.outputLabel, false);
    case "in-progress":
    case "failed":
      return shownBar(
        model.view,
        model.header.outputLabel,
        model.view === "transcript" && model.doc?.status === "ready",
      );
    case "missing":
      return shownBar(model.view, model.header.outputLabel, false);
    case "ready":
      return { shown: true, view: model.view, outputLabel: model.header.outputLabel, copyEnabled: true, file: model.doc.file };
  }
}

function shownBar(view: DocView, outputLabel: OutputLabel, copyEnabled: boolean): ViewerToolbar {
  return { shown: true, view, outputLabel, copyEnabled, file: toolbarFile(outputLabel, view) };
}
