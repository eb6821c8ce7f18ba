import { getContext, hasContext, setContext } from "svelte";
import type { Attachment } from "svelte/attachments";
import { PULSE_PERIOD_MS, prefersReducedMotion, pulseOpacity, pulseStepMs } from "./pulse.svelte";

export interface PulseClock {
  now: () => number;
  still: () => boolean;
  // The page is shown: a hidden window's pulse would only cost redraws no one sees.
  shown: () => boolean;
}

const pageClock: PulseClock = {
  now: () => performance.now(),
  still: prefersReducedMotion,
  shown: () => document.visibilityState !== "hidden",
};

// A frame the page draws anyway takes a pulse's step that falls due within this much; it is a little more
// than the level meter's step, so that while the meter eases every pulse step rides one of its frames.
export const PULSE_SLACK_MS = 50;

// Every element of a page that pulses at one period: one timer steps them all in one go, so that four dots
// cost the page one redraw a step, not four at four moments.
class Beat {
  readonly elements = new Set<HTMLElement>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private startedAt = 0;
  private dueAt = 0;
  private opacity = 1;

  constructor(
    private readonly periodMs: number,
    private readonly clock: PulseClock,
  ) {}

  // Runs while it has elements, the page is shown and motion is welcome; else at full opacity.
  follow(): void {
    const run = this.elements.size > 0 && this.clock.shown() && !this.clock.still();
    if (run && this.timer === undefined) {
      this.startedAt = this.clock.now();
      this.paint(1);
      this.after(pulseStepMs(this.periodMs));
    } else if (!run && this.timer !== undefined) {
      clearTimeout(this.timer);
      this.timer = undefined;
      this.paint(1);
    }
  }

  // A frame is being drawn: a step due soon is drawn in it rather than in a frame of its own later.
  drawing(): void {
    if (this.timer === undefined || this.dueAt - this.clock.now() > PULSE_SLACK_MS) return;
    clearTimeout(this.timer);
    this.step();
  }

  add(element: HTMLElement): void {
    this.elements.add(element);
    this.follow();
    element.style.setProperty("--pulse-opacity", String(this.opacity));
  }

  remove(element: HTMLElement): void {
    this.elements.delete(element);
    element.style.removeProperty("--pulse-opacity");
    this.follow();
  }

  private paint(opacity: number): void {
    this.opacity = opacity;
    for (const element of this.elements) element.style.setProperty("--pulse-opacity", String(opacity));
  }

  private step(): void {
    const now = this.clock.now();
    this.paint(pulseOpacity(now - this.startedAt, this.periodMs));
    this.after(pulseStepMs(this.periodMs));
  }

  private after(delay: number): void {
    this.dueAt = this.clock.now() + delay;
    this.timer = setTimeout(() => this.step(), delay);
  }
}

// The pulses of one page, which the page's root provides to its components (pagePulses). An element
// pulses through the custom property --pulse-opacity, so that a pseudo-element can pulse too:
// `opacity: var(--pulse-opacity, 1)`.
export class PagePulses {
  private readonly beats = new Map<number, Beat>();
  private listening = false;
  private readonly follow = () => {
    for (const beat of this.beats.values()) beat.follow();
  };

  constructor(private readonly clock: PulseClock = pageClock) {}

  // Steps the element's pulse while it is in the page and the page is shown.
  attach(periodMs = PULSE_PERIOD_MS): Attachment<HTMLElement> {
    return (element) => {
      let beat = this.beats.get(periodMs);
      if (!beat) {
        beat = new Beat(periodMs, this.clock);
        this.beats.set(periodMs, beat);
      }
      const joined = beat;
      this.listen(element.ownerDocument, true);
      joined.add(element);
      return () => {
        joined.remove(element);
        if (joined.elements.size === 0) this.beats.delete(periodMs);
        if (this.beats.size === 0) this.listen(element.ownerDocument, false);
      };
    };
  }

  // A frame is being drawn for other reasons: pulse steps that are nearly due are drawn in it.
  drawing(): void {
    for (const beat of this.beats.values()) beat.drawing();
  }

  private listen(document: Document, on: boolean): void {
    if (on === this.listening) return;
    this.listening = on;
    if (on) document.addEventListener("visibilitychange", this.follow);
    else document.removeEventListener("visibilitychange", this.follow);
  }
}

const pulsesKey = Symbol("page pulses");

// The page's root gives its components one set of pulses.
export function providePagePulses(pulses: PagePulses = new PagePulses()): PagePulses {
  return setContext(pulsesKey, pulses);
}

// The page's pulses; outside a page that provides them, pulses of the component's own.
export function pagePulses(): PagePulses {
  return hasContext(pulsesKey) ? getContext<PagePulses>(pulsesKey) : new PagePulses();
}
