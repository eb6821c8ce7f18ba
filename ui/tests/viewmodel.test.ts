import type { RecordingEntry } from "@generated/types";
import { describe, expect, test } from "vitest";
import * as vm from "../src/viewmodel";
import type { DetailStore, DocState } from "../src/viewmodel";

function entry(fields: Partial<RecordingEntry> = {}): RecordingEntry {
  return {
    folder: "20250307-0905",
    path: "/home/ann/Quorvale/Team/20250307-0905",
    audioBytes: null,
    stage: null,
    errorCode: null,
    errorMessage: null,
    output: null,
    kind: null,
    durationMs: null,
    screenshots: 0,
    hasTranscript: false,
    hasOutput: false,
    title: null,
    language: null,
    imported: null,
    archived: false,
    ...fields,
  };
}

describe("recordingKey", () => {
  test("joins project and folder with a slash", () => {
    expect(vm.recordingKey("Team", "20250307-0905")).toBe("Team/20250307-0905");
  });
});

describe("formatElapsed", () => {
  test.each([
    [0, "00:00"],
    [999, "00:00"],
    [-5, "00:00"],
    [599_000, "09:59"],
    [3_599_999, "59:59"],
    [3_600_000, "1:00:00"],
    [3_723_000, "1:02:03"],
    [43_200_000, "12:00:00"],
    [360_000_000, "100:00:00"],
  ])("%i ms is %s", (ms, text) => {
    expect(vm.formatElapsed(ms)).toBe(text);
  });
});

describe("formatDuration", () => {
  test.each([
    [null, "—"],
    [undefined, "—"],
    [0, "00:00"],
    [65_000, "01:05"],
  ])("%j is %s", (ms, text) => {
    expect(vm.formatDuration(ms)).toBe(text);
  });
});

describe("formatFolderDate", () => {
  test.each([
    ["20250307-0905", "7 Mar 2025 09:05"],
    ["20250307-0905-2", "7 Mar 2025 09:05"],
    ["20251231-2359", "31 Dec 2025 23:59"],
    ["20250231-1200", "31 Feb 2025 12:00"],
    ["20250101-2599", "1 Jan 2025 25:99"],
    ["20251301-1200", "20251301-1200"],
    ["20250001-1200", "20250001-1200"],
    ["20250132-1200", "20250132-1200"],
    ["20250100-1200", "20250100-1200"],
    ["20250101-1200-x", "20250101-1200-x"],
    ["20250101-1200-", "20250101-1200-"],
    ["2025010-1200", "2025010-1200"],
    ["Team notes", "Team notes"],
  ])("%s reads %s", (name, text) => {
    expect(vm.formatFolderDate(name)).toBe(text);
  });
});

describe("formatFolderDateShort", () => {
  test.each([
    ["20250307-0905", 2025, "7 Mar, 09:05"],
    ["20241231-2359", 2025, "31 Dec 2024, 23:59"],
    ["20250307-0905-3", 2024, "7 Mar 2025, 09:05"],
    ["20251301-1200", 2025, "20251301-1200"],
  ])("%s in %i reads %s", (name, year, text) => {
    expect(vm.formatFolderDateShort(name, year)).toBe(text);
  });

  test("the year defaults to the local clock's", () => {
    const year = new Date().getFullYear();
    expect(vm.formatFolderDateShort(`${year}0102-0304`)).toBe("2 Jan, 03:04");
    expect(vm.formatFolderDateShort(`${year - 1}0102-0304`)).toBe(`2 Jan ${year - 1}, 03:04`);
  });
});

describe("plural", () => {
  test.each([
    [0, "recording", undefined, "0 recordings"],
    [1, "recording", undefined, "1 recording"],
    [2, "summary", "summaries", "2 summaries"],
    [1, "summary", "summaries", "1 summary"],
  ])("%i %s", (count, word, form, text) => {
    expect(vm.plural(count, word, form)).toBe(text);
  });
});

