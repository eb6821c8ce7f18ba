// A recording made through the main window's page against the real core: a private PulseAudio plays a
// tone into its null sinks, the real capture records it, this build's speech helper transcribes it with
// generated models and a loopback Ollama peer writes it up, held until the test lets it answer. Around it:
// the kind keys, Discard armed and falling back, the document with its zoom and copy, the screenshots with
// the full-size view, and a failed run that offers its key in the settings window.
import { spawn, spawnSync } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { check, expect, runSuite, scaled, waitFor } from "./harness.mjs";
import { writeLibrary } from "./library_fixture.mjs";
import { startPulse } from "./pulse.mjs";

let pulse = null;
const players = [];
process.on("exit", () => {
  for (const player of players) player.kill();
  pulse?.stop();
});

const written = "# Tone check\n\nA steady tone was recorded.\n\n- [x] Levels moved\n- [ ] Nothing was said\n";

// The writer: Ollama's chat call on 127.0.0.1, answered once the test releases it.
function writerPeer() {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const requests = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (part) => (body += part));
    request.on("end", async () => {
      requests.push({ path: request.url, body });
      await released;
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ message: { role: "assistant", content: written }, done_reason: "stop" }));
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ port: server.address().port, release, requests, server })),
  );
}

const writer = await writerPeer();

const fixture = {
  Work: [
    { folder: "20250302-1000", title: "Weekly review", shots: 3 },
    { folder: "20250301-0900", title: "Planning" },
    { folder: "20250228-0800", title: "Key missing" },
  ],
};
const failedFolder = "20250228-0800";

function tone(dir) {
  const file = join(dir, "tone.wav");
  // A tone that swells and fades twice a second, so the meter's bars move.
  const made = spawnSync("sox", ["-n", "-r", "48000", "-c", "1", "-b", "16", file, "synth", "300", "sine", "440",
    "tremolo", "2", "90"]);
  return made.status === 0 ? file : null;
}

function play(file, device) {
  const player = spawn("paplay", [`--device=${device}`, file], { env: { ...process.env, ...pulse.env }, stdio: "ignore" });
  players.push(player);
}

async function prepare(home) {
  const root = writeLibrary(home, fixture, {
    lastProject: "Work",
    settings: {
      transcription: "whisper",
      transformProvider: "ollama",
      ollamaBaseUrl: `http://127.0.0.1:${writer.port}`,
      ollamaModel: "llama3.2:3b",
    },
  });
  const failed = join(root, "Work", failedFolder);
  rmSync(join(failed, "summary.md"));
  writeFileSync(
    join(failed, "pipeline.json"),
    JSON.stringify({
      version: 1,
      kind: "meeting",
      stage: "failed",
      errorCode: "missing_api_key",
      errorMessage: "Add your OpenAI API key in Settings to transcribe.",
      errorProvider: "openai",
      updatedAt: "2025-02-28T08:30:00",
    }),
  );
  // Imported too, so that its meta line carries the "Imported" tag beside the "Failed" badge.
  writeFileSync(
    join(failed, "import.json"),
    JSON.stringify({
      source: "file",
      original: "ZOOM0001.WAV",
      title: null,
      recordedAt: "2025-02-28T08:00",
      importedAt: "2025-02-28T08:20",
    }),
  );
  pulse = await startPulse(join(home, "pulse"));
  return pulse ? pulse.env : {};
}

const text = (page, selector) => page.locator(selector).first().textContent();
const leaveFields = (page) => page.evaluate(() => document.activeElement?.blur());

