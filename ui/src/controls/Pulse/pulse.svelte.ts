// The pages' pulse: opacity 1, 0.35 at the half and 1 again over a period (1.4 s unless told), eased in and
// out on each half, as the "pulse" keyframes run. It is drawn in eight steps a period rather than at every
// frame: each frame of a page costs a redraw in the web process and another in the shell, and at sixty a
// second one dot cost a window several times what the recording costs. Eight is the fewest that still
// shows the easing (slow at the ends, quick between), and a whole number of steps a period lands a step on
// the fullest and on the faintest point every time.
export const PULSE_PERIOD_MS = 1400;
export const PULSE_STEPS = 8;

export function pulseStepMs(periodMs = PULSE_PERIOD_MS): number {
  return periodMs / PULSE_STEPS;
}
const FAINTEST = 0.35;

// CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1): the eased progress at progress x of 0..1.
export function easeInOut(x: number): number {
  const p1 = 0.42;
  const p2 = 0.58;
  const curve = (t: number, a: number, b: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  const slope = (t: number, a: number, b: number) => 3 * a * (1 - t) ** 2 + 6 * (b - a) * t * (1 - t) + 3 * (1 - b) * t * t;
  let t = x;
  for (let step = 0; step < 8; step++) {
    const d = slope(t, p1, p2);
    if (d === 0) break;
    t = Math.min(1, Math.max(0, t - (curve(t, p1, p2) - x) / d));
  }
  return curve(t, 0, 1);
}

// The opacity `ms` into a pulse of `periodMs`.
export function pulseOpacity(ms: number, periodMs = PULSE_PERIOD_MS): number {
  const phase = (((ms % periodMs) + periodMs) % periodMs) / (periodMs / 2);
  const eased = phase < 1 ? easeInOut(phase) : 1 - easeInOut(phase - 1);
  return Math.round((1 - (1 - FAINTEST) * eased) * 1000) / 1000;
}

export function prefersReducedMotion(): boolean {
  return globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
}

// Runs while told to (a recording runs, the element is shown); still at full opacity otherwise, and when the system asks for reduced motion.
export class DotPulse {
  opacity = $state(1);
  private timer: ReturnType<typeof setInterval> | undefined;
  private startedAt = 0;

  constructor(
    private readonly now: () => number,
    private readonly still: () => boolean = prefersReducedMotion,
    private readonly periodMs = PULSE_PERIOD_MS,
  ) {}

  run(on: boolean): void {
    if (on && this.timer === undefined && !this.still()) {
      this.startedAt = this.now();
      this.timer = setInterval(() => (this.opacity = pulseOpacity(this.now() - this.startedAt, this.periodMs)), pulseStepMs(this.periodMs));
    } else if (!on) {
      this.stop();
    }
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.opacity = 1;
  }
}
