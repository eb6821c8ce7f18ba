import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, onTestFinished, test, vi } from "vitest";

// The script the shell injects into every page, run here as WebKit runs it: before the page's own.
const script = join(import.meta.dirname, "../../src/platform/linux/page_scripts/pointer_watch.js");
const source = readFileSync(script, "utf8");

test("a change under a resting pointer is looked at in a task of its own, never in an animation frame", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const posted = vi.fn();
  const frames = vi.fn();
  Object.assign(window, { webkit: { messageHandlers: { quorvalePointer: { postMessage: posted } } } });
  window.requestAnimationFrame = frames;
  document.body.innerHTML = '<div id="card" title="network_error">card</div><span id="dot"></span>';
  const card = document.getElementById("card")!;
  document.elementFromPoint = () => card;
  // The script watches the document for good; its watch ends with the test, before the document goes.
  const watches: MutationObserver[] = [];
  const PageObserver = window.MutationObserver;
  window.MutationObserver = class extends PageObserver {
    constructor(callback: MutationCallback) {
      super(callback);
      watches.push(this);
    }
  };
  new Function(source)();
  window.MutationObserver = PageObserver;
  onTestFinished(() => {
    for (const watch of watches) watch.disconnect();
    vi.clearAllTimers();
    vi.useRealTimers();
  });
  card.dispatchEvent(new MouseEvent("pointerover", { bubbles: true, clientX: 5, clientY: 5 }));
  const changed = async (change: () => void) => {
    change();
    // The observer hears of it at the end of the task.
    await Promise.resolve();
    await Promise.resolve();
  };
  // A pulsing dot beside the card restyles itself: nothing under the pointer changed, and nothing is told.
  await changed(() => document.getElementById("dot")!.style.setProperty("--pulse-opacity", "0.5"));
  vi.advanceTimersByTime(0);
  expect(posted).not.toHaveBeenCalled();
  await changed(() => (card.title = "Retry"));
  expect(posted).not.toHaveBeenCalled();
  vi.advanceTimersByTime(0);
  expect(posted).toHaveBeenCalledTimes(1);
  expect(frames).not.toHaveBeenCalled();
});
