// Runs at the start of the frame after the next one, so that what it changes is painted a frame after
// what changed before it; or once the wait for a frame is over where the page draws none (hidden).
// Answers the canceller.
const noFrameWaitMs = 100;

export function afterPaint(run: () => void): () => void {
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
  };
  const fire = () => {
    cancel();
    run();
  };
  if (typeof requestAnimationFrame === "function") {
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(fire);
    });
  }
  timer = setTimeout(fire, noFrameWaitMs);
  return cancel;
}
