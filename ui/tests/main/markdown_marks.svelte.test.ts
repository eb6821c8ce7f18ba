import { flushSync, mount, unmount } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import MarkdownView from "../../src/main/markdown/MarkdownView.svelte";

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

const requestedFactor = Number(process.env.QUORVALE_TEST_TIME_FACTOR ?? "4");
const timeFactor = Number.isFinite(requestedFactor) && requestedFactor > 0 ? requestedFactor : 4;

const first = "# Notes\n\nThe budget and the café.\n\nBudget again, then Café.";
const second = "# Other\n\nA budget here, and the budget there.";

// A view whose source and terms the test changes, as the viewer does when a search answers. Its clock
// stands still, so that a busy machine cannot leave a short document half drawn in the first part.
function view(source: string, highlight: string, current = 0) {
  vi.spyOn(performance, "now").mockReturnValue(0);
  const target = document.createElement("div");
  document.body.append(target);
  const events: string[] = [];
  const props = $state({
    source,
    path: null,
    highlight,
    current,
    onmarks: (count: number) => void events.push(`marks ${count}`),
    oncounting: (now: boolean) => void events.push(`counting ${now}`),
  });
  const component = mount(MarkdownView, { target, props });
  flushSync();
  const marks = () => [...target.querySelectorAll("mark.hit")].map((mark) => `${mark.textContent}${mark.classList.contains("current") ? "*" : ""}`);
  return { props, events, marks, component };
}

describe("MarkdownView marks new terms of the same document after the frame", () => {
  test("the old marks stay until then, counting is said, and the new ones land on their matches", async () => {
    const shown = view(first, "budget", 1);
    expect(shown.marks()).toEqual(["budget", "Budget*"]);
    shown.events.length = 0;
    shown.props.highlight = "cafe";
    flushSync();
    expect(shown.marks()).toEqual(["budget", "Budget*"]);
    expect(shown.events).toEqual(["counting true"]);
    await vi.waitFor(() => expect(shown.marks()).toEqual(["café", "Café*"]), { timeout: 2000 * timeFactor });
    expect(shown.events).toEqual(["counting true", "marks 2", "counting false"]);
    unmount(shown.component);
  });

  test("terms changed twice before the frame are marked once, with the last of them", async () => {
    const shown = view(first, "");
    shown.events.length = 0;
    shown.props.highlight = "budget";
    flushSync();
    shown.props.highlight = "budget\ncafe";
    flushSync();
    await vi.waitFor(() => expect(shown.events.at(-1)).toBe("counting false"), { timeout: 2000 * timeFactor });
    expect(shown.marks()).toEqual(["budget*", "café", "Budget", "Café"]);
    expect(shown.events.filter((event) => event.startsWith("marks"))).toEqual(["marks 4"]);
    unmount(shown.component);
  });

  test("a new document with new terms is drawn with them at once", () => {
    const shown = view(first, "cafe");
    shown.events.length = 0;
    shown.props.source = second;
    shown.props.highlight = "budget";
    flushSync();
    expect(shown.marks()).toEqual(["budget*", "budget"]);
    expect(shown.events).toEqual(["marks 2", "counting false"]);
    unmount(shown.component);
  });
});
