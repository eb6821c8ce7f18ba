// The settings window in headless Chromium against the real core: its tabs, and each pane against the
// program's own files and the loopback peers the host starts. Screenshots of every pane land beside the
// given screenshot file.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { check, expect, invokeText, keepRawEvents, runSuite, scaled, waitFor } from "./harness.mjs";

const panes = ["general", "models", "import", "shortcuts", "network", "about"];

// A fixed key that must never come back from the core, in an answer or an event.
const secretKey = "sk-ant-api03-loopbackOnly0123456789abcdefXYZ";

await runSuite(async ({ browser, home, host, pageAddress, screenshotPath }) => {
  const page = await browser.newPage({ viewport: { width: 860, height: 720 } });
  page.on("pageerror", (failure) => console.log(`page error: ${failure.message}`));
  // Every answer and event as the page received it.
  const received = [];
  page.on("response", async (response) => {
    if (response.url().includes("/__quorvale/invoke")) received.push(await response.text().catch(() => ""));
  });
  await keepRawEvents(page);
  const peer = (name) => host.peers.find((line) => line.startsWith(`${name} `))?.slice(name.length + 1) ?? null;
  const missing = (name) => host.peers.find((line) => line.startsWith(`missing ${name}:`)) ?? null;
  for (const line of host.peers.filter((entry) => entry.startsWith("missing "))) console.log(`# ${line}`);
  const text = (selector) => page.locator(selector).first().textContent();
  const choose = async (select, label) => {
    await page.locator(select).click();
    await page.locator(".select-item", { hasText: label }).click();
    await page.locator(".select-pop").waitFor({ state: "hidden" });
  };
  const keyFile = join(home, "config", "app.quorvale.desktop", "keys.json");
  const keyFileText = () => (existsSync(keyFile) ? readFileSync(keyFile, "utf8") : "");
  const settingsAt = (query = "") => `${pageAddress("settings.html")}${query}`;
  const shotPath = (name) => screenshotPath.replace(/\.png$/, `-${name}.png`);
  const shown = () => page.evaluate(() => document.querySelector(".tab[data-state=active]")?.id);
  const invoke = async (command, args = {}) => JSON.parse(await invokeText(page, "settings", command, args));

  await check('"?tab=keys" opens the Transcription pane', async () => {
    await page.goto(settingsAt("&tab=keys"));
    await page.locator("#pane-models").waitFor({ state: "visible", timeout: scaled(20000) });
    expect((await shown()) === "tab-models", `the shown tab is ${await shown()}`);
    expect(await page.locator("#pane-general").isHidden(), "the General pane shows too");
  });

  await check("the tabs wrap round with the arrow keys, and Home and End go to the ends", async () => {
    await page.locator("#tab-models").focus();
    const steps = [
      ["ArrowLeft", "tab-general"],
      ["ArrowLeft", "tab-about"],
      ["ArrowRight", "tab-general"],
      ["End", "tab-about"],
      ["Home", "tab-general"],
      ["ArrowRight", "tab-models"],
    ];
    for (const [key, tab] of steps) {
      await page.keyboard.press(key);
      await waitFor(async () => (await shown()) === tab, `${key} to ${tab}`);
      expect(await page.locator(`#pane-${tab.slice(4)}`).isVisible(), `${tab}'s pane is hidden`);
    }
  });

  await check("the start-at-login switch writes and removes the autostart entry", async () => {
    const entry = join(home, "config", "autostart", "quorvale.desktop");
    await page.locator("#tab-general").click();
    const toggle = page.locator("#autostart");
    await waitFor(() => toggle.isEnabled(), "the switch knows the state");
    expect(!existsSync(entry), "an entry was there before");
    await toggle.click();
    await waitFor(() => existsSync(entry), "the autostart entry written");
    await waitFor(async () => (await toggle.getAttribute("data-state")) === "checked", "the switch on");
    expect((await invoke("autostart_status")).answer === true, "the core does not read it back");
    await toggle.click();
    await waitFor(() => !existsSync(entry), "the autostart entry removed");
    await waitFor(async () => (await toggle.getAttribute("data-state")) === "unchecked", "the switch off");
  });

  await check('"Choose…" is disabled while a recording runs, and the note says why', async () => {
    if (missing("sound")) return console.log(`# skipped: ${missing("sound")}`);
    const started = await invoke("start_recording");
    expect(started.ok, `the recording did not start: ${JSON.stringify(started.answer)}`);
    try {
      await waitFor(() => page.locator("#choose-root").isDisabled(), "Choose… disabled");
      await waitFor(async () => (await text("#pane-general .row:nth-child(2) .note"))?.includes(
        "Stop the recording to change the folder."), "the note under the folder");
      await page.screenshot({ path: shotPath("general-recording") });
    } finally {
      await invoke("stop_recording");
    }
    await waitFor(() => page.locator("#choose-root").isEnabled(), "Choose… enabled again");
  });

  await check('"Check now" against the update server: "You have the newest version." and the checked time', async () => {
    if (missing("updates")) return console.log(`# skipped: ${missing("updates")}`);
    await page.locator("#tab-about").click();
    await page.locator("#update-check").click();
    await waitFor(async () => (await text("#update-line")) === "You have the newest version.", "the newest version",
      { limit: 20000 });
    const detail = await text("#update-detail");
    expect(/^Quorvale \S+ · checked today at \d\d:\d\d/.test(detail), `the detail line reads ${detail}`);
  });

  await check("a local model download shows its bar and progress, then the engine is saved", async () => {
    if (missing("models")) return console.log(`# skipped: ${missing("models")}`);
    await page.locator("#tab-models").click();
    await choose("#engine", "Local whisper.cpp (on this computer)");
    await page.locator("#model-prompt-text").waitFor({ state: "visible" });
    expect((await text("#engine .value")) === "OpenAI gpt-transcribe (cloud)", "the engine changed before the download");
    await page.locator("#download-model").click();
    await page.locator("#model-progress").waitFor({ state: "visible", timeout: scaled(20000) });
    await waitFor(async () => (await text(".prompt .progress-text")) === "50 % · 2 of 4 MB", "the held half",
      { limit: 20000 });
    expect((await text("#download-model")) === "Downloading…", "the button does not say it downloads");
    await page.screenshot({ path: shotPath("models-downloading") });
    host.send("release-models");
    await waitFor(async () => (await text("#engine .value")) === "Local whisper.cpp (on this computer)",
      "the engine saved", { limit: 20000 });
    expect(await page.locator("#model-prompt-text").count() === 0, "the prompt stayed open");
    expect((await text("#pane-models .row .note")) === "Model ready (4 MB): transcription stays on this computer",
      `the engine note reads ${await text("#pane-models .row .note")}`);
    const settings = await invoke("get_settings");
    expect(settings.answer.transcription === "whisper", "the core did not save the engine");
  });

  await check('an API key is saved, then cleared with "Confirm clear"; no answer or event carries it', async () => {
    await page.locator("#tab-models").click();
    const field = page.locator("#key-anthropic");
    await field.waitFor({ state: "visible" });
    const before = keyFileText();
    await field.fill(secretKey);
    await field.press("Enter");
    await waitFor(async () => (await text("#pane-models form[data-provider=anthropic] ~ .note, #pane-models .row:has(#key-anthropic) .note"))?.startsWith("Saved on this computer"),
      "the key saved");
    expect((await field.inputValue()) === "", "the key stayed in its field");
    const saved = keyFileText();
    expect(saved !== before && saved !== "", "the key file did not change");
    expect(!saved.includes(secretKey), "the key file holds the key in the clear");
    const clear = page.locator("#pane-models .row:has(#key-anthropic) button", { hasText: "Clear" });
    await clear.click();
    await page.locator("#pane-models .row:has(#key-anthropic) button", { hasText: "Confirm clear" }).click();
    await waitFor(async () => (await text("#pane-models .row:has(#key-anthropic) .note"))?.startsWith("Not set"),
      "the key cleared");
    expect(keyFileText() !== saved, "the key file did not change on clear");
    const events = await page.evaluate(() => window.__rawEvents);
    const carried = [...received, ...events].filter((body) => body.includes(secretKey));
    expect(carried.length === 0, `the key came back: ${carried[0]}`);
  });

  await check("an Ollama address with a user name is refused under its field; a plain-http LAN host is warned", async () => {
    await choose("#provider", "Ollama (local server)");
    const url = page.locator("#ollama-url");
    await url.waitFor({ state: "visible" });
    await url.fill("http://me:secret@localhost:11434");
    await page.locator("#save-ollama").click();
    await waitFor(async () => (await page.locator("#ollama-url-note").count()) > 0, "the refusal under the field");
    const refusal = await text("#ollama-url-note");
    expect(refusal === "Enter an http:// or https:// URL without a username, password, query or fragment",
      `the note reads ${refusal}`);
    expect((await url.getAttribute("aria-invalid")) === "true", "the field is not marked invalid");
    await url.fill("http://192.168.1.20:11434");
    await waitFor(async () => (await text("#pane-models .row:has(#ollama-model) .note")) ===
      "Transcripts are sent unencrypted to 192.168.1.20.", "the unencrypted warning");
    await page.screenshot({ path: shotPath("models-ollama") });
    await url.fill("http://localhost:11434");
    await waitFor(async () => (await page.locator("#pane-models .row:has(#ollama-model) .note").textContent()) === "",
      "no warning for this computer");
  });

  await check("while it listens, the recorder stays a pill of 200 × 40 with its prompt in muted small type", async () => {
    await page.locator("#tab-shortcuts").click();
    const recorder = page.locator("#shortcut");
    await waitFor(() => recorder.isEnabled(), "the recorder knows the shortcut");
    await recorder.click();
    await page.locator("#shortcut.listening .prompt").waitFor();
    const look = await recorder.evaluate((button) => {
      const probe = document.createElement("span");
      probe.style.color = "var(--muted)";
      document.body.append(probe);
      const muted = getComputedStyle(probe).color;
      probe.remove();
      const prompt = button.querySelector(".prompt");
      const style = getComputedStyle(prompt);
      const outer = button.getBoundingClientRect();
      const inner = prompt.getBoundingClientRect();
      return {
        width: outer.width,
        height: outer.height,
        inset: inner.left - outer.left,
        muted: style.color === muted,
        size: style.fontSize,
        box: [style.marginTop, style.marginRight, style.marginBottom, style.marginLeft, style.paddingLeft].join(" "),
        background: style.backgroundColor,
      };
    });
    await page.screenshot({ path: shotPath("shortcuts-listening") });
    await page.keyboard.press("Escape");
    expect(look.width >= 200 && look.height === 40, `the recorder is ${look.width} × ${look.height}`);
    expect(look.inset === 16, `the prompt starts ${look.inset} px into the recorder`);
    expect(look.muted && look.size === "13px", `the prompt is ${look.size}, muted ${look.muted}`);
    expect(look.box === "0px 0px 0px 0px 0px" && look.background === "rgba(0, 0, 0, 0)",
      `the prompt has margins and padding ${look.box} on ${look.background}`);
  });

  await check("a shortcut another X client holds is shown as taken under the recorder", async () => {
    if (!peer("held")) return console.log(`# skipped: ${missing("held-shortcut") ?? missing("display")}`);
    await page.locator("#tab-shortcuts").click();
    const recorder = page.locator("#shortcut");
    await waitFor(() => recorder.isEnabled(), "the recorder knows the shortcut");
    await recorder.click();
    await page.keyboard.press("Control+Alt+K");
    const note = page.locator("#pane-shortcuts .row:has(#shortcut) .note [role=alert]");
    await note.waitFor({ state: "visible", timeout: scaled(20000) });
    const said = await note.textContent();
    expect(said.includes("another app may be using it"), `the note reads ${said}`);
    await page.screenshot({ path: shotPath("shortcuts-taken") });
  });

  await check("the connection test reaches the services directly, then through a Manual proxy", async () => {
    // Without its services the connection test would ask for the real ones, so nothing is tested then.
    const proxy = peer("proxy");
    if (!proxy || !peer("services")) return console.log(`# skipped: ${missing("proxy") ?? missing("services")}`);
    await page.locator("#tab-network").click();
    const details = () => page.locator("#proxy-checks .detail").allTextContents();
    await page.locator("#test-proxy").click();
    await waitFor(async () => (await details()).length === 3, "three services tested", { limit: 40000 });
    expect((await details()).every((detail) => detail === "Reached directly"), `direct: ${await details()}`);
    await page.locator("#proxy-mode [data-value=manual]").click();
    expect(await page.locator("#proxy-checks").count() === 0, "the last test stayed after a mode change");
    await page.locator("#proxy-url").fill(`http://${proxy}`);
    expect(await page.locator("#test-proxy").isDisabled(), "testing was offered before saving");
    await page.locator("#save-proxy").click();
    await waitFor(() => page.locator("#test-proxy").isEnabled(), "the proxy saved");
    await page.locator("#test-proxy").click();
    await waitFor(async () => (await details()).length === 3, "three services tested through the proxy",
      { limit: 40000 });
    expect((await details()).every((detail) => detail === `Reached through ${proxy}`), `proxied: ${await details()}`);
    await page.screenshot({ path: shotPath("network-manual") });
  });

  await check("at the window's smallest size every help text fits inside it, its arrow 8 px from its button", async () => {
    await page.setViewportSize({ width: 640, height: 520 });
    const margin = 16;
    const misplaced = [];
    try {
      for (const pane of panes) {
        await page.locator(`#tab-${pane}`).click();
        await page.locator(`#pane-${pane}`).waitFor({ state: "visible" });
        for (const button of await page.locator(`#pane-${pane} .help-btn`).all()) {
          await button.scrollIntoViewIfNeeded();
          await button.click();
          const id = `${await button.getAttribute("id")}-text`;
          const popover = page.locator(`[id="${id}"]`);
          await popover.waitFor({ state: "visible" });
          // Placed once the floating layer has measured it: it no longer moves between two frames.
          const place = () => page.evaluate((id) => new Promise((resolve) => requestAnimationFrame(() => {
            const box = document.getElementById(id).getBoundingClientRect();
            // The drawn arrow, not the box around it.
            const arrow = document.getElementById(id).querySelector(".help-arrow svg").getBoundingClientRect();
            resolve({ box: [box.left, box.top, box.right, box.bottom], arrow: [arrow.top, arrow.bottom] });
          })), id);
          let placed = await place();
          await waitFor(async () => {
            const again = await place();
            const still = JSON.stringify(again) === JSON.stringify(placed);
            placed = again;
            return still;
          }, `${id} placed`);
          const trigger = await button.boundingBox();
          const [left, top, right, bottom] = placed.box;
          const inside = left >= margin - 0.5 && top >= margin - 0.5 && right <= 640 - margin + 0.5 &&
            bottom <= 520 - margin + 0.5;
          const above = placed.arrow[1] <= trigger.y;
          const tipGap = above ? trigger.y - placed.arrow[1] : placed.arrow[0] - (trigger.y + trigger.height);
          if (!inside || Math.abs(tipGap - 8) > 1) {
            misplaced.push(`${id} at ${placed.box.map(Math.round)}, arrow ${Math.round(tipGap)} px away`);
          }
          if (pane === "models" && id === "help-provider-text") await page.screenshot({ path: shotPath("writing-help-small") });
          await page.keyboard.press("Escape");
          await popover.waitFor({ state: "hidden" });
        }
      }
    } finally {
      await page.setViewportSize({ width: 860, height: 720 });
    }
    expect(misplaced.length === 0, misplaced.join("; "));
  });

  await check("a screenshot of each pane", async () => {
    for (const pane of panes) {
      await page.locator(`#tab-${pane}`).click();
      await page.locator(`#pane-${pane}`).waitFor({ state: "visible" });
      await page.screenshot({ path: shotPath(pane) });
    }
    console.log(`screenshots: ${panes.map(shotPath).join(" ")}`);
  });
}, { hostArguments: (home) => ["--peers", join(home, "peers")] });
