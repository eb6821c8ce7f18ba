// Adds up wheel deltas into zoom steps: one step per 40 units moved in one direction, where pauses of
// more than 400 ms or a change of direction start the sum afresh.
export class WheelStepper {
  private sum = 0;
  private last = Number.NEGATIVE_INFINITY;

  constructor(
    private readonly threshold = 40,
    private readonly idleMs = 400,
  ) {}

  // +1 to zoom in (wheel away from the user), -1 to zoom out, 0 while the deltas have not added up.
  push(delta: number, time: number): 1 | -1 | 0 {
    if (time - this.last > this.idleMs || Math.sign(delta) !== Math.sign(this.sum)) this.sum = 0;
    this.last = time;
    this.sum += delta;
    if (Math.abs(this.sum) < this.threshold) return 0;
    const step = this.sum < 0 ? 1 : -1;
    this.sum = 0;
    return step;
  }
}

// The vertical delta of a wheel event in pixels; a line counts 40.
export function wheelDelta(event: Pick<WheelEvent, "deltaY" | "deltaMode">): number {
  return event.deltaMode === 1 ? event.deltaY * 40 : event.deltaY;
}
