import { flushSync, mount } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import { meterBars } from "../../src/main/stage/meterBars";
import { MeterEasing } from "../../src/main/stage/meterEasing";
import { progressStepList } from "../../src/main/viewer/progressSteps";
import ScreenshotGrid from "../../src/main/viewer/ScreenshotGrid.svelte";
import { WheelStepper, wheelDelta } from "../../src/main/viewer/wheelStepper";

afterEach(() => {
  document.body.replaceChildren();
  delete (window as { __quorvaleBridge?: unknown }).__quorvaleBridge;
  vi.resetModules();
  vi.doUnmock("../../src/window/invoke");
});

describe("the level meter", () => {
  test("fills from the right, silence at 4 px, full level at 56 px", () => {
    const bars = meterBars([0, 0.04, 0.05, 0.5, 1]);
    expect(bars).toHaveLength(40);
    expect(bars.slice(0, 35).every((bar) => bar.height === 4 && bar.quiet)).toBe(true);
    expect(bars.slice(35)).toEqual([
      { height: 4, quiet: true },
      { height: 6, quiet: true },
      { height: 7, quiet: false },
      { height: 30, quiet: false },
      { height: 56, quiet: false },
    ]);
    expect(meterBars(Array.from({ length: 50 }, (_, index) => index / 49)).at(-1)).toEqual({ height: 56, quiet: false });
  });

  test("eases each bar linearly over 90 ms from where it is shown, also when new levels come mid-way", () => {
    const easing = new MeterEasing();
    easing.aim(meterBars([0]), 0, true);
    expect(easing.heightsAt(0).at(-1)).toBe(4);
    easing.aim(meterBars([1]), 100, true);
    expect(easing.settledAt(100)).toBe(false);
    expect(easing.heightsAt(145).at(-1)).toBe(30);
    expect(easing.quiet(39)).toBe(false);
    easing.aim(meterBars([0]), 145, true);
    expect(easing.heightsAt(145).at(-1)).toBe(30);
    expect(easing.heightsAt(190).at(-1)).toBe(17);
    expect(easing.heightsAt(235).at(-1)).toBe(4);
    expect(easing.settledAt(235)).toBe(true);
    expect(easing.heightsAt(1000)).toEqual(meterBars([0]).map((bar) => bar.height));
  });

  test("with reduced motion the bars jump to the new levels and the meter is settled at once", () => {
    const easing = new MeterEasing();
    easing.aim(meterBars([0]), 0, false);
    easing.aim(meterBars([1]), 50, false);
    expect(easing.heightsAt(50).at(-1)).toBe(56);
    expect(easing.settledAt(50)).toBe(true);
  });
});

describe("wheel zoom", () => {
  test.each([
    ["three notches of one line up zoom in three steps", [[-1, 1, 0], [-1, 1, 50], [-1, 1, 100]], [1, 1, 1]],
    ["a line down zooms out", [[1, 1, 0]], [-1]],
    ["small touchpad deltas add up to 40", [[-15, 0, 0], [-15, 0, 100], [-15, 0, 200]], [0, 0, 1]],
    ["a pause of more than 400 ms starts afresh", [[-30, 0, 0], [-30, 0, 401]], [0, 0]],
    ["a change of direction starts afresh", [[-30, 0, 0], [30, 0, 10], [-30, 0, 20]], [0, 0, 0]],
  ])("%s", (_, pushes, steps) => {
    const stepper = new WheelStepper();
    expect(pushes.map(([deltaY, deltaMode, time]) => stepper.push(wheelDelta({ deltaY: deltaY!, deltaMode: deltaMode! }), time!))).toEqual(steps);
  });
});

describe("progress steps", () => {
  test.each([
    ["transcribing chunk 2 of 5", { stage: "transcribing" as const, chunk: { index: 2, total: 5 }, output: "summary" as const },
      [["Audio saved", "", "done"], ["Transcribing", "2 of 5", "now"], ["Writing summary", "", "later"], ["Done", "", "later"]]],
    ["transcribing before the first chunk", { stage: "transcribing" as const, chunk: null, output: "prompt" as const },
      [["Audio saved", "", "done"], ["Transcribing", "", "now"], ["Writing prompt", "", "later"], ["Done", "", "later"]]],
    ["writing", { stage: "transforming" as const, chunk: null, output: "summary" as const },
      [["Audio saved", "", "done"], ["Transcribing", "Done", "done"], ["Writing summary", "", "now"], ["Done", "", "later"]]],
  ])("%s", (_, progress, steps) => {
    expect(progressStepList(progress).map((step) => [step.label, step.value, step.state])).toEqual(steps);
  });
});

