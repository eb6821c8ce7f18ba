import { describe, expect, test } from "vitest";
import { rowsToDraw, rowTops, spareRows, type RunPlace } from "../../src/main/rowWindow";

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, n) => from + n);

// 1,000 rows 72 px apart in a list whose view is 720 px tall: ten rows in view.
const run = (place: Partial<RunPlace>): RunPlace => ({ count: 1000, pitch: 72, top: 0, scrollTop: 0, height: 720, ...place });
// The first five rows measured twice as tall as the others: together they fill the view.
const tallFirst = [144, 144, 144, 144, 144];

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
    ["without spare rows, only those in view", run({ scrollTop: 500 * 72 + 36, spare: 0 }), null, range(500, 511)],
    ["without spare rows, the focused row's neighbours still", run({ spare: 0 }), 20, [...range(0, 10), 19, 20, 21]],
    ["taller rows measured at the top fill the view sooner", run({ measured: tallFirst }), null, range(0, 5 + spareRows)],
    ["below taller rows, the rows after them count from their end", run({ measured: tallFirst, scrollTop: 720 + 100 * 72 }), null,
      range(105 - spareRows, 115 + spareRows)],
    ["the view in the middle of a tall row", run({ measured: tallFirst, scrollTop: 144 * 2 + 100, height: 100 }), null,
      range(0, 4 + spareRows)],
  ])("%s", (_, place, focused, rows) => {
    expect(rowsToDraw(place, focused)).toEqual(rows);
  });

  test.each([
    ["a kept first row far above the view", run({ scrollTop: 500 * 72 }), null, [0, ...range(494, 516)]],
    ["a kept first row already in view", run({}), null, range(0, 16)],
    ["a kept row beside the focused one's neighbours", run({ scrollTop: 500 * 72 }), 2, [0, 1, 2, 3, ...range(494, 516)]],
    ["a kept row past the end of a short run", run({ count: 3 }), null, [0, 1, 2]],
  ])("%s", (_, place, focused, rows) => {
    expect(rowsToDraw(place, focused, [0])).toEqual(rows);
  });

  test("each row begins where the one before ends, at its measured pitch or the usual one", () => {
    expect(rowTops({ count: 4, pitch: 72, measured: [undefined, 100, undefined, 40] })).toEqual([0, 72, 172, 244, 284]);
    expect(rowTops({ count: 0, pitch: 72 })).toEqual([0]);
  });
});
