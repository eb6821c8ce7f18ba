import { flushSync } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import { PULSE_STEP_MS, pulseOpacity } from "../../src/controls/Pulse/pulse.svelte";
import { steppedPulse } from "../../src/controls/Pulse/steppedPulse.svelte";

// One element with the pulse attached as a component would attach it, over a clock the test moves.
function pulsing(periodMs: number, still = false) {
  const clock = { ms: 5_000, shown: true };
  const element = document.createElement("span");
  document.body.append(element);
  const detach = $effect.root(() => {
    $effect(() => steppedPulse(periodMs, { now: () => clock.ms, still: () => still, shown: () => clock.shown })(element));
  });
  flushSync();
  const opacity = () => element.style.getPropertyValue("--pulse-opacity");
  const pass = (ms: number) => {
    clock.ms += ms;
    vi.advanceTimersByTime(PULSE_STEP_MS);
    flushSync();
  };
  const show = (shown: boolean) => {
    clock.shown = shown;
    document.dispatchEvent(new Event("visibilitychange"));
    flushSync();
  };
  return { opacity, pass, show, detach };
}

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe("the main window's stepped pulses", () => {
  test.each([
    ["the stage's, the dock's, the project's and the row's dots", 1400],
    ["the processing step's mark", 1200],
  ])("%s step along the pulse's keyframes, eight times a second", (_pulse, periodMs) => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { opacity, pass, detach } = pulsing(periodMs);
    expect(opacity()).toBe("1");
    pass(periodMs / 2 - PULSE_STEP_MS);
    expect(Number(opacity())).toBeCloseTo(pulseOpacity(periodMs / 2 - PULSE_STEP_MS, periodMs), 3);
    pass(PULSE_STEP_MS);
    expect(Number(opacity())).toBeCloseTo(0.35, 2);
    pass(periodMs / 2);
    expect(Number(opacity())).toBeCloseTo(1, 2);
    detach();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a hidden page's pulse stops at full opacity and starts over when the page is shown", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { opacity, pass, show, detach } = pulsing(1400);
    pass(700 - PULSE_STEP_MS);
    show(false);
    expect(opacity()).toBe("1");
    expect(vi.getTimerCount()).toBe(0);
    show(true);
    pass(350 - PULSE_STEP_MS);
    expect(Number(opacity())).toBeCloseTo(pulseOpacity(350 - PULSE_STEP_MS), 3);
    detach();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("with reduced motion the dot stays at full opacity and nothing ticks", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { opacity, pass, detach } = pulsing(1400, true);
    pass(700);
    expect(opacity()).toBe("1");
    expect(vi.getTimerCount()).toBe(0);
    detach();
  });
});
