import type { ImportCandidate, SharePreview } from "@generated/types";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { toast } from "../../src/controls/Segmented/toast.svelte";
import { chosenRows, initialChoice, newProjectChoice, projectChoices, targetProject } from "../../src/main/import/sheet";
import type { MainStore } from "../../src/main/MainStore.svelte";
import { nothingChosen, shareEstimate, tooLargeForEmail, type ShareChoice } from "../../src/main/share/estimate";
import { formatSize } from "../../src/viewmodel/format";
import { deferred, entry, FakeCore, library, settingsOf, settle } from "./fake_core";

// The library tools of the main window's store: search as the user types, the share dialog's choices and
// estimate, and the import sheet from the files it is given to the request it sends.
let core: FakeCore;
let store: MainStore;

beforeEach(() => {
  core = new FakeCore();
  localStorage.clear();
});

afterEach(() => {
  store?.dispose();
  vi.useRealTimers();
});

async function started(projects: Record<string, ReturnType<typeof entry>[]> = { Alpha: [entry("a1")] }, archived: string[] = []) {
  library(core, projects, archived);
  store = core.store();
  await store.init();
  await settle();
  return store;
}

describe("search while typing", () => {
  // Keys typed at the given milliseconds; the one request goes 150 ms after the last of them.
  test.each([
    ["one key", [[0, "c"]], 150, "c"],
    ["a word typed fast", [[0, "c"], [60, "ca"], [120, "caf"], [180, "cafe"]], 330, "cafe"],
    ["a word with a pause inside shorter than the wait", [[0, "ca"], [149, "caf"]], 299, "caf"],
  ] as const)("%s sends one request, 150 ms after the typing stops", async (_, keys, sentAt, query) => {
    await started();
    vi.useFakeTimers();
    core.answer({ search: () => ({ hits: [], total: 0, terms: [query] }) });
    let now = 0;
    for (const [at, text] of keys) {
      vi.advanceTimersByTime(at - now);
      now = at;
      store.search.setQuery(text);
    }
    vi.advanceTimersByTime(sentAt - now - 1);
    expect(core.callsOf("search")).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(core.callsOf("search").map(([request]) => (request as { query: string }).query)).toEqual([query]);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.search.searchStatus).toBe("ready");
  });

  test("an answer overtaken by the next pause in typing is dropped; only the newest is shown", async () => {
    await started();
    vi.useFakeTimers();
    const answers = new Map<string, ReturnType<typeof deferred<unknown>>>();
    core.answer({
      search: (request: { query: string }) => {
        const answer = deferred();
        answers.set(request.query, answer);
        return answer.promise;
      },
    });
    store.search.setQuery("caf");
    vi.advanceTimersByTime(150);
    store.search.setQuery("cafe");
    vi.advanceTimersByTime(150);
    expect(store.search.searchStatus).toBe("searching");
    answers.get("caf")!.resolve({ hits: [], total: 7, terms: ["caf"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.search.results).toBe(null);
    expect(store.search.searchStatus).toBe("searching");
    answers.get("cafe")!.resolve({ hits: [], total: 2, terms: ["cafe"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.search.results?.total).toBe(2);
    expect(store.search.matchTerms).toEqual(["cafe"]);
  });

  test("a query of spaces is idle: no request, no results, the list shows", async () => {
    await started();
    vi.useFakeTimers();
    core.answer({ search: () => ({ hits: [], total: 1, terms: ["x"] }) });
    store.search.setQuery("x");
    vi.advanceTimersByTime(150);
    await vi.advanceTimersByTimeAsync(0);
    const late = deferred();
    core.answer({ search: () => late.promise });
    store.search.toggleSearchArchived();
    store.search.setQuery("   ");
    late.resolve({ hits: [], total: 9, terms: ["x"] });
    vi.advanceTimersByTime(1000);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.callsOf("search")).toHaveLength(2);
    expect(store.search.searchStatus).toBe("idle");
    expect(store.search.results).toBe(null);
    expect(store.search.searchActive).toBe(false);
  });

  test("a failed search keeps the results on show and reports its error", async () => {
    await started();
    core.answer({ search: () => ({ hits: [], total: 3, terms: ["a"] }) });
    store.search.query = "a";
    await store.search.runSearch();
    core.answer({ search: () => Promise.reject({ code: "io", message: "disk gone" }) });
    await store.search.runSearch();
    expect(store.search.searchStatus).toBe("error");
    expect(store.search.results?.total).toBe(3);
    expect(store.notices.error?.message).toBe("disk gone");
  });

  test("opening a hit in another project selects it, on its document, with the marks counted anew", async () => {
    await started({ Alpha: [entry("a1")], Beta: [entry("b2"), entry("b1", { archived: true })] }, ["Beta"]);
    store.viewer.setMatches(4);
    store.viewer.matchIndex = 2;
    await store.search.openResult({ project: "Beta", folder: "b1", title: "T", kind: "meeting", archived: true, field: "transcript", snippet: [] });
    expect(store.library.activeProject).toBe("Beta");
    expect(store.recordings.selected).toBe("b1");
    expect(store.viewer.view).toBe("transcript");
    expect(store.recordings.showArchived).toBe(true);
    expect(store.library.archivedOpen).toBe(true);
    expect(store.viewer.matchIndex).toBe(0);
    expect(store.viewer.doc?.doc?.content).toBe("# b1 transcript");
  });
});

const shot = (file: string, bytes: number) => ({ file, offsetMs: 1000, bytes, path: `/lib/P/r/${file}` });

function preview(parts: Partial<SharePreview> = {}): SharePreview {
  return {
    title: "Weekly",
    kind: "meeting",
    detail: "Meeting · 2 Mar 2025 10:00 · 01:00",
    name: "Weekly",
    output: { file: "summary.md", bytes: 10_000 },
    transcript: { file: "transcript.md", bytes: 50_000 },
    audio: { file: "audio.m4a", bytes: 30_000_000 },
    shots: [shot("a.png", 1_000_000), shot("b.png", 1_000_000), shot("c.png", 1_000_000)],
    ...parts,
  };
}

function choice(parts: Partial<Omit<ShareChoice, "shots">> & { shots?: string[] } = {}): ShareChoice {
  return {
    format: "zip",
    output: true,
    transcript: false,
    audio: false,
    ...parts,
    shots: new Set(parts.shots ?? ["a.png", "b.png", "c.png"]),
  };
}

describe("the share estimate", () => {
  test.each([
    ["a zip of the summary and three screenshots", choice(), 3_020_000, "2.9 MB"],
    ["the same as a web page", choice({ format: "html" }), 4_030_000, "3.8 MB"],
    ["a zip with the transcript too", choice({ transcript: true }), 3_120_000, "3.0 MB"],
    ["a zip with the audio", choice({ audio: true, shots: [] }), 30_020_000, "29 MB"],
    ["a web page never carries the audio", choice({ format: "html", audio: true, output: false, shots: ["a.png"] }), 1_340_000, "1.3 MB"],
    ["one screenshot as a web page, rounded up", choice({ format: "html", output: false, shots: ["a.png"] }), 1_340_000, "1.3 MB"],
  ])("%s", (_, chosen, bytes, shown) => {
    expect(shareEstimate(preview(), chosen)).toBe(bytes);
    expect(formatSize(bytes)).toBe(shown);
  });

  test("without a preview the estimate is 0", () => {
    expect(shareEstimate(null, choice())).toBe(0);
  });

  test.each([
    ["email", 20_971_520, false],
    ["email", 20_971_521, true],
    ["export", 90_000_000, false],
  ] as const)("%s of %d bytes warns: %s", (action, bytes, warns) => {
    expect(tooLargeForEmail(action, bytes)).toBe(warns);
  });

  test.each([
    ["everything off", choice({ output: false, shots: [] }), true],
    ["only audio, as a web page", choice({ output: false, shots: [], audio: true, format: "html" }), true],
    ["only audio, as a zip", choice({ output: false, shots: [], audio: true }), false],
    ["one screenshot", choice({ output: false, shots: ["b.png"] }), false],
  ])("%s: nothing chosen is %s", (_, chosen, nothing) => {
    expect(nothingChosen(chosen)).toBe(nothing);
  });
});

describe("sharing through the store", () => {
  async function withSelection() {
    await started({ Alpha: [entry("a1")] });
    return store;
  }

  test("the dialog opens with the saved format and is dropped when the selection moved meanwhile", async () => {
    await started({ Alpha: [entry("a2"), entry("a1")] });
    core.answer({ getSettings: () => settingsOf({ share: { format: "html" } } as never) });
    await store.refocus();
    const late = deferred<SharePreview>();
    core.answer({ sharePreview: () => late.promise });
    const opening = store.share.openShareDialog("export");
    await store.recordings.selectRecording("a1");
    late.resolve(preview());
    await opening;
    expect(store.share.shareDialog).toBe(null);
    core.answer({ sharePreview: () => preview() });
    await store.share.openShareDialog("email");
    expect(store.share.shareDialog?.defaults).toEqual({
      project: "Alpha", folder: "a1", format: "html", output: true, transcript: false, audio: false, shots: null,
    });
  });

  test.each([
    ["export", { path: "/d/Weekly.zip", file: "Weekly.zip", bytes: 9 }, "Exported “Weekly.zip”"],
    ["export", null, null],
    ["email", { path: "/d/Weekly.zip", file: "Weekly.zip", bytes: 9 }, "Saved “Weekly.zip”. Drag it into the email."],
  ] as const)("%s answering %j shows the toast %s", async (action, answer, shown) => {
    await withSelection();
    toast.clear();
    core.answer({ sharePreview: () => preview(), exportRecording: () => answer, emailRecording: () => answer });
    await store.share.openShareDialog(action);
    const options = { ...store.share.shareDialog!.defaults, shots: ["a.png"] };
    expect(await store.share.confirmShare(options)).toBe(true);
    expect(store.share.shareDialog).toBe(null);
    expect(store.share.sharing).toBe(false);
    expect(toast.text || null).toBe(shown);
    expect(core.callsOf(action === "export" ? "exportRecording" : "emailRecording")).toEqual([[options]]);
  });

  test("a changed format is saved for next time; a failed package goes to the error line", async () => {
    await withSelection();
    core.answer({
      sharePreview: () => preview(),
      setShareDefaults: () => settingsOf({ share: { format: "html" } } as never),
      exportRecording: () => Promise.reject({ code: "io", message: "disk full" }),
    });
    await store.share.openShareDialog("export");
    expect(await store.share.confirmShare({ ...store.share.shareDialog!.defaults, format: "html" })).toBe(false);
    await settle();
    expect(core.callsOf("setShareDefaults")).toEqual([[{ format: "html" }]]);
    expect(store.prefs.settings?.share?.format).toBe("html");
    expect(store.notices.error?.message).toBe("disk full");
    expect(store.share.shareDialog).toBe(null);
  });
});

function candidate(file: string, problem: string | null = null): ImportCandidate {
  return {
    path: `/home/user/Downloads/${file}`,
    file,
    title: problem === null ? file.replace(/\.\w+$/, "") : null,
    recordedAt: "2025-03-02T10:00",
    durationMs: problem === null ? 60_000 : null,
    bytes: 1000,
    problem,
  };
}

describe("the import sheet", () => {
  const m4a = candidate("standup.m4a");
  const wav = candidate("retro.wav");
  const txt = candidate("notes.txt", "Not an audio file");

  // Rows as probed, the rows unticked or retitled, the project chosen; what is sent and shown after.
  test.each([
    {
      name: "a mixed selection imports the ticked good rows in order, a cleared title as none",
      rows: [m4a, txt, wav],
      untick: [] as string[],
      retitle: { "retro.wav": "   " } as Record<string, string>,
      choose: "Alpha",
      newName: "",
      chosen: 2,
      outcome: { project: "Alpha", folders: ["20250302-1000", "20250302-1000-2"], failed: [] },
      items: [
        { path: m4a.path, title: "standup", recordedAt: "2025-03-02T10:00" },
        { path: wav.path, title: null, recordedAt: "2025-03-02T10:00" },
      ],
      toast: "Importing 2 recordings into Alpha",
      dialog: null,
    },
    {
      name: "a row that fails in the core is listed in a dialog",
      rows: [m4a, wav],
      untick: [],
      retitle: {},
      choose: "Alpha",
      newName: "",
      chosen: 2,
      outcome: { project: "Alpha", folders: ["20250302-1000"], failed: [{ file: "retro.wav", message: "Unreadable" }] },
      items: [
        { path: m4a.path, title: "standup", recordedAt: "2025-03-02T10:00" },
        { path: wav.path, title: "retro", recordedAt: "2025-03-02T10:00" },
      ],
      toast: null,
      dialog: { title: "Some files were not imported", body: "1 recording went into Alpha. These files could not be read:", items: ["retro.wav: Unreadable"] },
    },
    {
      name: "a new project named in the sheet is sent by its trimmed name and selected",
      rows: [m4a, wav],
      untick: ["retro.wav"],
      retitle: {},
      choose: newProjectChoice,
      newName: "  Clients  ",
      chosen: 1,
      outcome: { project: "Clients", folders: ["20250302-1000"], failed: [] },
      items: [{ path: m4a.path, title: "standup", recordedAt: "2025-03-02T10:00" }],
      toast: "Importing 1 recording into Clients",
      dialog: null,
    },
  ])("$name", async ({ rows, untick, retitle, choose, newName, chosen, outcome, items, toast: shown, dialog }) => {
    await started({ Alpha: [entry("a1")] });
    toast.clear();
    core.answer({ probeImport: () => rows });
    await store.importer.openImport(rows.map((row) => row.path), null);
    const sheet = store.importer.importSheet!;
    expect(sheet.project).toBe("Alpha");
    const titles: Record<string, string> = retitle;
    for (const row of sheet.rows) {
      if ((untick as string[]).includes(row.file)) row.include = false;
      if (row.file in titles) row.title = titles[row.file]!;
    }
    expect(sheet.rows.filter((row) => row.problem !== null).every((row) => !row.include)).toBe(true);
    expect(chosenRows(sheet.rows)).toHaveLength(chosen);
    const project = targetProject(choose, newName);
    const sent = deferred<typeof outcome>();
    core.answer({
      importRecordings: () => sent.promise,
      listProjects: () => [...new Set(["Alpha", outcome.project])],
      listRecordings: (name: string) => (name === outcome.project ? outcome.folders.map((folder) => entry(folder)) : [entry("a1")]),
    });
    const confirming = store.importer.confirmImport({ ...sheet, project, kind: "brainstorm", language: "de" });
    expect(store.importer.importing).toBe(true);
    store.importer.closeImport();
    expect(store.importer.importSheet).not.toBe(null);
    sent.resolve(outcome);
    expect(await confirming).toBe(true);
    await settle(60);
    expect(core.callsOf("importRecordings")).toEqual([[{ project: project.trim(), kind: "brainstorm", language: "de", items }]]);
    expect(store.importer.importSheet).toBe(null);
    expect(store.importer.importing).toBe(false);
    expect(store.library.activeProject).toBe(outcome.project);
    expect(store.recordings.selected).toBe(outcome.folders[0]);
    expect(toast.text || null).toBe(shown);
    expect(dialog === null ? null : { title: store.notices.dialog?.title, body: store.notices.dialog?.body?.[0], items: store.notices.dialog?.list?.items }).toEqual(dialog);
  });

  test("a refused import rejects with its error and keeps the sheet as it was", async () => {
    await started();
    core.answer({ probeImport: () => [m4a], importRecordings: () => Promise.reject({ code: "invalid_project_name", message: "Bad name" }) });
    await store.importer.openImport([m4a.path], null);
    const sheet = store.importer.importSheet!;
    await expect(store.importer.confirmImport({ ...sheet, project: "a/b" })).rejects.toEqual({ code: "invalid_project_name", message: "Bad name" });
    expect(store.importer.importSheet).toBe(sheet);
    expect(store.importer.importing).toBe(false);
  });

  test("more files while the sheet is open add only the new paths and keep its project", async () => {
    await started({ Alpha: [], Beta: [] });
    core.answer({ probeImport: (paths: string[]) => [m4a, wav, txt].filter((row) => paths.includes(row.path)) });
    await store.importer.openImport([m4a.path], "Beta");
    await store.importer.openImport([m4a.path, wav.path], "Alpha");
    expect(store.importer.importSheet?.project).toBe("Beta");
    expect(store.importer.importSheet?.rows.map((row) => row.file)).toEqual(["standup.m4a", "retro.wav"]);
  });

  test.each([
    ["the suggestion in another case picks that project", ["Inbox", "Work"], [], "inbox", { choice: "Inbox", newName: "" }, ["Inbox", "Work"]],
    ["a suggestion that is gone becomes a new project", ["Work"], [], "Inbox", { choice: newProjectChoice, newName: "Inbox" }, ["Work"]],
    ["an archived project is offered only as the suggestion", ["Old", "Work", "Past"], ["Old", "Past"], "Old", { choice: "Old", newName: "" }, ["Old", "Work"]],
  ])("%s", (_, projects, archived, suggested, initial, offered) => {
    expect(initialChoice(projects, suggested)).toEqual(initial);
    const choices = projectChoices(projects, archived, suggested);
    expect(choices.map((item) => item.value)).toEqual([...offered, newProjectChoice]);
    expect(choices.at(-1)?.label).toBe("New project…");
  });

  test("the language choice starts with automatic detection, and a failed list leaves only that", async () => {
    await started();
    core.answer({ languages: () => Promise.reject({ code: "unknown", message: "x" }) });
    expect(await store.importer.languageItems()).toEqual([{ value: "auto", label: "Detect automatically" }]);
  });
});
