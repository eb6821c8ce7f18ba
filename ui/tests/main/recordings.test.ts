import type { RecordingEntry } from "@generated/types";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { MainStore } from "../../src/main/MainStore.svelte";
import { recordingMenuItems, rowMenuItems } from "../../src/main/recordings/recordingMenus";
import { rowState } from "../../src/main/recordings/rows";
import { toolbarModel } from "../../src/viewmodel/detail";
import { entry, FakeCore, idle, library, recordingIn, settle } from "./fake_core";

let core: FakeCore;
let store: MainStore;

beforeEach(() => {
  core = new FakeCore();
});

afterEach(() => {
  store?.dispose();
});

async function started(recordings: RecordingEntry[]) {
  library(core, { P: recordings });
  core.answer({ getSettings: () => ({ root: "/lib", lastProject: "P", lastType: "meeting", language: "de" }) });
  store = core.store();
  await store.init();
  await settle();
  return store;
}

describe("a row's state", () => {
  test.each([
    ["1 of 4 shows 0 %", { index: 1, total: 4 }, "0%"],
    ["3 of 4 shows 50 %", { index: 3, total: 4 }, "50%"],
    ["4 of 4 shows 75 %", { index: 4, total: 4 }, "75%"],
  ])("%s", async (_, chunk, percent) => {
    await started([entry("20250301-1000", { stage: "transcribing" })]);
    core.emit("pipeline-status", { project: "P", folder: "20250301-1000", stage: "transcribing", chunk, errorCode: null, errorMessage: null, output: null });
    await settle();
    const row = rowState(store.detail, store.recordings.recordings[0]!);
    expect(row.percent).toBe(percent);
    expect(row.work?.stage).toBe("transcribing");
  });

  test("the live row has no work; a row being written up has work without a percent", async () => {
    await started([entry("20250302-1000", { stage: null }), entry("20250301-1000", { stage: "transforming" })]);
    store.recorder.applyStatus(recordingIn("P", "20250302-1000"));
    const [live, writing] = store.recordings.recordings.map((item) => rowState(store.detail, item));
    expect([live!.live, live!.work]).toEqual([true, null]);
    expect([writing!.live, writing!.work?.stage, writing!.percent]).toEqual([false, "transforming", null]);
  });
});

function disabledIds(items: { id: string; disabled?: boolean }[]) {
  return items.filter((item) => item.disabled).map((item) => item.id);
}

describe("menus of a recording", () => {
  test.each([
    ["a plain row", {}, false, ["archive", "delete"], []],
    ["a live row", { stage: null }, true, ["archive", "delete"], ["archive", "delete"]],
    ["a row being processed", { stage: "transcribing" as const }, false, ["archive", "delete"], ["archive", "delete"]],
    ["an archived row", { archived: true }, false, ["unarchive", "delete"], []],
  ])("%s", async (_, overrides, live, ids, disabled) => {
    await started([entry("20250301-1000", overrides)]);
    if (live) store.recorder.applyStatus(recordingIn("P", "20250301-1000"));
    const items = rowMenuItems(store, store.recordings.recordings[0]!, rowState(store.detail, store.recordings.recordings[0]!));
    expect(items.map((item) => item.id)).toEqual(ids);
    expect(disabledIds(items)).toEqual(disabled);
  });

  test.each([
    ["a ready meeting", {}, ["rewrite-brainstorm", "rewrite-prompt"], []],
    ["one without audio", { audioBytes: 0 }, ["rewrite-brainstorm", "rewrite-prompt"], ["retranscribe"]],
    ["one with neither audio nor transcript", { audioBytes: null, hasTranscript: false }, ["rewrite-brainstorm", "rewrite-prompt"],
      ["retranscribe", "rewrite-brainstorm", "rewrite-prompt"]],
    ["one without a kind", { kind: null }, ["rewrite-meeting", "rewrite-brainstorm", "rewrite-prompt"], []],
    ["one being processed", { stage: "transcribing" as const }, ["rewrite-brainstorm", "rewrite-prompt"],
      ["retranscribe", "rewrite-brainstorm", "rewrite-prompt", "archive", "delete"]],
  ])("the viewer's More menu for %s", async (_, overrides, rewrites, disabled) => {
    await started([entry("20250301-1000", overrides)]);
    const items = recordingMenuItems(store, toolbarModel(store.viewer.model));
    expect(items.filter((item) => item.id.startsWith("rewrite-")).map((item) => item.id)).toEqual(rewrites);
    const notCopy = disabledIds(items).filter((id) => !["copy-path", "email", "export"].includes(id));
    expect(notCopy).toEqual(disabled);
    expect(items.find((item) => item.id === "reveal")?.label).toBe("Show in File Manager");
  });
});

