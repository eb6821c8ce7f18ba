import type { Attachment } from "svelte/attachments";
import { DotPulse, PULSE_PERIOD_MS, prefersReducedMotion } from "./pulse.svelte";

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

// Steps an element's pulse while it is in the page and the page is shown, through the custom property
// --pulse-opacity, so that a pseudo-element can pulse too: `opacity: var(--pulse-opacity, 1)`.
export function steppedPulse(periodMs = PULSE_PERIOD_MS, clock: PulseClock = pageClock): Attachment<HTMLElement> {
  return (element) => {
    const pulse = new DotPulse(clock.now, clock.still, periodMs);
    const follow = () => pulse.run(clock.shown());
    follow();
    const document = element.ownerDocument;
    document.addEventListener("visibilitychange", follow);
    $effect(() => element.style.setProperty("--pulse-opacity", String(pulse.opacity)));
    return () => {
      document.removeEventListener("visibilitychange", follow);
      pulse.stop();
      element.style.removeProperty("--pulse-opacity");
    };
  };
}
