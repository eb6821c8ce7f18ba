import type { ImportCandidate } from "@generated/types";
import { flushSync } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import ImportSheet from "../../src/main/import/ImportSheet.svelte";
import type { MainStore } from "../../src/main/MainStore.svelte";
import { deferred, entry, FakeCore, library, settle } from "./fake_core";
import { $, mountPart, takeDownPart } from "./mounted_part";

// The import sheet over a store that probed the files: its title, fields and button as the rows are
// chosen, and what it sends.
let store: MainStore | null = null;

afterEach(takeDownPart);

function candidate(file: string, problem: string | null = null): ImportCandidate {
  return { path: `/in/${file}`, file, title: file.split(".")[0]!, recordedAt: "2025-03-02T10:00", durationMs: 61_000, bytes: 2048, problem };
}

async function sheetFor(candidates: ImportCandidate[], suggested: string | null = null) {
  const core = new FakeCore();
  library(core, { Alpha: [entry("a1")], Beta: [] });
  core.answer({ probeImport: () => candidates, languages: () => [{ code: "de", name: "German" }] });
  store = core.store();
  await store.init();
  await settle();
  mountPart(store, ImportSheet);
  await store.importer.openImport(candidates.map((row) => row.path), suggested);
  flushSync();
  return core;
}

const okText = () => $("#import-ok")!.textContent!.trim();
const okDisabled = () => $<HTMLButtonElement>("#import-ok")!.disabled;

describe("the import sheet", () => {
  test.each([
    ["one file", [candidate("a.m4a")], "Import recording", "Import", false],
    ["two good files", [candidate("a.m4a"), candidate("b.wav")], "Import recordings", "Import 2 recordings", false],
    ["a good and a problem file", [candidate("a.m4a"), candidate("n.txt", "Not an audio file")], "Import recordings", "Import", false],
    ["only a problem file", [candidate("n.txt", "Not an audio file")], "Import recording", "Import", true],
  ])("%s", async (_, rows, title, ok, disabled) => {
    await sheetFor(rows);
    expect($("#import-title")!.textContent!.trim()).toBe(title);
    expect(okText()).toBe(ok);
    expect(okDisabled()).toBe(disabled);
    const problem = $<HTMLButtonElement>("#import-files .file.problem .tick");
    if (problem) {
      expect(problem.disabled).toBe(true);
      expect(problem.getAttribute("aria-checked")).toBe("false");
    }
  });

  test("unticking a row locks its fields and counts it out", async () => {
    await sheetFor([candidate("a.m4a"), candidate("b.wav"), candidate("c.mp3")]);
    const tick = $<HTMLButtonElement>('[aria-label="Import b.wav"]')!;
    tick.click();
    flushSync();
    expect(okText()).toBe("Import 2 recordings");
    expect(tick.closest(".file")!.classList.contains("off")).toBe(true);
    expect($<HTMLInputElement>('[aria-label="Title for b.wav"]')!.disabled).toBe(true);
    expect($("#import-files .file .meta")!.textContent).toBe("a.m4a · 01:01 · 2 KB");
  });

  test("a suggestion that is no project opens on a new project of that name, which OK sends; a refusal shows in the sheet", async () => {
    const core = await sheetFor([candidate("a.m4a")], "Interviews");
    const name = $<HTMLInputElement>("#import-new-project")!;
    expect(name.value).toBe("Interviews");
    await vi.waitFor(() => expect(document.querySelector("#import-language")).not.toBe(null));
    const refused = deferred<never>();
    core.answer({ importRecordings: () => refused.promise });
    name.value = "  Clients  ";
    name.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    $("#import-ok")!.click();
    flushSync();
    expect(okText()).toBe("Importing…");
    expect(name.disabled).toBe(true);
    // Escape while the import runs closes nothing: the sheet stays for its answer.
    $("#import-dialog")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    flushSync();
    expect($("#import-dialog")).not.toBe(null);
    refused.reject({ code: "invalid_project_name", message: "That name is taken by a file" });
    await vi.waitFor(() => expect($("#import-error")?.textContent).toBe("That name is taken by a file"));
    expect(core.callsOf("importRecordings")[0]![0]).toMatchObject({ project: "Clients", language: "auto", kind: "meeting" });
    expect(store!.importer.importSheet).not.toBe(null);
    expect($("#import-dialog")).not.toBe(null);
    expect(okText()).toBe("Import");
    $("#import-dialog")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(store!.importer.importSheet).toBe(null));
  });

  test("an emptied new project name disables OK", async () => {
    await sheetFor([candidate("a.m4a")], "Interviews");
    const name = $<HTMLInputElement>("#import-new-project")!;
    name.value = "   ";
    name.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect(okDisabled()).toBe(true);
  });
});