describe("the recording dialogs", () => {
  test("deleting the live recording only says it is in progress", async () => {
    await started([entry("20250301-1000")]);
    store.recorder.applyStatus(recordingIn("P", "20250301-1000"));
    await store.recordings.askDeleteRecording("20250301-1000");
    expect([store.notices.dialog?.title, store.notices.dialog?.noCancel]).toEqual(["Recording in progress", true]);
    expect(core.callsOf("trashRecording")).toEqual([]);
  });

  test("deleting the selected last recording selects the new last one", async () => {
    const list = [entry("20250303-1000"), entry("20250302-1000"), entry("20250301-1000", { screenshots: 2 })];
    await started(list);
    await store.recordings.selectRecording("20250301-1000");
    await store.recordings.askDeleteRecording("20250301-1000");
    const spec = store.notices.dialog!;
    expect(spec.title).toBe("Delete recording?");
    expect(spec.subject).toEqual({ name: "Title 20250301-1000", detail: "Meeting · 1 Mar 2025 10:00 · 01:00" });
    expect(spec.list).toEqual({ label: "Moves to the Trash", items: ["Audio · 1 KB", "Transcript", "Summary", "2 screenshots"] });
    expect([spec.ok, spec.danger, spec.path]).toEqual(["Move to Trash", true, list[2]!.path]);
    core.answer({ trashRecording: () => list.slice(0, 2) });
    await spec.onOk("");
    await settle();
    expect(store.recordings.selected).toBe("20250302-1000");
    expect(core.callsOf("trashRecording")).toEqual([["P", "20250301-1000"]]);
  });

  test("transcribing again offers the languages, starting on the recording's own", async () => {
    await started([entry("20250301-1000", { language: "fr" }), entry("20250228-1000", { language: "auto", kind: "prompt" })]);
    core.answer({ languages: () => [{ code: "en", name: "English" }, { code: "fr", name: "French" }], retranscribeRecording: () => null });
    await store.recordings.askRetranscribe("20250301-1000");
    expect(store.notices.dialog?.body?.[1]).toBe("It was transcribed as French.");
    expect(store.notices.dialog?.select?.value).toBe("fr");
    expect(store.notices.dialog?.select?.items.map((item) => item.value)).toEqual(["auto", "en", "fr"]);
    await store.notices.dialog!.onOk("en");
    expect(core.callsOf("retranscribeRecording")).toEqual([["P", "20250301-1000", "en"]]);

    await store.recordings.askRetranscribe("20250228-1000");
    expect(store.notices.dialog?.body).toHaveLength(1);
    expect(store.notices.dialog?.body?.[0]).toContain("writes a new prompt");
    expect(store.notices.dialog?.select?.value).toBe("de");
    expect(core.callsOf("languages")).toHaveLength(1);
  });

  test.each([
    ["a summary replaced", {}, "meeting" as const, "brainstorm" as const,
      ["Quorvale writes a new summary from the transcript, with the brainstorm template.",
        "The current summary is replaced once the new one is ready, along with any edits you made to it."]],
    ["a summary kept beside a new prompt", {}, "meeting" as const, "prompt" as const,
      ["Quorvale writes a new prompt from the transcript, with the prompt template.",
        "The summary it has now stays in the recording's folder."]],
    ["no transcript yet", { hasTranscript: false, hasOutput: false }, "meeting" as const, "prompt" as const,
      ["Quorvale transcribes the audio, then writes a prompt with the prompt template."]],
  ])("writing again: %s", async (_, overrides, kind, next, body) => {
    await started([entry("20250301-1000", { ...overrides, kind })]);
    core.answer({ rewriteRecording: () => null });
    store.recordings.askRewrite("20250301-1000", next);
    expect(store.notices.dialog?.body).toEqual(body);
    await store.notices.dialog!.onOk("");
    expect(core.callsOf("rewriteRecording")).toEqual([["P", "20250301-1000", next]]);
    expect([store.recordings.recordings[0]!.kind, store.recordings.recordings[0]!.stage]).toEqual([next, "transcribing"]);
  });

  test("a refused delete stays in the dialog: its failure reaches the dialog and the list is unchanged", async () => {
    await started([entry("20250301-1000")]);
    core.answer({ trashRecording: () => Promise.reject({ code: "io_error", message: "busy" }) });
    await store.recordings.askDeleteRecording("20250301-1000");
    await expect(store.notices.dialog!.onOk("")).rejects.toEqual({ code: "io_error", message: "busy" });
    expect(store.recordings.recordings).toHaveLength(1);
    expect(store.recorder.status).toEqual(idle);
  });
});
