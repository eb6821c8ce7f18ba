import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { toast } from "../../src/controls/Segmented/toast.svelte";
import { MainStore } from "../../src/main/MainStore.svelte";
import { deferred, entry, FakeCore, idle, library, recordingIn, settingsOf, settle } from "./fake_core";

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

async function started(projects: Record<string, ReturnType<typeof entry>[]>, archived: string[] = []) {
  library(core, projects, archived);
  store = core.store();
  await store.init();
  await settle();
  return store;
}

describe("start-up", () => {
  test.each([
    ["the saved last project", { lastProject: "Beta" }, ["Alpha", "Beta"], [], "Beta"],
    ["the first unarchived project when the last one is gone", { lastProject: "Gone" }, ["Alpha", "Beta"], ["Alpha"], "Beta"],
    ["the first project when all are archived", { lastProject: "Gone" }, ["Alpha", "Beta"], ["Alpha", "Beta"], "Alpha"],
  ])("opens %s with its newest recording selected", async (_, saved, names, archived, expected) => {
    library(core, Object.fromEntries(names.map((name) => [name, [entry("20250302-1000"), entry("20250301-1000")]])), archived);
    core.answer({ getSettings: () => settingsOf(saved) });
    store = core.store();
    await store.init();
    await settle();
    expect(store.library.loading).toBe(false);
    expect(store.library.activeProject).toBe(expected);
    expect(store.recordings.selected).toBe("20250302-1000");
    expect(store.viewer.model.kind).toBe("ready");
  });

  test("subscribes to its eight events before reading the state, and lets them all go on dispose", async () => {
    await started({ Inbox: [] });
    const events = ["recording-status", "app-error", "pipeline-status", "recording-level", "menu-action",
      "settings-open", "screenshot-taken", "import-offer"];
    for (const event of events) expect(core.listening(event), event).toBe(1);
    expect(core.commandNames().slice(0, 2)).toEqual(["getSettings", "recordingStatus"]);
    store.dispose();
    await settle();
    for (const event of events) expect(core.listening(event), event).toBe(0);
  });

  test.each([
    ["shows a shortcut refused before it listened", null, "shortcut_unavailable"],
    ["keeps an error that came while it listened", "mic_failed", "mic_failed"],
  ])("%s", async (_, earlier, shown) => {
    const refused = { code: "shortcut_unavailable", message: "Could not register Alt+K: another app may be using it" };
    const status = deferred<unknown>();
    core.answer({ shortcutStatus: () => status.promise });
    library(core, { Inbox: [] });
    store = core.store();
    const starting = store.init();
    await settle();
    if (earlier) core.emit("app-error", { code: earlier, message: "m" });
    status.resolve({ accelerator: "Alt+K", registered: false, error: refused });
    await starting;
    expect(store.notices.error?.code).toBe(shown);
    if (!earlier) expect(store.notices.error?.message).toBe(refused.message);
  });

  test("the clock ticks every second and stops on dispose", async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    await started({ Inbox: [] });
    vi.advanceTimersByTime(3000);
    expect(store.recorder.now).toBe(1_003_000);
    store.dispose();
    vi.advanceTimersByTime(3000);
    expect(store.recorder.now).toBe(1_003_000);
  });

  test("the clock stands while the window is hidden and reads the time at once when it is shown", async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    let visibility: DocumentVisibilityState = "visible";
    const own = Object.getOwnPropertyDescriptor(document, "visibilityState");
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    const show = (state: DocumentVisibilityState) => {
      visibility = state;
      document.dispatchEvent(new Event("visibilitychange"));
    };
    try {
      await started({ Inbox: [] });
      vi.advanceTimersByTime(3000);
      expect(store.recorder.now).toBe(1_003_000);
      show("hidden");
      expect(vi.getTimerCount()).toBe(0);
      vi.advanceTimersByTime(5300);
      expect(store.recorder.now).toBe(1_003_000);
      show("visible");
      expect(store.recorder.now).toBe(1_008_300);
      vi.advanceTimersByTime(1000);
      expect(store.recorder.now).toBe(1_009_300);
    } finally {
      store.dispose();
      if (own) Object.defineProperty(document, "visibilityState", own);
      else delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  test("a project deleted outside the program is dropped on the next refresh and another is chosen", async () => {
    await started({ Alpha: [entry("20250301-1000")], Beta: [entry("20250302-1000")] });
    core.answer({ getSettings: () => settingsOf({ lastProject: "Beta" }), listProjects: () => ["Beta"] });
    expect(store.library.activeProject).toBe("Alpha");
    await store.refocus();
    await settle();
    expect(store.library.activeProject).toBe("Beta");
    expect(store.recordings.selected).toBe("20250302-1000");
  });
});

describe("answers overtaken by newer requests are dropped", () => {
  test("lists", async () => {
    await started({ Alpha: [], Beta: [] });
    const late = deferred<string[]>();
    core.answer({ listProjects: () => late.promise });
    const first = store.library.refreshLists();
    core.answer({ listProjects: () => ["Alpha", "Beta", "Gamma"] });
    await store.library.refreshLists();
    late.resolve(["Old"]);
    await first;
    expect(store.library.projects).toEqual(["Alpha", "Beta", "Gamma"]);
  });

  test("recordings, when the project changed meanwhile", async () => {
    await started({ Alpha: [entry("a1")], Beta: [entry("b1")] });
    const late = deferred<ReturnType<typeof entry>[]>();
    core.answer({ listRecordings: (project: string) => (project === "Alpha" ? late.promise : [entry("b1")]) });
    const alpha = store.recordings.selectProject("Alpha");
    await store.recordings.selectProject("Beta");
    late.resolve([entry("a-late")]);
    await alpha;
    expect(store.library.activeProject).toBe("Beta");
    expect(store.recordings.recordings.map((item) => item.folder)).toEqual(["b1"]);
    expect(store.recordings.recordingsLoading).toBe(false);
  });

  // A click on a project while the focus refresh lists the same project: two list answers in flight.
  test.each([
    ["the project's own answer comes first", [0, 1]],
    ["the refresh's answer comes first", [1, 0]],
  ])("a chosen project selects its first recording when %s", async (_, order) => {
    await started({ Alpha: [entry("a1")], Beta: [] });
    const answers = [deferred<ReturnType<typeof entry>[]>(), deferred<ReturnType<typeof entry>[]>()];
    let asked = 0;
    core.answer({ listRecordings: (project: string) => (project === "Beta" ? answers[asked++]!.promise : []) });
    const choosing = store.recordings.selectProject("Beta");
    const refreshing = store.library.refreshLists();
    await settle();
    expect(asked).toBe(2);
    for (const index of order) {
      answers[index]!.resolve([entry("b2"), entry("b1")]);
      await settle();
    }
    await Promise.all([choosing, refreshing]);
    await settle();
    expect(store.recordings.recordings.map((item) => item.folder)).toEqual(["b2", "b1"]);
    expect(store.recordings.selected).toBe("b2");
    expect(store.viewer.model.kind).toBe("ready");
  });

  test("documents", async () => {
    await started({ Alpha: [entry("a2"), entry("a1")] });
    const late = deferred<{ file: string; path: string; content: string }>();
    core.answer({
      readRecordingFile: (_: string, folder: string) =>
        folder === "a1" ? late.promise : { file: "summary.md", path: "/p", content: "second" },
    });
    const first = store.recordings.selectRecording("a1");
    await store.recordings.selectRecording("a2");
    late.resolve({ file: "summary.md", path: "/p", content: "first" });
    await first;
    expect(store.viewer.doc?.doc?.content).toBe("second");
    expect(store.viewer.model.kind).toBe("ready");
  });

  test("screenshots", async () => {
    await started({ Alpha: [entry("a1", { screenshots: 1 })] });
    const late = deferred<{ file: string; offsetMs: number; path: string }[]>();
    let calls = 0;
    core.answer({
      listScreenshots: () => (++calls === 1 ? late.promise : [{ file: "shot-new.png", offsetMs: 2, path: "/n" }]),
    });
    const first = store.viewer.openShots();
    await store.viewer.loadShots();
    late.resolve([{ file: "shot-old.png", offsetMs: 1, path: "/o" }]);
    await first;
    expect(store.viewer.shots?.items.map((shot) => shot.file)).toEqual(["shot-new.png"]);
  });

  test("an answer after dispose changes nothing", async () => {
    await started({ Alpha: [entry("a1")] });
    const late = deferred<string[]>();
    core.answer({ listProjects: () => late.promise });
    const refresh = store.library.refreshLists();
    store.dispose();
    late.resolve([]);
    await refresh;
    expect(store.library.projects).toEqual(["Alpha"]);
  });
});

describe("starting a recording", () => {
  test("waits for the kind just picked to be saved, then starts", async () => {
    await started({ Alpha: [] });
    core.answer({ getSettings: () => settingsOf({ lastProject: "Alpha" }) });
    await store.refocus();
    const save = deferred<ReturnType<typeof settingsOf>>();
    core.answer({ setLast: () => save.promise, startRecording: () => recordingIn("Alpha", "r1") });
    store.recorder.pickKind("prompt");
    const start = store.recorder.toggleRecording();
    await settle();
    expect(core.callsOf("startRecording")).toHaveLength(0);
    expect(store.recorder.pending).toBe("start");
    save.resolve(settingsOf({ lastProject: "Alpha", lastType: "prompt" }));
    await start;
    expect(core.commandNames().filter((name) => name === "setLast" || name === "startRecording"))
      .toEqual(["setLast", "startRecording"]);
    expect(store.recorder.pending).toBe(null);
  });

  test("kinds picked in quick succession are saved one at a time, and the last one is what records", async () => {
    await started({ Alpha: [] });
    core.answer({ getSettings: () => settingsOf({ lastProject: "Alpha" }) });
    await store.refocus();
    const answers: { kind: string; answer: ReturnType<typeof deferred<ReturnType<typeof settingsOf>>> }[] = [];
    core.answer({
      setLast: (_project: string, kind: string) => {
        const answer = deferred<ReturnType<typeof settingsOf>>();
        answers.push({ kind, answer });
        return answer.promise;
      },
      startRecording: () => recordingIn("Alpha", "r1"),
    });
    for (const kind of ["brainstorm", "prompt", "meeting"] as const) store.recorder.pickKind(kind);
    const start = store.recorder.toggleRecording();
    const answerNext = async () => {
      await settle();
      expect(answers, "one save at a time").toHaveLength(1);
      const { kind, answer } = answers.shift()!;
      answer.resolve(settingsOf({ lastProject: "Alpha", lastType: kind as "meeting" }));
      await settle();
      expect(store.prefs.kind, "an earlier answer leaves the latest choice shown").toBe("meeting");
      return kind;
    };
    expect([await answerNext(), await answerNext(), await answerNext()]).toEqual(["brainstorm", "prompt", "meeting"]);
    await start;
    expect(core.callsOf("setLast").map(([, kind]) => kind)).toEqual(["brainstorm", "prompt", "meeting"]);
    expect(core.callsOf("startRecording")).toHaveLength(1);
    expect(store.prefs.settings?.lastType).toBe("meeting");
  });

  test("a failed save blocks the start and puts the kind back", async () => {
    await started({ Alpha: [] });
    core.answer({
      setLast: () => Promise.reject({ code: "io_error", message: "disk full" }),
      startRecording: () => recordingIn("Alpha", "r1"),
    });
    store.recorder.pickKind("brainstorm");
    expect(store.prefs.kind).toBe("brainstorm");
    await store.recorder.toggleRecording();
    expect(core.callsOf("startRecording")).toHaveLength(0);
    expect(store.prefs.kind).toBe("meeting");
    expect(store.notices.error).toEqual({ code: "io_error", message: "disk full" });
    expect(store.recorder.pending).toBe(null);
  });

  test("saves the last project first when it differs from the active one", async () => {
    await started({ Alpha: [] });
    core.answer({
      setLast: (project: string, kind: string) => settingsOf({ lastProject: project, lastType: kind as "meeting" }),
      startRecording: () => recordingIn("Alpha", "r1"),
    });
    await store.recorder.toggleRecording();
    expect(core.callsOf("setLast")).toEqual([["Alpha", "meeting"]]);
    expect(core.callsOf("startRecording")).toHaveLength(1);
  });

  test.each([
    ["a system audio error survives", "system_audio_lost", true],
    ["any other error is cleared", "mic_failed", false],
  ])("on a successful start %s", async (_, code, survives) => {
    await started({ Alpha: [] });
    core.answer({
      setLast: () => settingsOf({ lastProject: "Alpha" }),
      startRecording: () => recordingIn("Alpha", "r1", "micOnly"),
      recordingStatus: () => recordingIn("Alpha", "r1", "micOnly"),
    });
    core.emit("app-error", { code, message: "m" });
    await store.recorder.toggleRecording();
    expect(store.recorder.status.recording).toBe(true);
    expect(store.notices.error?.code ?? null).toBe(survives ? code : null);
  });

  test("a system audio error goes when the recording ends", async () => {
    await started({ Alpha: [] });
    core.emit("recording-status", recordingIn("Alpha", "r1", "micOnly"));
    core.emit("app-error", { code: "system_audio_lost", message: "m" });
    core.emit("recording-level", { mic: 0.5, system: null });
    expect(store.recorder.levels).toEqual([0.5]);
    core.emit("recording-status", idle);
    expect(store.notices.error).toBe(null);
    expect(store.recorder.levels).toEqual([]);
  });

  test("an archived project asks to unarchive instead of starting", async () => {
    await started({ Alpha: [] }, ["Alpha"]);
    core.answer({ startRecording: () => recordingIn("Alpha", "r1") });
    await store.recorder.toggleRecording();
    expect(store.notices.dialog?.title).toBe("Unarchive project?");
    expect(store.notices.dialog?.ok).toBe("Unarchive and Record");
    expect(core.callsOf("startRecording")).toHaveLength(0);
  });

  test("a recording that starts and stops in the active project is selected once the list holds it", async () => {
    await started({ Alpha: [entry("old")] });
    core.answer({ listRecordings: () => [entry("new"), entry("old")] });
    core.emit("recording-status", recordingIn("Alpha", "new"));
    await settle();
    expect(store.recorder.staged).toBe(true);
    expect(store.recordings.selected).toBe("new");
    await store.recordings.selectRecording("old");
    core.emit("recording-status", idle);
    await settle();
    expect(store.recordings.selected).toBe("new");
  });
});

describe("discard", () => {
  test.each([
    ["a second press within 4 s discards", 3900, 1],
    ["presses more than 4 s apart arm it twice and discard nothing", 4100, 0],
  ])("%s", async (_, gap, discards) => {
    const running = recordingIn("Alpha", "r1");
    library(core, { Alpha: [] });
    core.answer({ recordingStatus: () => running, discardRecording: () => null });
    store = core.store();
    await store.init();
    vi.useFakeTimers();
    await store.recorder.discard();
    expect(store.recorder.discardArmed).toBe(true);
    vi.advanceTimersByTime(gap);
    core.answer({ recordingStatus: () => idle });
    await store.recorder.discard();
    await settle();
    expect(core.callsOf("discardRecording")).toHaveLength(discards);
    expect(store.recorder.discardArmed).toBe(discards === 0);
    if (discards) expect(toast.text).toBe("Recording discarded");
  });

  test("after a discard the newest recording left is selected", async () => {
    await started({ Alpha: [entry("old")] });
    let listed = [entry("r1"), entry("old")];
    core.answer({ listRecordings: () => listed, discardRecording: () => null });
    core.emit("recording-status", recordingIn("Alpha", "r1"));
    await settle();
    expect(store.recordings.selected).toBe("r1");
    core.answer({ recordingStatus: () => recordingIn("Alpha", "r1") });
    await store.recorder.discard();
    listed = [entry("old")];
    core.answer({ recordingStatus: () => idle });
    await store.recorder.discard();
    await settle();
    expect(store.recordings.recordings.map((item) => item.folder)).toEqual(["old"]);
    expect(store.recordings.selected).toBe("old");
    expect(store.viewer.model.kind).toBe("ready");
  });
});

describe("pipeline status", () => {
  test('"done" for the selected recording reloads the list, then the document', async () => {
    await started({ Alpha: [entry("r1", { stage: "transforming", hasOutput: false })] });
    core.answer({ readRecordingFile: () => Promise.reject({ code: "document_not_found", message: "not yet" }) });
    await store.recordings.selectRecording("r1");
    core.answer({ readRecordingFile: () => ({ file: "summary.md", path: "/p", content: "ready now" }) });
    core.answer({ listRecordings: () => [entry("r1")] });
    const before = core.calls.length;
    core.emit("pipeline-status", { project: "Alpha", folder: "r1", stage: "done", chunk: null, output: "summary.md",
      errorCode: null, errorMessage: null });
    await settle();
    expect(core.commandNames().slice(before)).toEqual(["listRecordings", "readRecordingFile"]);
    expect(store.viewer.model.kind).toBe("ready");
  });

  test("a failure's service stays on the entry until a later status of that recording", async () => {
    await started({ Alpha: [entry("r1", { stage: "transcribing" })] });
    core.answer({ listRecordings: () => new Promise<never>(() => {}) });
    const failed = { project: "Alpha", folder: "r1", chunk: null, output: null, errorCode: "missing_api_key",
      errorMessage: "Add your Anthropic API key in Settings, then Retry" };
    core.emit("pipeline-status", { ...failed, stage: "failed", errorProvider: "anthropic" });
    await settle();
    expect(store.recordings.recordings[0]).toMatchObject({ stage: "failed", errorProvider: "anthropic" });
    core.emit("pipeline-status", { ...failed, stage: "transcribing", errorCode: null, errorMessage: null });
    await settle();
    expect(store.recordings.recordings[0]?.stage).toBe("transcribing");
    expect(store.recordings.recordings[0]).not.toHaveProperty("errorProvider");
  });

  test("a status of another project changes only the last status and the retry marks", async () => {
    await started({ Alpha: [entry("r1")], Beta: [entry("b1", { stage: "failed" })] });
    core.answer({ retryPipeline: () => null });
    await store.recordings.retry("Beta", "b1");
    expect(store.recordings.retrying.has("Beta/b1")).toBe(true);
    const before = core.calls.length;
    const recordings = store.recordings.recordings;
    core.emit("pipeline-status", { project: "Beta", folder: "b1", stage: "transcribing", chunk: { index: 1, total: 3 },
      output: null, errorCode: null, errorMessage: null });
    await settle();
    expect(store.recordings.pipeline?.folder).toBe("b1");
    expect(store.recordings.retrying.has("Beta/b1")).toBe(false);
    expect(store.recordings.recordings).toBe(recordings);
    expect(core.calls.length).toBe(before);
  });
});

describe("menu actions", () => {
  const actions = ["toggle-recording", "new-project", "kind:prompt", "zoom-in", "zoom-reset", "import-audio"];

  test.each([
    ["ignored while the settings window is open", true],
    ["run otherwise", false],
  ])("are %s", async (_, open) => {
    await started({ Alpha: [] });
    core.answer({ setLast: () => settingsOf({ lastProject: "Alpha", lastType: "prompt" }), startRecording: () => idle });
    core.emit("settings-open", open);
    const before = core.calls.length;
    for (const action of actions) core.emit("menu-action", action);
    await settle();
    expect(store.library.addingProject).toBe(!open);
    expect(store.prefs.kind).toBe(open ? "meeting" : "prompt");
    expect(core.callsOf("startRecording")).toHaveLength(open ? 0 : 1);
    if (open) expect(core.calls.length).toBe(before);
  });

  test("a kind change during a recording changes nothing", async () => {
    await started({ Alpha: [] });
    core.emit("recording-status", recordingIn("Alpha", "r1"));
    core.emit("menu-action", "kind:brainstorm");
    expect(store.prefs.kind).toBe("meeting");
  });

  test.each([
    [["zoom-in"], 1.15, "1.15"],
    [["zoom-in", "zoom-in", "zoom-out"], 1.15, "1.15"],
    [["zoom-out", "zoom-out", "zoom-out"], 0.8, "0.8"],
    [["zoom-in", "zoom-reset"], 1, null],
  ])("zoom %j gives %d, stored as %s", async (steps, zoom, stored) => {
    await started({ Alpha: [] });
    for (const action of steps) core.emit("menu-action", action);
    expect(store.viewer.zoom).toBe(zoom);
    expect(localStorage.getItem("quorvale.readingZoom")).toBe(stored);
  });
});

describe("copy", () => {
  test.each([
    ["as HTML with the text beside it", () => "<h1>x</h1>", "<h1>x</h1>"],
    ["as text alone when no HTML comes", () => Promise.reject(new Error("no")), null],
  ])("the document copies %s and is marked for 1.5 s", async (_, html, expected) => {
    await started({ Alpha: [entry("r1")] });
    vi.useFakeTimers();
    core.answer({ formattedHtml: html });
    await store.viewer.copy("content");
    expect(core.clipboard).toEqual([{ text: "# r1 output", html: expected }]);
    expect(store.viewer.copied).toBe("content");
    vi.advanceTimersByTime(1500);
    expect(store.viewer.copied).toBe(null);
  });

  test("does nothing while the document is missing", async () => {
    await started({ Alpha: [entry("r1")] });
    core.answer({ readRecordingFile: () => Promise.reject({ code: "document_not_found", message: "none" }) });
    await store.viewer.toggleView("transcript");
    expect(store.viewer.model.kind).toBe("missing");
    await store.viewer.copy("content");
    await store.viewer.copy("path");
    expect(core.clipboard).toEqual([]);
    expect(store.notices.error).toBe(null);
  });
});

describe("projects", () => {
  test.each([
    ["rename", (s: MainStore) => s.library.askRename("Alpha"), "renameProject"],
    ["delete", (s: MainStore) => s.library.askDelete("Alpha"), "trashProject"],
    ["archive", (s: MainStore) => s.library.setProjectArchived("Alpha", true), "setProjectArchived"],
  ])("%s of a recording project is refused with nothing sent", async (verb, act, command) => {
    await started({ Alpha: [] });
    core.answer({ projectActivity: () => Promise.reject(new Error("offline")) });
    core.emit("recording-status", recordingIn("Alpha", "r1"));
    await act(store);
    expect(store.notices.dialog?.title).toBe("Project is recording");
    expect(store.notices.dialog?.body).toEqual([`Stop the recording first, then ${verb} the project.`]);
    expect(store.notices.dialog?.noCancel).toBe(true);
    expect(core.callsOf(command)).toHaveLength(0);
  });

  test("a project being processed is refused with its own words", async () => {
    await started({ Alpha: [] });
    core.answer({ projectActivity: () => "processing" });
    await store.library.askRename("Alpha");
    expect(store.notices.dialog?.title).toBe("Project is being processed");
    expect(store.notices.dialog?.body?.[0]).toContain("You can rename the project when it's done.");
  });

  test("creating a project shows it and says so", async () => {
    await started({ Alpha: [entry("a1")] });
    core.answer({ createProject: () => ["Alpha", "Gamma"], listProjects: () => ["Alpha", "Gamma"] });
    store.library.addingProject = true;
    await store.library.createProject("Gamma");
    expect(store.library.addingProject).toBe(false);
    expect(store.library.activeProject).toBe("Gamma");
    expect(toast.text).toBe("Created “Gamma”");
  });

  test("a refused name rejects with the core's error and keeps the form open", async () => {
    await started({ Alpha: [] });
    core.answer({ createProject: () => Promise.reject({ code: "project_exists", message: "exists" }) });
    store.library.addingProject = true;
    await expect(store.library.createProject("Alpha")).rejects.toEqual({ code: "project_exists", message: "exists" });
    expect(store.library.addingProject).toBe(true);
  });

  test.each([
    ["the same name closes without a command", "Alpha", 0],
    ["a change of letter case alone is sent", "ALPHA", 1],
  ])("rename: %s", async (_, next, sent) => {
    await started({ Alpha: [] });
    core.answer({ renameProject: (_: string, to: string) => [to], listProjects: () => [next] });
    await store.library.askRename("Alpha");
    expect(store.notices.dialog?.input).toBe("Alpha");
    await store.notices.dialog!.onOk(next);
    expect(core.callsOf("renameProject")).toHaveLength(sent);
    if (sent) expect(store.library.activeProject).toBe(next);
  });

  test("delete lists what goes to the trash and leaves no project active until the refresh picks one", async () => {
    await started({ Alpha: [entry("a1", { screenshots: 2 }), entry("a2")], Beta: [] });
    await store.library.askDelete("Alpha");
    const spec = store.notices.dialog!;
    expect(spec.subject).toEqual({ name: "Alpha", detail: "2 recordings" });
    expect(spec.list?.items).toEqual(["2 recordings with their audio", "2 transcripts", "2 summaries", "2 screenshots"]);
    expect(spec.path).toBe("/home/user/Documents/Quorvale/Alpha");
    expect(spec.danger).toBe(true);
    core.answer({ trashProject: () => ["Beta"], listProjects: () => ["Beta"] });
    await spec.onOk("");
    expect(store.library.activeProject).toBe("Beta");
    expect(toast.text).toMatch(/^Moved “Alpha” to the (Trash|Recycle Bin)$/);
  });

  test("delete of another project asks for its list, and goes on without one", async () => {
    await started({ Alpha: [], Beta: [] });
    core.answer({ listRecordings: () => Promise.reject(new Error("gone")) });
    await store.library.askDelete("Beta");
    expect(store.notices.dialog?.subject).toEqual({ name: "Beta", detail: undefined });
    expect(store.notices.dialog?.list).toBeUndefined();
  });

  test("archiving the active project selects the first unarchived one; Undo brings it back", async () => {
    await started({ Alpha: [entry("a1")], Beta: [entry("b1")] });
    core.answer({ setProjectArchived: (name: string, archived: boolean) => (archived ? [name] : []) });
    await store.library.setProjectArchived("Alpha", true);
    expect(store.library.archivedProjects).toEqual(["Alpha"]);
    expect(store.library.activeProject).toBe("Beta");
    expect(toast.text).toBe("Archived “Alpha”");
    expect(toast.action?.label).toBe("Undo");
    toast.act();
    await settle(60);
    expect(store.library.archivedProjects).toEqual([]);
    expect(store.library.activeProject).toBe("Alpha");
    expect(toast.text).toBe("Unarchived “Alpha”");
    expect(toast.action).toBe(null);
  });
});

describe("search", () => {
  test("waits for a pause in typing and shows only the newest answer", async () => {
    await started({ Alpha: [] });
    vi.useFakeTimers();
    const answers: Record<string, ReturnType<typeof deferred<unknown>>> = {};
    core.answer({
      search: (request: { query: string; archivedOnly: boolean }) => {
        const key = `${request.query}${request.archivedOnly}`;
        answers[key] = deferred();
        return answers[key]!.promise;
      },
    });
    store.search.setQuery("a");
    store.search.setQuery("al");
    expect(store.search.searchStatus).toBe("searching");
    vi.advanceTimersByTime(150);
    expect(core.callsOf("search")).toEqual([[{ query: "al", kinds: [], project: null, archivedOnly: false, limit: 100 }]]);
    store.search.toggleSearchArchived();
    answers["alfalse"]!.resolve({ hits: [], total: 0, terms: ["old"] });
    await settle();
    expect(store.search.results).toBe(null);
    answers["altrue"]!.resolve({ hits: [], total: 0, terms: ["al"] });
    await settle();
    expect(store.search.matchTerms).toEqual(["al"]);
    store.search.setQuery("   ");
    expect(store.search.searchStatus).toBe("idle");
    expect(store.search.searchActive).toBe(false);
  });

  test.each([
    [3, 0, 1, 1],
    [3, 2, 1, 0],
    [3, 0, -1, 2],
    [0, 0, 1, 0],
  ])("with %d matches, stepping from %d by %d reaches %d", async (count, from, step, to) => {
    await started({ Alpha: [] });
    store.viewer.setMatches(count);
    store.viewer.matchIndex = from;
    store.viewer.stepMatch(step as 1 | -1);
    expect(store.viewer.matchIndex).toBe(to);
  });
});
