import type { RecordingStatus } from "@generated/types";
import { describe, expect, test } from "vitest";
import { pillDisplay } from "../../src/pill/display";
import { easeInOut, pulseOpacity } from "../../src/controls/Pulse/pulse.svelte";
import { quickHighlight, quickInitial, quickReduce, quickRows, quickSubmissionFor, type QuickPopupState } from "../../src/popup/quick";
import { dragRect, labelInside, movedEnough, normaliseArea, sizeLabel, WHOLE_SCREEN } from "../../src/snip/area";
import { allGranted, permissionRows, readWelcomeStep, WELCOME_STEP_KEY } from "../../src/welcome/steps";

const projects = ["Inbox", "Team sync", "Sync notes"];

describe("the recording dot's pulse", () => {
  test.each([
    ["it starts at full opacity", 0, 1],
    ["it is faintest at the half", 700, 0.35],
    ["a quarter in is half way down, the easing being symmetric", 350, 0.675],
    ["eased in, a tenth into the half it has gone about a fiftieth of the way down", 70, 0.987],
    ["three quarters in is half way up again", 1050, 0.675],
    ["the next period starts over", 1400 + 350, 0.675],
    ["a clock before the start reads as the period before", -350, 0.675],
  ])("%s", (_case, ms, opacity) => {
    expect(pulseOpacity(ms)).toBeCloseTo(opacity, 2);
  });

  test("the easing is CSS's ease-in-out: slow at both ends, even in the middle", () => {
    expect([easeInOut(0), easeInOut(0.5), easeInOut(1)]).toEqual([0, 0.5, 1]);
    // cubic-bezier(0.42, 0, 0.58, 1) at x = 0.25 gives about 0.129.
    expect(easeInOut(0.25)).toBeCloseTo(0.129, 2);
    expect(easeInOut(0.75)).toBeCloseTo(1 - 0.129, 2);
  });
});

describe("the quick-start popup's rows", () => {
  test.each([
    ["an empty query lists every project", "", [["project", "Inbox"], ["project", "Team sync"], ["project", "Sync notes"]], 0],
    ["a query matches inside names in any case", "SYNC", [["create", "SYNC"], ["project", "Team sync"], ["project", "Sync notes"]], 0],
    ["an existing name in another case has no create row and is highlighted", "inbox", [["project", "Inbox"]], 0],
    ["the create row carries the trimmed name", "  New One ", [["create", "New One"]], 0],
    ["an exact name after others is highlighted where it stands", "sync notes", [["project", "Sync notes"]], 0],
    ["a name matched exactly among partial matches", "team sync", [["project", "Team sync"]], 0],
    ["white space alone is an empty query", "   ", [["project", "Inbox"], ["project", "Team sync"], ["project", "Sync notes"]], 0],
  ])("%s", (_case, query, rows, highlight) => {
    expect(quickRows(projects, query).map((row) => [row.kind, row.name])).toEqual(rows);
    expect(quickHighlight(projects, query)).toBe(highlight);
  });

  test("the highlight finds the project named exactly, behind the others that contain it", () => {
    expect(quickHighlight(["Ab", "abc", "AB c", "a"], "a")).toBe(3);
    expect(quickHighlight(["Notes 2", "Notes"], " notes ")).toBe(1);
  });

  test.each([
    ["the last project exists", "Team sync", projects, "Team sync", 0, "start"],
    ["the last project was deleted: its create row goes first", "Sync", projects, "Sync", 0, "create-and-start"],
    ["no projects and no last project: nothing to submit", "", [], "", 0, null],
  ])("opening when %s", (_case, lastProject, list, query, highlight, action) => {
    const state = quickInitial({ lastProject, lastType: "prompt" }, list);
    expect(state).toEqual({ projects: list, query, highlight, kind: "prompt" });
    expect(quickSubmissionFor(state)?.action ?? null).toBe(action);
  });

  const start: QuickPopupState = { projects, query: "", highlight: 0, kind: "meeting" };
  test.each([
    ["down moves to the next row", start, [{ type: "move", delta: 1 }], 1],
    ["up on the first row stays", start, [{ type: "move", delta: -1 }], 0],
    ["down on the last row stays", start, [{ type: "move", delta: 1 }, { type: "move", delta: 1 }, { type: "move", delta: 1 }], 2],
    ["a move without rows stays at 0", { ...start, projects: [] }, [{ type: "move", delta: 1 }], 0],
    ["typing puts the highlight on the named project", start, [{ type: "move", delta: 1 }, { type: "query", value: "SYNC NOTES" }], 0],
  ] as const)("%s", (_case, state, actions, highlight) => {
    const end = actions.reduce((current, action) => quickReduce(current, action), state as QuickPopupState);
    expect(end.highlight).toBe(highlight);
  });

  test("each change is a new state; a kind change keeps the rest", () => {
    const chosen = quickReduce(start, { type: "kind", kind: "brainstorm" });
    expect(chosen).not.toBe(start);
    expect(chosen).toEqual({ ...start, kind: "brainstorm" });
    expect(start.kind).toBe("meeting");
  });

  test("a submission uses the project's own spelling, or the trimmed new name", () => {
    expect(quickSubmissionFor({ ...start, query: "inbox", kind: "prompt" })).toEqual({ action: "start", project: "Inbox", kind: "prompt" });
    expect(quickSubmissionFor({ ...start, query: "  New One " })).toEqual({ action: "create-and-start", project: "New One", kind: "meeting" });
    expect(quickSubmissionFor({ ...start, highlight: 7 })).toBeNull();
  });
});

