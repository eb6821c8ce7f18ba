import { flushSync } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import { pulseOpacity, pulseStepMs } from "../../src/controls/Pulse/pulse.svelte";
import { PULSE_SLACK_MS, PagePulses } from "../../src/controls/Pulse/steppedPulse.svelte";

// A page's pulses over a clock the test moves, with elements attached as components would attach them.
function page(still = false) {
  const clock = { ms: 5_000, shown: true };
  const pulses = new PagePulses({ now: () => clock.ms, still: () => still, shown: () => clock.shown });
  const detachers: (() => void)[] = [];
  const add = (periodMs: number) => {
    const element = document.createElement("span");
    document.body.append(element);
    const detach = $effect.root(() => {
      $effect(() => pulses.attach(periodMs)(element));
    });
    detachers.push(detach);
    flushSync();
    return { opacity: () => element.style.getPropertyValue("--pulse-opacity"), detach };
  };
  const pass = (ms: number) => {
    clock.ms += ms;
    vi.advanceTimersByTime(ms);
    flushSync();
  };
  const show = (shown: boolean) => {
    clock.shown = shown;
    document.dispatchEvent(new Event("visibilitychange"));
    flushSync();
  };
  const detachAll = () => detachers.forEach((detach) => detach());
  return { pulses, add, pass, show, detachAll };
}

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe("the main window's stepped pulses", () => {
  test.each([
    ["the stage's, the dock's, the project's and the row's dots", 1400],
    ["the processing step's mark", 1200],
  ])("%s step along the pulse's keyframes, eight steps a period, onto its faintest and fullest", (_pulse, periodMs) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { add, pass, detachAll } = page();
    const { opacity } = add(periodMs);
    const step = pulseStepMs(periodMs);
    expect(step).toBe(periodMs / 8);
    expect(opacity()).toBe("1");
    pass(periodMs / 2 - step);
    expect(Number(opacity())).toBeCloseTo(pulseOpacity(periodMs / 2 - step, periodMs), 3);
    pass(step);
    expect(Number(opacity())).toBeCloseTo(0.35, 2);
    pass(periodMs / 2);
    expect(Number(opacity())).toBeCloseTo(1, 2);
    detachAll();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("the dots of one period step together on one timer; one added later shows the step at once", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { add, pass, detachAll } = page();
    const first = add(1400);
    const second = add(1400);
    pass(3 * pulseStepMs());
    expect(vi.getTimerCount()).toBe(1);
    expect(second.opacity()).toBe(first.opacity());
    expect(Number(first.opacity())).toBeLessThan(1);
    const late = add(1400);
    expect(late.opacity()).toBe(first.opacity());
    // The processing mark's own period runs on a timer of its own.
    add(1200);
    expect(vi.getTimerCount()).toBe(2);
    first.detach();
    pass(pulseStepMs());
    expect(late.opacity()).toBe(second.opacity());
    expect(first.opacity()).toBe("");
    detachAll();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a frame drawn just before a step is due carries it; one drawn earlier leaves it to its timer", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { pulses, add, pass, detachAll } = page();
    const { opacity } = add(1400);
    pass(pulseStepMs() - PULSE_SLACK_MS - 10);
    pulses.drawing();
    expect(opacity()).toBe("1");
    pass(10);
    pulses.drawing();
    const carried = pulseStepMs() - PULSE_SLACK_MS;
    expect(Number(opacity())).toBeCloseTo(pulseOpacity(carried), 3);
    // Its timer went with it: the next step is a whole step after the one carried.
    pass(PULSE_SLACK_MS);
    expect(Number(opacity())).toBeCloseTo(pulseOpacity(carried), 3);
    pass(pulseStepMs() - PULSE_SLACK_MS);
    expect(Number(opacity())).toBeCloseTo(pulseOpacity(carried + pulseStepMs()), 3);
    expect(vi.getTimerCount()).toBe(1);
    detachAll();
  });

  test("a hidden page's pulse stops at full opacity and starts over when the page is shown", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { pulses, add, pass, show, detachAll } = page();
    const { opacity } = add(1400);
    pass(700 - pulseStepMs());
    show(false);
    expect(opacity()).toBe("1");
    expect(vi.getTimerCount()).toBe(0);
    pulses.drawing();
    expect(opacity()).toBe("1");
    show(true);
    pass(350 - pulseStepMs());
    expect(Number(opacity())).toBeCloseTo(pulseOpacity(350 - pulseStepMs()), 3);
    detachAll();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("with reduced motion the dot stays at full opacity and nothing ticks", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { add, pass, detachAll } = page(true);
    const { opacity } = add(1400);
    pass(700);
    expect(opacity()).toBe("1");
    expect(vi.getTimerCount()).toBe(0);
    detachAll();
  });
});
