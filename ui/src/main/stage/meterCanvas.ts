import { levelHistoryLength } from "../../viewmodel/meter";
import type { MeterBar } from "./meterBars";
import { MeterEasing } from "./meterEasing";

const barWidth = 4;
const barPitch = 8;
export const meterWidth = levelHistoryLength * barPitch - (barPitch - barWidth);
export const meterHeight = 60;
// The easing is drawn in steps this far apart rather than on every frame the screen could show: each frame
// costs the page its whole rendering pass and the shell a redraw, and with levels every 83 ms the bars are
// always easing, so the step sets the frame rate of the whole recording (22 a second; 33 at 30 ms cost the
// program about a tenth more). Two steps over the easing still read as a move rather than a jump.
const stepMs = 45;

// What else of the page draws in steps: a frame of the meter carries their steps that are nearly due.
export interface SharedFrames {
  drawing(): void;
}

// Draws the meter's bars on one canvas, a frame at a time only while they ease towards new levels: a dozen
// levels a second then cost a few small strokes instead of restyling forty elements.
export class MeterCanvas {
  private readonly easing = new MeterEasing();
  private readonly context: CanvasRenderingContext2D | null;
  private readonly still = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;
  private frame = 0;
  private step: ReturnType<typeof setTimeout> | undefined;
  private readonly colours: { loud: string; quiet: string };
  private drawn: readonly number[] = [];
  private drawnQuiet: readonly boolean[] = [];
  private readonly scale: number;
  // A hidden window draws nothing; it shows the newest levels as soon as it is shown again.
  private readonly onVisibility = () => {
    if (!document.hidden) this.after(0);
  };

  constructor(
    canvas: HTMLCanvasElement,
    private readonly shared: SharedFrames = { drawing: () => {} },
  ) {
    // The pages' colours are fixed: read once, as a read after the page changed its styles costs a restyle.
    const style = getComputedStyle(canvas);
    this.colours = { loud: style.getPropertyValue("--accent"), quiet: style.getPropertyValue("--surface-4") };
    const scale = Math.max(1, window.devicePixelRatio || 1);
    this.scale = scale;
    document.addEventListener("visibilitychange", this.onVisibility);
    canvas.width = Math.round(meterWidth * scale);
    canvas.height = Math.round(meterHeight * scale);
    this.context = canvas.getContext("2d", { willReadFrequently: true });
    this.context?.setTransform(scale, 0, 0, scale, 0, 0);
  }

  show(bars: readonly MeterBar[]): void {
    const now = performance.now();
    if (this.easing.aimsAt(bars) && this.easing.settledAt(now)) return;
    const eased = !this.still?.matches;
    this.easing.aim(bars, now, eased);
    if (document.hidden) return;
    // Eased bars start where they are shown: the first frame worth drawing is a step later.
    if (eased) this.after(stepMs);
    else this.after(0);
  }

  stop(): void {
    document.removeEventListener("visibilitychange", this.onVisibility);
    clearTimeout(this.step);
    this.step = undefined;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  private after(delay: number): void {
    if (this.frame !== 0 || this.step !== undefined) return;
    const frame = () => {
      this.step = undefined;
      this.frame = requestAnimationFrame((time) => this.draw(time));
    };
    if (delay === 0) frame();
    else this.step = setTimeout(frame, delay);
  }

  private draw(time: number): void {
    this.frame = 0;
    const context = this.context;
    if (!context) return;
    const now = Math.max(time, performance.now());
    const settled = this.easing.settledAt(now);
    const heights = this.easing.heightsAt(now).map((height) => Math.round(height * this.scale) / this.scale);
    if (!settled && document.hidden) return;
    // Heights that round to the device pixels already drawn would redraw the same picture.
    const unchanged =
      heights.length === this.drawn.length &&
      heights.every((height, index) => height === this.drawn[index] && this.easing.quiet(index) === this.drawnQuiet[index]);
    if (!unchanged) {
      this.paint(context, heights);
      this.shared.drawing();
    }
    if (!settled) this.after(stepMs);
  }

  private paint(context: CanvasRenderingContext2D, heights: readonly number[]): void {
    this.drawn = heights;
    this.drawnQuiet = heights.map((_height, index) => this.easing.quiet(index));
    context.clearRect(0, 0, meterWidth, meterHeight);
    context.lineWidth = barWidth;
    context.lineCap = "round";
    for (const quiet of [true, false]) {
      context.beginPath();
      heights.forEach((height, index) => {
        if (this.easing.quiet(index) !== quiet) return;
        // A round cap adds half the width at each end, so the stroke is shorter than the bar by its width;
        // never quite zero long, as a line of no length may be drawn without its caps.
        const x = index * barPitch + barWidth / 2;
        const half = Math.max(0.01, (height - barWidth) / 2);
        context.moveTo(x, meterHeight / 2 - half);
        context.lineTo(x, meterHeight / 2 + half);
      });
      context.strokeStyle = quiet ? this.colours.quiet : this.colours.loud;
      context.stroke();
    }
  }
}
