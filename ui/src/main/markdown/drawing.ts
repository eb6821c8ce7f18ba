import { MarkdownBuilder, type ImageResolver } from "./render";

// Puts a document in the page a part at a time: the first part at once, enough for the first screen, the
// rest in short slices between the page's other work, so that a long document neither holds the window
// nor waits to be read. Each part is an element of its own that the page lays out only near the view.

export interface DrawingHooks {
  // Runs on each part before it goes in the page; answers the part's marks in document order.
  part(part: HTMLElement): HTMLElement[];
  // Runs once, after the last part, with every mark of the document.
  done(marks: HTMLElement[]): void;
}

export type Scheduler = (run: () => void) => () => void;

// Source units of the first part at most, and how long it may take: a screenful is a few thousand.
const firstPartLength = 16_000;
const firstPartMs = 12;
// How long each later slice may build before the page gets its turn again.
const sliceMs = 8;

const nextTask: Scheduler = (run) => {
  const timer = setTimeout(run, 0);
  return () => clearTimeout(timer);
};

// A part's height before it is first laid out, from its length: lines of about 70 characters at the
// body's line height, and the blocks' margins.
function estimatedHeight(length: number, blocks: number): number {
  return Math.ceil(length / 70) * 25 + blocks * 12;
}

export class DocumentDrawing {
  finished = false;
  private readonly builder: MarkdownBuilder;
  private readonly marks: HTMLElement[] = [];
  private cancel: (() => void) | null = null;
  private lastBuildMs = 1;
  private lastMarkMs = 0;

  constructor(
    private readonly doc: Document,
    private readonly root: HTMLElement,
    source: string,
    resolver: ImageResolver | null,
    private readonly hooks: DrawingHooks,
    private readonly schedule: Scheduler = nextTask,
  ) {
    this.builder = new MarkdownBuilder(doc, source, resolver);
    root.replaceChildren();
    const start = performance.now();
    this.slice(() => this.builder.drawnLength < firstPartLength && performance.now() - start < firstPartMs);
    this.next();
  }

  stop(): void {
    this.cancel?.();
    this.cancel = null;
  }

  private next(): void {
    if (this.builder.done) {
      this.finished = true;
      this.hooks.done(this.marks);
      return;
    }
    this.cancel = this.schedule(() => {
      this.cancel = null;
      // Building gets the share of the slice that it took of the last one, marking the rest.
      const building = Math.max(1, (sliceMs * this.lastBuildMs) / Math.max(0.001, this.lastBuildMs + this.lastMarkMs));
      const start = performance.now();
      this.slice(() => performance.now() - start < building);
      this.next();
    });
  }

  private slice(more: () => boolean): void {
    const part = this.doc.createElement("div");
    part.className = "md-part";
    const from = this.builder.drawnLength;
    const start = performance.now();
    // A slice goes on until it holds something to show, however long that takes on a busy machine: the
    // hooks may take its only block away again (a dropped title), and then it builds on.
    let built = start;
    do {
      this.builder.build(part, () => part.firstChild === null || more());
      built = performance.now();
      for (const mark of this.hooks.part(part)) this.marks.push(mark);
    } while (part.firstChild === null && !this.builder.done);
    this.lastBuildMs = built - start;
    this.lastMarkMs = performance.now() - built;
    if (part.firstChild === null) return;
    part.style.containIntrinsicSize = `auto ${estimatedHeight(this.builder.drawnLength - from, part.childElementCount)}px`;
    this.root.append(part);
  }
}
