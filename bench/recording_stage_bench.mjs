// What the recording stage costs the main window's page while a recording runs: the page's main-thread
// time (script, style, layout and paint tasks, from Chromium's own counters) per "recording-level" event,
// and as a share of one core at the rate the core sends them. A private PulseAudio plays a tone into its
// null sinks and the real core records it, behind the loopback host in headless Chromium. Goal: under 2 %
// of a core, so that an hour of recording costs next to nothing; reference: the same page idle.
//   node bench/recording_stage_bench.mjs <loopback_host> <ui folder>   (or: cmake --build build --target recording_stage_bench)
import { spawn, spawnSync } from "node:child_process";
import { join } from "node:path";
import { keepRawEvents, runSuite } from "../tests/e2e/harness.mjs";
import { writeLibrary } from "../tests/e2e/library_fixture.mjs";
import { startPulse } from "../tests/e2e/pulse.mjs";

// Set, a brief run that only shows the benchmark still works.
const smoke = Boolean(process.env.QUORVALE_BENCH_SMOKE);
const windowMs = smoke ? 1_000 : 20_000;
// The tone outlasts the recording.
const toneSeconds = smoke ? 60 : 600;
let pulse = null;
let player = null;
process.on("exit", () => {
  player?.kill();
  pulse?.stop();
});

async function prepare(home) {
  writeLibrary(home, { Work: [{ folder: "20250302-1000", title: "Weekly review" }] }, { lastProject: "Work" });
  pulse = await startPulse(join(home, "pulse"));
  if (!pulse) throw new Error("PulseAudio is not available");
  const tone = join(home, "tone.wav");
  spawnSync("sox", ["-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth", String(toneSeconds), "sine", "440", "tremolo", "2", "90"]);
  player = spawn("paplay", ["--device=mic_feed", tone], { env: { ...process.env, ...pulse.env }, stdio: "ignore" });
  return pulse.env;
}

// The page's main-thread seconds over the window, and the level events that arrived in it.
async function measure(page, cdp) {
  const metric = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((entry) => entry.name === "TaskDuration").value;
  };
  const levels = () => page.evaluate(() => window.__rawEvents.filter((text) => text.includes('"recording-level"')).length);
  const [busy, events, start] = [await metric(), await levels(), performance.now()];
  await new Promise((resolve) => setTimeout(resolve, windowMs));
  const seconds = (performance.now() - start) / 1000;
  return { busy: (await metric()) - busy, events: (await levels()) - events, seconds };
}

await runSuite(
  async ({ browser, address }) => {
    const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
    await keepRawEvents(page);
    await page.goto(address);
    await page.locator('.row[aria-current="true"]').waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const idle = await measure(page, cdp);
    await page.locator("#toggle").click();
    await page.locator("#stage").waitFor();
    const recording = await measure(page, cdp);
    await page.emulateMedia({ reducedMotion: "reduce" });
    const still = await measure(page, cdp);
    await page.locator("#stage-stop").click();
    await page.locator("#stage").waitFor({ state: "detached" });
    const share = (run) => (100 * run.busy) / run.seconds;
    const rate = recording.events / recording.seconds;
    const perEvent = (1000 * (recording.busy - (idle.busy * recording.seconds) / idle.seconds)) / recording.events;
    console.log(`recording stage, ${recording.seconds.toFixed(1)} s of a real recording in headless Chromium:`);
    console.log(`  "recording-level" events: ${recording.events} (${rate.toFixed(1)} a second)`);
    console.log(`  page main thread while recording: ${share(recording).toFixed(2)} % of a core (goal: under 2 %)`);
    console.log(`  same page idle (reference):       ${share(idle).toFixed(2)} % of a core`);
    console.log(`  per event, above idle:            ${perEvent.toFixed(3)} ms`);
    console.log(`  recording, reduced motion (no pulsing dots, no easing): ${share(still).toFixed(2)} % of a core`);
  },
  { prepare },
);