describe("formatSize", () => {
  test.each([
    [0, "1 KB"],
    [512, "1 KB"],
    [1_536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [10_433_332, "10.0 MB"],
    [10_485_760, "10 MB"],
    [15_728_640, "15 MB"],
    [3 * 1024 ** 3, "3072 MB"],
  ])("%i bytes is %s", (bytes, text) => {
    expect(vm.formatSize(bytes)).toBe(text);
  });
});

describe("kindLabel", () => {
  test.each([
    ["meeting", "Meeting"],
    ["brainstorm", "Brainstorm"],
    ["prompt", "Prompt"],
    [null, "Recording"],
    ["lecture", "Recording"],
  ])("%j is %s", (kind, label) => {
    expect(vm.kindLabel(kind)).toBe(label);
  });
});

describe("recordingTitle", () => {
  test.each([
    [{ title: "Standup" }, true, "Recording…"],
    [{ title: "Standup" }, false, "Standup"],
    [{ title: "" }, false, "Untitled recording"],
    [{ title: null }, false, "Untitled recording"],
  ])("%j live %s is %s", (fields, live, title) => {
    expect(vm.recordingTitle(entry(fields), live)).toBe(title);
  });
});

describe("outputFile and documentFile", () => {
  test.each([
    [{ output: "prompt.md", kind: "meeting" }, "prompt.md"],
    [{ output: "summary.md", kind: "prompt" }, "summary.md"],
    [{ output: "other.md", kind: "prompt" }, "prompt.md"],
    [{ kind: "brainstorm" }, "summary.md"],
    [{}, null],
  ] as [Partial<RecordingEntry>, string | null][])("%j gives %j", (fields, file) => {
    expect(vm.outputFile(entry(fields))).toBe(file);
    expect(vm.documentFile(entry(fields), "output")).toBe(file);
    expect(vm.documentFile(entry(fields), "transcript")).toBe("transcript.md");
  });
});

describe("recordingContents", () => {
  test.each([
    [{}, []],
    [{ audioBytes: 2_097_152, hasTranscript: true, hasOutput: true, kind: "meeting", screenshots: 3 },
      ["Audio · 2.0 MB", "Transcript", "Summary", "3 screenshots"]],
    [{ hasOutput: true, output: "prompt.md", screenshots: 1 }, ["Prompt", "1 screenshot"]],
    [{ audioBytes: 0 }, ["Audio · 1 KB"]],
  ] as [Partial<RecordingEntry>, string[]][])("%j lists %j", (fields, lines) => {
    expect(vm.recordingContents(entry(fields))).toEqual(lines);
  });
});

describe("projectContents", () => {
  test.each([
    [[], ["The empty project folder"]],
    [[{}], ["1 recording with its audio"]],
    [[{ hasOutput: true, kind: "prompt" }, { hasOutput: true }, { hasTranscript: true, screenshots: 2 }],
      ["3 recordings with their audio", "1 transcript", "1 summary", "1 prompt", "2 screenshots"]],
    [[{ hasOutput: true, kind: "meeting" }, { hasOutput: true, output: "summary.md" }],
      ["2 recordings with their audio", "2 summaries"]],
  ] as [Partial<RecordingEntry>[], string[]][])("%j", (fields, lines) => {
    expect(vm.projectContents(fields.map(entry))).toEqual(lines);
  });
});

const idleStatus = { recording: false, project: null, dir: null };

function store(fields: Partial<DetailStore> = {}): DetailStore {
  return {
    loading: false,
    projects: ["Team"],
    activeProject: "Team",
    recordingsLoading: false,
    recordings: [entry({ kind: "meeting", durationMs: 65_000 })],
    selected: "20250307-0905",
    view: "output",
    status: idleStatus,
    pipeline: null,
    retrying: new Set(),
    doc: null,
    ...fields,
  };
}

function docState(fields: Partial<DocState> = {}): DocState {
  return { key: "Team/20250307-0905/output", view: "output", status: "ready",
    doc: { file: "summary.md", path: "/x/summary.md", content: "# Hi" }, file: null, message: null, ...fields };
}

describe("progressModel and progressLabel", () => {
  const chunk = { index: 2, total: 5 };
  const pipeline = { project: "Team", folder: "20250307-0905", chunk };
  test.each([
    ["no stage", { stage: null }, pipeline, null, null],
    ["done", { stage: "done" }, pipeline, null, null],
    ["transcribing with its chunk", { stage: "transcribing" }, pipeline,
      { stage: "transcribing", chunk, output: "summary" }, "Transcribing · 2 of 5"],
    ["transcribing, another folder's chunk", { stage: "transcribing" }, { ...pipeline, folder: "x" },
      { stage: "transcribing", chunk: null, output: "summary" }, "Transcribing"],
    ["transforming a prompt", { stage: "transforming", kind: "prompt" }, pipeline,
      { stage: "transforming", chunk: null, output: "prompt" }, "Writing prompt"],
    ["transforming without a kind", { stage: "transforming" }, null,
      { stage: "transforming", chunk: null, output: "summary" }, "Writing summary"],
  ] as const)("%s", (_name, fields, last, progress, label) => {
    const model = vm.progressModel(store({ pipeline: last }), "Team", entry(fields as Partial<RecordingEntry>));
    expect(model).toEqual(progress);
    if (model) expect(vm.progressLabel(model)).toBe(label);
  });
});

describe("docKey and currentDoc", () => {
  test("a document state of another selection or view is not current", () => {
    expect(vm.docKey(store())).toBe("Team/20250307-0905/output");
    expect(vm.currentDoc(store({ doc: docState() }))).not.toBeNull();
    expect(vm.currentDoc(store({ doc: docState(), view: "transcript" }))).toBeNull();
    expect(vm.currentDoc(store({ doc: null }))).toBeNull();
  });
});

describe("detailModel", () => {
  const header = { title: "Untitled recording", subtitle: "Team · Meeting · 7 Mar 2025 09:05 · 01:05", outputLabel: "Summary" };
  test.each([
    ["loading", { loading: true }, { kind: "loading", header: null, view: "output" }],
    ["no projects", { projects: [] }, { kind: "no-projects" }],
    ["projects but no active project", { activeProject: null, selected: null }, { kind: "no-selection", emptyProject: false }],
    ["no active project while its list loads", { activeProject: null, recordingsLoading: true },
      { kind: "loading", header: null, view: "output" }],
    ["an empty project", { recordings: [], selected: null }, { kind: "no-selection", emptyProject: true }],
    ["a list that loads", { recordingsLoading: true }, { kind: "loading", header: null, view: "output" }],
    ["a selection no longer listed", { selected: "gone" }, { kind: "no-selection", emptyProject: false }],
    ["the running recording, even when it reads failed",
      { status: { recording: true, project: "Team", dir: "20250307-0905" },
        recordings: [entry({ kind: "meeting", durationMs: 65_000, stage: "failed" })] },
      { kind: "recording", header }],
    ["a stale document", { doc: docState({ key: "Team/other/output" }) }, { kind: "loading", header, view: "output" }],
    ["a ready document", { doc: docState() },
      { kind: "ready", header, view: "output", doc: { file: "summary.md", path: "/x/summary.md", content: "# Hi" } }],
    ["a missing transcript without a message",
      { view: "transcript", doc: docState({ key: "Team/20250307-0905/transcript", view: "transcript", status: "missing", doc: null }) },
      { kind: "missing", header, view: "transcript", file: "transcript.md", message: "This document could not be read" }],
    ["an unreadable document with its own texts",
      { doc: docState({ status: "error", doc: null, file: "summary.md", message: "Permission denied" }) },
      { kind: "missing", header, view: "output", file: "summary.md", message: "Permission denied" }],
  ] as [string, Partial<DetailStore>, vm.DetailModel][])("%s", (_name, fields, model) => {
    expect(vm.detailModel(store(fields))).toEqual(model);
  });

  test("the header leaves out what is absent and names an import and a prompt", () => {
    const imported = entry({ kind: "prompt", title: "Idea", imported: { source: "file" } as never, durationMs: 0 });
    const model = vm.detailModel(store({ recordings: [imported], doc: docState() }));
    expect(model.kind === "ready" && model.header).toEqual({
      title: "Idea", subtitle: "Team · Prompt · Imported · 7 Mar 2025 09:05", outputLabel: "Prompt" });
  });

  test("a recording in progress carries its label, progress and document", () => {
    const running = entry({ stage: "transcribing" });
    const pipeline = { project: "Team", folder: running.folder, chunk: { index: 1, total: 4 } };
    const model = vm.detailModel(store({ recordings: [running], pipeline, doc: docState() }));
    expect(model).toMatchObject({ kind: "in-progress", label: "Transcribing… chunk 1 of 4", stage: "transcribing",
      progress: { stage: "transcribing", chunk: { index: 1, total: 4 }, output: "summary" }, doc: docState() });
    const writing = vm.detailModel(store({ recordings: [entry({ stage: "transforming", kind: "prompt" })] }));
    expect(writing).toMatchObject({ kind: "in-progress", label: "Writing prompt.md…", doc: null });
  });

  // The key to set follows the service the failure names, never its message.
  test.each([
    ["whisper_model_missing", "no model", undefined, { downloadModel: true, openSettings: false, setKey: null }],
    ["whisper_unavailable", "no engine", undefined, { downloadModel: false, openSettings: true, setKey: null }],
    ["missing_api_key", "Set your OpenAI key", "openai", { setKey: "openai" }],
    ["missing_api_key", "Set your openai key", "openai", { setKey: "openai" }],
    ["missing_api_key", "Set your OpenAI key", "anthropic", { setKey: "anthropic" }],
    ["missing_api_key", "Add your OpenAI API key", "openai_writing", { setKey: "openai" }],
    ["missing_api_key", "Set your OpenAI key", undefined, { setKey: "anthropic" }],
    ["provider_auth_failed", "OpenAI refused the key", "openai", { setKey: null }],
    [null, null, undefined, { code: "unknown", message: "", setKey: null }],
    ["io_error", "NotFound", undefined, { message: "The file or folder does not exist.", setKey: null }],
    ["io_error", "disk full", undefined, { message: "disk full", setKey: null }],
  ] as const)("a failure %j %j naming %j", (code, message, provider, expected) => {
    const failed = entry({ stage: "failed", errorCode: code, errorMessage: message });
    if (provider !== undefined) failed.errorProvider = provider;
    const model = vm.detailModel(store({ recordings: [failed], retrying: new Set(["Team/20250307-0905"]) }));
    expect(model).toMatchObject({ kind: "failed", project: "Team", folder: "20250307-0905", retrying: true, ...expected });
  });
});

describe("toolbarFile", () => {
  test.each([
    ["Summary", "output", "summary.md"],
    ["Prompt", "output", "prompt.md"],
    ["Prompt", "transcript", "transcript.md"],
    ["anything", "output", "summary.md"],
  ] as const)("%s on %s is %s", (label, view, file) => {
    expect(vm.toolbarFile(label, view)).toBe(file);
  });
});

describe("toolbarModel", () => {
  const header = { title: "t", subtitle: "s", outputLabel: "Prompt" } as const;
  const hidden = { shown: false, view: "output", outputLabel: "Summary", copyEnabled: false, file: "summary.md" };
  const ready = docState({ status: "ready" });
  test.each([
    ["no projects", { kind: "no-projects" }, hidden],
    ["recording", { kind: "recording", header }, hidden],
    ["loading without a header", { kind: "loading", header: null, view: "transcript" }, hidden],
    ["loading with a header", { kind: "loading", header, view: "output" },
      { shown: true, view: "output", outputLabel: "Prompt", copyEnabled: false, file: "prompt.md" }],
    ["in progress on the output view with a transcript loaded",
      { kind: "in-progress", header, label: "", stage: "transcribing", progress: null, view: "output", doc: ready },
      { shown: true, view: "output", outputLabel: "Prompt", copyEnabled: false, file: "prompt.md" }],
    ["in progress on the transcript view",
      { kind: "in-progress", header, label: "", stage: "transcribing", progress: null, view: "transcript", doc: ready },
      { shown: true, view: "transcript", outputLabel: "Prompt", copyEnabled: true, file: "transcript.md" }],
    ["missing", { kind: "missing", header, view: "output", file: "x", message: "m" },
      { shown: true, view: "output", outputLabel: "Prompt", copyEnabled: false, file: "prompt.md" }],
    ["ready", { kind: "ready", header, view: "output", doc: { file: "prompt.md", path: "p", content: "" } },
      { shown: true, view: "output", outputLabel: "Prompt", copyEnabled: true, file: "prompt.md" }],
  ] as [string, vm.DetailModel, vm.ViewerToolbar][])("%s", (_name, model, toolbar) => {
    expect(vm.toolbarModel(model)).toEqual(toolbar);
  });
});

describe("systemAudioOff", () => {
  test.each([
    ["micSystem", false],
    ["micOnly", true],
    [null, true],
  ] as const)("%j is %s", (capture, off) => {
    expect(vm.systemAudioOff(capture)).toBe(off);
  });
});

describe("pushLevel", () => {
  const filled = (n: number) => Array.from({ length: n }, (_, i) => i / 100);
  test.each([
    ["an empty history", [], { mic: 0.3, system: 0.5 }, [0.5]],
    ["a level above 1", [], { mic: 1.7, system: null }, [1]],
    ["a negative level", [], { mic: -0.2, system: null }, [0]],
    ["a null system", [0.1], { mic: 0.2, system: null }, [0.1, 0.2]],
  ])("%s", (_name, history, level, next) => {
    expect(vm.pushLevel(history, level)).toEqual(next);
  });

  test.each([
    [39, 40, 0],
    [40, 40, 0.01],
    [45, 40, 0.06],
  ])("with %i values it returns %i, oldest kept %f", (length, returned, oldest) => {
    const history = filled(length);
    const next = vm.pushLevel(history, { mic: 0.9, system: 0 });
    expect(next).toHaveLength(returned);
    expect(next[0]).toBe(oldest);
    expect(next.at(-1)).toBe(0.9);
    expect(history).toHaveLength(length);
    expect(next).not.toBe(history);
  });
});

describe("withScreenshotRoot", () => {
  test.each([
    ["# Notes\n\n![Slide](shot-01m23s.png)\n\n", "C:\\a\\b\\summary.md",
      "# Notes\n\n![Slide](shot-01m23s.png)\n\nScreenshot root: C:\\a\\b\n"],
    ["![](shot-1.png)", "/home/ann/Quorvale/Team/20250307-0905/summary.md",
      "![](shot-1.png)\n\nScreenshot root: /home/ann/Quorvale/Team/20250307-0905\n"],
    ["![Slide](Shot-01m23s.png)", "/x/summary.md", "![Slide](Shot-01m23s.png)"],
    ["![Slide](shot_01.png)", "/x/summary.md", "![Slide](shot_01.png)"],
    ["![a\nb](shot-1.png)", "/x/summary.md", "![a\nb](shot-1.png)"],
    ["no pictures", "/x/summary.md", "no pictures"],
  ])("%j", (markdown, path, result) => {
    expect(vm.withScreenshotRoot(markdown, path)).toBe(result);
  });
});
