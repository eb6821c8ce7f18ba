import type { MeterBar } from "./meterBars";

export const easingMs = 90;

// The heights the meter shows while its bars ease linearly from where they were to the newest levels.
export class MeterEasing {
  private from: number[] = [];
  private to: MeterBar[] = [];
  private startedAt = 0;

  // New targets: each bar starts from the height it shows at `time`.
  aim(bars: readonly MeterBar[], time: number, eased: boolean): void {
    const shown = this.heightsAt(time);
    this.from = eased ? bars.map((bar, index) => shown[index] ?? bar.height) : bars.map((bar) => bar.height);
    this.to = [...bars];
    this.startedAt = eased ? time : time - easingMs;
  }

  // The bars already aimed at: a level that changes no bar needs no frame.
  aimsAt(bars: readonly MeterBar[]): boolean {
    return bars.length === this.to.length && bars.every((bar, index) => bar.height === this.to[index]?.height && bar.quiet === this.to[index]?.quiet);
  }

  heightsAt(time: number): number[] {
    const progress = this.settledAt(time) ? 1 : Math.max(0, time - this.startedAt) / easingMs;
    return this.to.map((bar, index) => {
      const from = this.from[index] ?? bar.height;
      return from + (bar.height - from) * progress;
    });
  }

  quiet(index: number): boolean {
    return this.to[index]?.quiet ?? true;
  }

  settledAt(time: number): boolean {
    return time - this.startedAt >= easingMs;
  }
}
