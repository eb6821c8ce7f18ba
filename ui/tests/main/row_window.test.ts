import { describe, expect, test } from "vitest";
import { rowsToDraw, spareRows, type RunPlace } from "../../src/main/recordings/rowWindow";

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, n) => from + n);

// 1,000 rows 72 px apart in a list whose view is 720 px tall: ten rows in view.
const run = (place: Partial<RunPlace>): RunPlace => ({ count: 1000, pitch: 72, top: 0, scrollTop: 0, height: 720, ...place });

describe("the rows a long list draws", () => {
  test.each([
    ["at the top", run({}), null, range(0, 10 + spareRows)],
    ["scrolled to row 500", run({ scrollTop: 500 * 72 }), null, range(500 - spareRows, 510 + spareRows)],
    ["at the very end", run({ scrollTop: 990 * 72 }), null, range(990 - spareRows, 1000)],
    ["a run lower in the list, not yet reached", run({ top: 2000, scrollTop: 0, height: 720 }), null, []],
    ["a run lower in the list, its top in view", run({ top: 600, height: 720 }), null, range(0, 2 + spareRows)],
    ["the focused row far above the view, with its neighbours", run({ scrollTop: 500 * 72 }), 3, [2, 3, 4, ...range(494, 516)]],
    ["the focused row far below the view", run({}), 998, [...range(0, 16), 997, 998, 999]],
    ["the focused first row in view adds nothing", run({}), 0, range(0, 16)],
    ["no rows", run({ count: 0 }), null, []],
    ["rows not measured yet", run({ pitch: 0 }), null, []],
  ])("%s", (_, place, focused, rows) => {
    expect(rowsToDraw(place, focused)).toEqual(rows);
  });
});