describe("the pill's display", () => {
  const recording = (fields: Partial<RecordingStatus> = {}): RecordingStatus => ({
    recording: true, project: "Inbox", kind: "meeting", dir: "2026-01-01 10-00-00", elapsedMs: 0, capture: "micSystem", ...fields,
  });
  test.each([
    ["59:59 recorded", recording({ elapsedMs: 3_599_000 }), 0, { label: "59:59", stopping: false, micOnly: false }],
    ["one second later", recording({ elapsedMs: 3_599_000 }), 1000, { label: "1:00:00", stopping: false, micOnly: false }],
    ["the clock adds to the recorded time", recording({ elapsedMs: 5_000 }), 2_750, { label: "00:07", stopping: false, micOnly: false }],
    ["no capture known reads mic only", recording({ capture: null }), 0, { label: "00:00", stopping: false, micOnly: true }],
    ["the microphone alone reads mic only", recording({ capture: "micOnly" }), 0, { label: "00:00", stopping: false, micOnly: true }],
    ["no recording: blank and stopping", { ...recording(), recording: false, capture: null }, 0, { label: "", stopping: true, micOnly: false }],
  ])("%s", (_case, status, passed, display) => {
    expect(pillDisplay(status, 10_000, 10_000 + passed)).toEqual(display);
  });
});