describe("clipboard", () => {
  async function clipboardWith(refused: string[]) {
    const sent: string[] = [];
    vi.doMock("../../src/window/invoke", () => ({
      invoke: async (command: string) => {
        sent.push(command);
        if (refused.includes(command)) throw new Error("no clipboard");
      },
    }));
    return { sent, clipboard: await import("../../src/api/clipboard") };
  }

  test("HTML that cannot be written still copies as plain text, without an error", async () => {
    const { sent, clipboard } = await clipboardWith(["clipboard.write_html"]);
    await clipboard.writeClipboardHtml("<p>a</p>", "a");
    expect(sent).toEqual(["clipboard.write_html", "clipboard.write_text"]);
  });

  test("when neither can be written the one clipboard error comes back", async () => {
    const { clipboard } = await clipboardWith(["clipboard.write_html", "clipboard.write_text"]);
    await expect(clipboard.writeClipboardHtml("<p>a</p>", "a")).rejects.toEqual({
      code: "clipboard_failed",
      message: "Could not write to the clipboard",
    });
  });
});

describe("the screenshot grid", () => {
  const shot = (file: string, offsetMs: number) => ({ file, offsetMs, path: `/lib/P/rec/${file}` });

  function grid(items: ReturnType<typeof shot>[]) {
    const target = document.createElement("div");
    document.body.append(target);
    mount(ScreenshotGrid, { target, props: { items } });
    flushSync();
    return target;
  }

  function key(name: string) {
    const event = new KeyboardEvent("keydown", { key: name, cancelable: true });
    window.dispatchEvent(event);
    flushSync();
    return event.defaultPrevented;
  }

  // The full-size view opens at the end of the body, outside the grid's columns, which it blurs.
  const label = (target: HTMLElement) => {
    expect(target.querySelector("#lightbox")).toBeNull();
    return document.body.querySelector(":scope > #lightbox")?.getAttribute("aria-label") ?? null;
  };

  test("the arrows wrap around, Escape closes and gives the focus back to the tile", async () => {
    const target = grid([shot("shot-00m05s.png", 5000), shot("shot-01m05s.png", 65000), shot("shot-02m00s.png", 120000)]);
    const tiles = [...target.querySelectorAll<HTMLButtonElement>(".tile")];
    expect(tiles.map((tile) => tile.getAttribute("aria-label"))[1]).toBe("Screenshot at 01:05, shot-01m05s.png");
    expect(tiles[0]!.querySelector("img")!.getAttribute("src")).toBe("/__quorvale/asset/lib/P/rec/shot-00m05s.png");
    tiles[0]!.click();
    await vi.waitFor(() => expect(document.activeElement?.id).toBe("shot-close"));
    expect(label(target)).toBe("Screenshot 1 of 3");
    expect(key("ArrowLeft")).toBe(true);
    expect(label(target)).toBe("Screenshot 3 of 3");
    key("ArrowRight");
    expect(label(target)).toBe("Screenshot 1 of 3");
    expect(key("a")).toBe(false);
    expect(document.documentElement.classList.contains("lightbox-open")).toBe(true);
    key("Escape");
    expect(label(target)).toBeNull();
    expect(document.documentElement.classList.contains("lightbox-open")).toBe(false);
    expect(document.activeElement).toBe(tiles[0]);
  });

  test("one screenshot has no previous and next buttons and stays put", () => {
    const target = grid([shot("shot-00m05s.png", 5000)]);
    target.querySelector<HTMLButtonElement>(".tile")!.click();
    flushSync();
    expect(target.querySelector("#shot-prev")).toBeNull();
    key("ArrowRight");
    expect(label(target)).toBe("Screenshot 1 of 1");
  });
});