await runSuite(
  async ({ browser, address, home, screenshotPath, pageAddress }) => {
    const shot = (page, state) => page.screenshot({ path: screenshotPath.replace(/\.png$/, `-${state}.png`) });
    const sound = pulse ? tone(home) : null;
    if (!pulse || !sound) {
      console.log("skipped: PulseAudio or sox is not available");
      process.exit(77);
    }
    const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
    page.on("pageerror", (failure) => console.log(`page error: ${failure.message}`));
    await page.goto(address);
    await page.locator('.row[data-folder="20250302-1000"][aria-current="true"]').waitFor();
    await waitFor(async () => (await text(page, "#document"))?.includes("The summary of Weekly review"), "the document");
    await shot(page, "idle");

    await check("Ctrl+2, Ctrl+3 and Ctrl+1 choose the kind in the dock", async () => {
      await leaveFields(page);
      for (const [key, kind] of [["2", "brainstorm"], ["3", "prompt"], ["1", "meeting"]]) {
        await page.keyboard.press(`Control+${key}`);
        await page.locator(`#kind-seg [data-value="${kind}"][aria-checked="true"]`).waitFor();
      }
    });

    play(sound, "mic_feed");
    play(sound, "speakers");

    await check("Start brings up the stage with moving levels and a running timer", async () => {
      await page.locator("#toggle").click();
      await page.locator("#stage").waitFor();
      expect((await text(page, ".stage-status")).replace(/\s+/g, " ").trim() === "Recording meeting · Work",
        `the status line reads "${await text(page, ".stage-status")}"`);
      // The bars as drawn on the meter's canvas: for each bar, how many pixels of its middle column are painted.
      const heights = () => page.evaluate(() => {
        const canvas = document.querySelector("#meter");
        const scale = canvas.width / canvas.getBoundingClientRect().width;
        const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
        return Array.from({ length: 40 }, (_, bar) => {
          const column = Math.floor((bar * 8 + 2) * scale);
          let painted = 0;
          for (let row = 0; row < canvas.height; row++) if (data[(row * canvas.width + column) * 4 + 3] > 127) painted++;
          return Math.round(painted / scale);
        }).join();
      });
      const first = await waitFor(async () => {
        const now = await heights();
        return now.split(",").some((height) => Number(height) > 4) && now;
      }, "a bar above silence");
      await waitFor(async () => (await heights()) !== first, "the bars moving");
      const start = await text(page, "#stage-timer");
      await waitFor(async () => (await text(page, "#stage-timer")) !== start, "the timer running");
      await page.locator('.row[aria-current="true"] .title', { hasText: "Recording…" }).waitFor();
      await shot(page, "recording");
    });

    await check("Discard asks once and falls back to Discard after 4 s while the recording goes on", async () => {
      // The question stands for 4 s only, which a slow look from the test could miss: the page notes it.
      await page.evaluate(() => {
        window.__asked = false;
        const note = () => {
          if (document.querySelector("#stage-discard.armed")?.textContent.includes("Discard recording?")) window.__asked = true;
        };
        new MutationObserver(note).observe(document.querySelector("#stage"), {
          subtree: true,
          childList: true,
          attributes: true,
          characterData: true,
        });
      });
      await page.locator("#stage-discard").click();
      await page.waitForFunction(() => window.__asked);
      await page.locator("#stage-discard:not(.armed)", { hasText: "Discard" }).waitFor({ timeout: scaled(6000) });
      expect(await page.locator("#stage").isVisible(), "the stage went away");
    });

    await check('Stop: the row shows "Transcribing · 1 of N", then "Writing summary", then the document', async () => {
      await page.evaluate(() => {
        window.__seen = [];
        const note = () => {
          for (const work of document.querySelectorAll("#recordings .row .work")) {
            if (window.__seen.at(-1) !== work.textContent) window.__seen.push(work.textContent);
          }
        };
        new MutationObserver(note).observe(document.querySelector("#recordings"), {
          subtree: true,
          childList: true,
          characterData: true,
        });
      });
      await page.locator("#stage-stop").click();
      await page.locator("#stage").waitFor({ state: "detached" });
      await page.locator(".row.working .work", { hasText: "Writing summary" }).waitFor({ timeout: scaled(60000) });
      await page.locator("#progress-steps .step.now", { hasText: "Writing summary" }).waitFor();
      await shot(page, "working");
      const seen = await page.evaluate(() => window.__seen);
      expect(seen.some((line) => /^Transcribing · 1 of \d+$/.test(line)), `the row showed ${JSON.stringify(seen)}`);
      expect(seen.indexOf("Writing summary") > seen.findIndex((line) => line.startsWith("Transcribing · ")),
        `the row showed ${JSON.stringify(seen)}`);
      expect(writer.requests.length === 1 && writer.requests[0].path === "/api/chat", "the writer was not asked");
      writer.release();
      await waitFor(async () => (await text(page, "#document"))?.includes("A steady tone was recorded."), "the document",
        { limit: 20000 });
      expect((await text(page, "#viewer-title")) === "Tone check", `the title is ${await text(page, "#viewer-title")}`);
      expect((await page.locator("#document h1").count()) === 0, "the title is shown twice");
      expect((await page.locator("#document li.task.done .task-box[aria-label=Done]").count()) === 1, "no ticked task");
      await shot(page, "document");
    });

    await check('two steps of zoom show "130%" and store "1.3"; the actual size removes the key', async () => {
      await page.locator("#zoom-in").click();
      await page.locator("#zoom-in").click();
      await page.locator("#zoom-reset", { hasText: "130%" }).waitFor();
      const stored = () => page.evaluate(() => localStorage.getItem("quorvale.readingZoom"));
      expect((await stored()) === "1.3", `stored ${await stored()}`);
      await page.locator("#zoom-reset").click();
      await page.locator("#zoom-reset:disabled", { hasText: "100%" }).waitFor();
      expect((await stored()) === null, `stored ${await stored()}`);
    });

    await check("Copy puts the document on the clipboard as HTML with its text", async () => {
      // The pointer still rests on the button: the check turns to the accent colour all the same. The colour
      // is read as the copy shows, with its short transition run to its end: the copy shows only 1.5 s,
      // which a loaded machine can spend before a later look.
      await page.locator("#copy-content").evaluate((button) => {
        const probe = document.body.appendChild(document.createElement("span"));
        probe.style.color = "var(--accent)";
        const accent = getComputedStyle(probe).color;
        probe.remove();
        window.__copyColours = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (!button.classList.contains("copied")) return;
            observer.disconnect();
            getComputedStyle(button).color;
            for (const animation of button.getAnimations()) animation.finish();
            resolve({ shown: getComputedStyle(button).color, accent, hovered: button.matches(":hover") });
          });
          observer.observe(button, { attributes: true, attributeFilter: ["class"] });
        });
      });
      await page.locator("#copy-content").click();
      const clipboard = await waitFor(() => page.evaluate(async () => (await fetch("/__quorvale/clipboard")).json()),
        "something on the clipboard");
      await page.locator("#copy-content[aria-label='Copy summary.md'].copied").waitFor();
      const colours = await page.evaluate(() => window.__copyColours);
      expect(colours.hovered && colours.shown === colours.accent, `the check is ${JSON.stringify(colours)}`);
      expect(clipboard?.text === written, `the text is ${JSON.stringify(clipboard?.text)}`);
      expect(/<h1[^>]*>Tone check<\/h1>/.test(clipboard?.html ?? "") && clipboard.html.includes("<li"),
        `the HTML is ${clipboard?.html}`);
    });

    await check("the screenshots tab shows the grid, and the full-size view wraps with ArrowLeft", async () => {
      await page.locator('.row[data-folder="20250302-1000"]').click();
      await page.locator("#tab-shots", { hasText: "Screenshots 3" }).click();
      await waitFor(async () => (await page.locator("#shots .tile img").evaluateAll((images) =>
        images.filter((image) => image.complete && image.naturalWidth === 8).length)) === 3, "three screenshots loaded");
      await page.locator("#shots .tile").first().click();
      await page.locator('#lightbox[aria-label="Screenshot 1 of 3"]').waitFor();
      await page.locator("#shot-close:focus").waitFor();
      await page.keyboard.press("ArrowLeft");
      await page.locator('#lightbox[aria-label="Screenshot 3 of 3"]').waitFor();
      await shot(page, "screenshots");
      await page.keyboard.press("Escape");
      await page.locator("#lightbox").waitFor({ state: "detached" });
      expect(await page.locator("#shots .tile").first().evaluate((tile) => tile === document.activeElement),
        "the focus did not go back to the tile");
    });

    await check('a run that failed with "missing_api_key" offers "Add API key", which opens the settings at its tab', async () => {
      const settings = await browser.newPage({ viewport: { width: 760, height: 560 } });
      await settings.goto(pageAddress("settings.html"));
      await settings.locator("#tab-general[data-state=active]").waitFor();
      await page.locator(`.row[data-folder="${failedFolder}"]`).click();
      await page.locator('#failure[data-code="missing_api_key"]').waitFor();
      const actions = await page.locator("#failure .failure-actions button").allTextContents();
      expect(JSON.stringify(actions.map((action) => action.trim())) === '["Add API key","Retry"]', `actions ${actions}`);
      expect((await page.locator(`.row[data-folder="${failedFolder}"] .badge`).textContent()) === "Failed", "no badge");
      await shot(page, "failure");
      await page.locator("#failure .set-key").click();
      await settings.locator("#tab-models[data-state=active]").waitFor();
      await page.locator("#settings-scrim").waitFor();
      await settings.close();
    });

    await check('beside the "Failed" badge the "Imported" tag shows whole at every row width it is shown at', async () => {
      const row = page.locator(`.row[data-folder="${failedFolder}"]`);
      await row.locator(".tag").waitFor();
      const cut = await row.evaluate((element) => {
        const tag = element.querySelector(".tag");
        const meta = element.querySelector(".meta");
        const badge = element.querySelector(".badge");
        const faults = [];
        let shown = 0;
        const own = element.getBoundingClientRect().width;
        for (let width = 200; width <= own; width += 2) {
          element.style.width = `${width}px`;
          if (getComputedStyle(tag).display === "none") continue;
          shown++;
          const [t, m, b] = [tag, meta, badge].map((box) => box.getBoundingClientRect());
          if (t.right > m.right + 0.5 || t.left < m.left - 0.5 || tag.scrollWidth > tag.clientWidth) {
            faults.push(`${width}px: the tag ${t.left}–${t.right} in the line ${m.left}–${m.right}`);
          }
          if (m.right > b.left + 0.5) faults.push(`${width}px: the line runs under the badge`);
        }
        element.style.width = "";
        return { faults, shown };
      });
      expect(cut.shown > 0, "the tag is shown at no width");
      expect(cut.faults.length === 0, cut.faults.slice(0, 3).join("; "));
    });
  },
  { prepare, hostArguments: () => ["--local-engine"] },
);