describe("the snip overlay's geometry", () => {
  test.each([
    ["a drag inside", { x: 100, y: 50 }, { x: 300, y: 250 }, { x: 100, y: 50, w: 200, h: 200 }],
    ["a drag up and left", { x: 300, y: 250 }, { x: 100, y: 50 }, { x: 100, y: 50, w: 200, h: 200 }],
    ["a drag out on the left and top is clamped to 0", { x: 200, y: 100 }, { x: -40, y: -5 }, { x: 0, y: 0, w: 200, h: 100 }],
    ["a drag out on the right and bottom is clamped to the size", { x: 900, y: 400 }, { x: 1200, y: 700 }, { x: 900, y: 400, w: 100, h: 100 }],
    ["a drag of 4 px to the right", { x: 10, y: 10 }, { x: 14, y: 10 }, { x: 10, y: 10, w: 4, h: 0 }],
  ])("dragRect: %s", (_case, a, b, rect) => {
    expect(dragRect(a, b, 1000, 500)).toEqual(rect);
  });

  test.each([
    ["the drag of the example", { x: 100, y: 50 }, { x: 300, y: 250 }, 1000, 500, { x: 0.1, y: 0.1, w: 0.2, h: 0.4 }],
    ["a press and release at one point", { x: 5, y: 5 }, { x: 5, y: 5 }, 1000, 500, WHOLE_SCREEN],
    ["a move of 3 px on both axes is a click", { x: 5, y: 5 }, { x: 8, y: 8 }, 1000, 500, WHOLE_SCREEN],
    ["4 px wide but no height", { x: 10, y: 10 }, { x: 14, y: 10 }, 1000, 500, WHOLE_SCREEN],
    ["a drag wholly outside on the left", { x: -50, y: 10 }, { x: -10, y: 200 }, 1000, 500, WHOLE_SCREEN],
    ["an overlay without a size", { x: 0, y: 0 }, { x: 50, y: 50 }, 0, 500, WHOLE_SCREEN],
    ["a drag to the top-left corner outside", { x: 500, y: 250 }, { x: -10, y: -10 }, 1000, 500, { x: 0, y: 0, w: 0.5, h: 0.5 }],
  ])("normaliseArea: %s", (_case, start, end, width, height, area) => {
    expect(normaliseArea(start, end, width, height)).toEqual(area);
  });

  test.each([
    [{ x: 0, y: 0 }, { x: 4, y: 0 }, true],
    [{ x: 0, y: 0 }, { x: 0, y: -4 }, true],
    [{ x: 0, y: 0 }, { x: 3.9, y: 3.9 }, false],
  ])("movedEnough from %o to %o: %s", (a, b, moved) => {
    expect(movedEnough(a, b)).toBe(moved);
  });

  test.each([
    ["CSS pixels where the picture's size is not known", 0, 0, "200 × 100"],
    ["screen pixels on a monitor scaled to 150 %", 1500, 750, "300 × 150"],
    ["halves round upward", 1005, 505, "201 × 101"],
  ])("sizeLabel: %s", (_case, naturalW, naturalH, label) => {
    expect(sizeLabel({ x: 0, y: 0, w: 200, h: 100 }, 1000, 500, naturalW, naturalH)).toBe(label);
  });

  test("the size label goes inside when less than 30 px are left below the area", () => {
    expect(labelInside({ x: 0, y: 100, w: 10, h: 370 }, 500)).toBe(false);
    expect(labelInside({ x: 0, y: 100, w: 10, h: 371 }, 500)).toBe(true);
  });
});

describe("the welcome window's step and rows", () => {
  const stored = (text: string | null) => () => ({ getItem: () => text, setItem() {}, removeItem() {} });
  test.each([
    ["2", 2],
    ["1", 1],
    [null, 0],
    ["7", 0],
    ["1.5", 0],
    ["two", 0],
    ["", 0],
  ])("the stored text %j starts at step %i", (text, step) => {
    expect(readWelcomeStep(stored(text))).toBe(step);
  });

  test("storage that cannot be read starts at step 0", () => {
    expect(readWelcomeStep(() => { throw new Error(`no ${WELCOME_STEP_KEY}`); })).toBe(0);
  });

  test.each([
    [null, [], false],
    [{ microphone: "denied", screenRecording: null }, [["Off", "Open Settings"]], false],
    [{ microphone: "notAsked", screenRecording: null }, [["Off", "Open Settings"]], false],
    [{ microphone: "granted", screenRecording: null }, [["On", null]], true],
    [{ microphone: "granted", screenRecording: "denied" }, [["On", null]], false],
  ] as const)("permissions %j", (permissions, rows, granted) => {
    expect(permissionRows(permissions).map((row) => [row.state, row.action])).toEqual(rows);
    expect(allGranted(permissions)).toBe(granted);
  });
});
