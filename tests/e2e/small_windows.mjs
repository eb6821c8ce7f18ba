// The four small windows against the real core: the welcome window's steps, its permission poll and Skip;
// the quick-start popup opened by the shortcut, starting a real recording (a private PulseAudio feeds it);
// the pill's time and Stop; and a screenshot through the snip overlay over a frozen picture in which every
// pixel tells its place, so the saved area can be checked pixel by pixel. Screenshots of each window land
// beside the given screenshot file.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { check, expect, runSuite, scaled, waitFor } from "./harness.mjs";
import { libraryRoot, writeLibrary } from "./library_fixture.mjs";
import { startPulse } from "./pulse.mjs";

// The frozen screen: twice the overlay's size, as on a monitor scaled to 200 %.
const screen = { width: 2000, height: 1000 };
const overlay = { width: 1000, height: 500 };

let pulse = null;
// The suite ends the process itself; the daemon goes with it.
process.on("exit", () => pulse?.stop());

async function prepare(home) {
  writeLibrary(home, { "Last One": [], Retro: [], Standup: [], "Team sync": [] },
    { lastProject: "Last One", settings: { onboarded: false } });
  pulse = await startPulse(join(home, "pulse"));
  return pulse ? pulse.env : {};
}

// The coordinate picture's pixel at (x, y).
const pixelAt = (x, y) => [x & 0xff, y & 0xff, ((x >> 8) & 0x0f) | ((y >> 8) << 4)];

await runSuite(
  async ({ browser, home, host, pageAddress, screenshotPath }) => {
    const shotPath = (name) => screenshotPath.replace(/\.png$/, `-${name}.png`);
    const shown = async () => (await host.ask("windows", "windows")).split(" ").filter(Boolean);
    const open = async (file, viewport) => {
      const page = await browser.newPage({ viewport });
      page.on("pageerror", (failure) => console.log(`page error in ${file}: ${failure.message}`));
      await page.goto(pageAddress(file));
      return page;
    };

    const welcome = await open("welcome.html", { width: 880, height: 620 });
    const step = () => welcome.evaluate(() => localStorage.getItem("quorvale.welcomeStep"));
    await check("welcome: Next stores the step, Back removes it", async () => {
      await welcome.locator("#step-title", { hasText: "Finally, someone who listens." }).waitFor();
      await welcome.screenshot({ path: shotPath("welcome") });
      await welcome.locator("#welcome-next").click();
      await welcome.locator("#step-title", { hasText: "Start anywhere" }).waitFor();
      expect((await step()) === "1", `the stored step is ${await step()}`);
      await welcome.locator("#welcome-back").click();
      await welcome.locator("#step-title", { hasText: "Finally" }).waitFor();
      expect((await step()) === null, `the stored step is ${await step()}`);
    });

    await check("welcome: the access step's poll shows the microphone denied, then allowed", async () => {
      // This desktop never denies the microphone: the core's answers are turned to "denied" on their way
      // until the user "allows" it, and the poll then brings the core's own answer.
      let denying = true;
      await welcome.route("**/__quorvale/invoke", async (route) => {
        const asked = route.request().postDataJSON();
        if (!denying || asked?.command !== "permissions_status") return route.continue();
        const answer = await route.fetch();
        const text = (await answer.text()).replace('"microphone":"granted"', '"microphone":"denied"');
        return route.fulfill({ response: answer, body: text });
      });
      await welcome.locator("#welcome-next").click();
      await welcome.locator("#welcome-next").click();
      await welcome.locator("#step-title", { hasText: "One last thing." }).waitFor();
      await welcome.locator('[data-kind=microphone] .status[data-state=denied]', { hasText: "Off" }).waitFor();
      expect((await welcome.locator("#allow-microphone").textContent()) === "Open Settings", "no Open Settings button");
      expect(await welcome.locator(".note").isVisible(), "the note is hidden");
      expect((await welcome.locator(".lead").textContent()).includes("needs your mic"), "the lead does not ask for the mic");
      await welcome.screenshot({ path: shotPath("welcome-access-denied") });
      denying = false;
      await welcome.locator("[data-kind=microphone] .status.ok[data-state=granted]", { hasText: "On" }).waitFor({ timeout: scaled(5000) });
      await welcome.locator("[data-kind=microphone] .check").waitFor();
      expect((await welcome.locator(".lead").textContent()) === "All set. Press Start.", "the lead still asks");
      expect(await welcome.locator(".note").count() === 0, "the note still shows");
      await welcome.screenshot({ path: shotPath("welcome-access") });
      await welcome.unroute("**/__quorvale/invoke");
    });

    await check("welcome: Skip hides the welcome window and shows the main window", async () => {
      await welcome.locator("#welcome-back").click();
      expect((await shown()).includes("welcome"), `the welcome window is not shown: ${await shown()}`);
      await welcome.locator(".skip").click();
      await waitFor(async () => {
        const windows = await shown();
        return windows.includes("main") && !windows.includes("welcome");
      }, "main shown, welcome hidden");
      await welcome.locator("#step-title", { hasText: "Finally" }).waitFor();
      expect((await step()) === null, `the stored step is ${await step()}`);
    });

    const popup = await open("popup.html", { width: 420, height: 300 });
    const pill = await open("pill.html", { width: 260, height: 44 });
    const snip = await open("snip.html", overlay);
    const noPulse = pulse === null;
    await check("popup: the shortcut opens it on the last project, selected, without a create row", async () => {
      await popup.locator(".qp-row", { hasText: "Last One" }).waitFor();
      // Left over from an earlier opening: the shortcut's opening starts afresh.
      const input = popup.locator(".qp-input");
      await input.fill("Something else");
      host.send("press CommandOrControl+Shift+Space");
      await waitFor(async () => (await shown()).includes("popup"), "the popup shown");
      await popup.waitForFunction(() => document.activeElement?.classList.contains("qp-input") &&
        document.activeElement.value === "Last One");
      const selected = await input.evaluate((field) => [field.value, field.selectionStart, field.selectionEnd]);
      expect(JSON.stringify(selected) === JSON.stringify(["Last One", 0, 8]), `the input holds ${selected}`);
      expect((await popup.locator(".qp-create").count()) === 0, "a create row shows for an existing project");
      expect((await popup.locator('.qp-row[aria-selected="true"]').textContent()).trim() === "Last One", "Last One is not highlighted");
      await popup.screenshot({ path: shotPath("popup") });
    });

    await check("popup: the list keeps its height while typing filters it, so the chips and the hint stay put", async () => {
      const input = popup.locator(".qp-input");
      const places = () => popup.evaluate(() => [".qp-list", ".qp-chips", ".qp-hint"].map((selector) =>
        Math.round(document.querySelector(selector).getBoundingClientRect()[selector === ".qp-list" ? "height" : "top"])));
      await input.fill("");
      const all = await places();
      await input.fill("Last One");
      const one = await places();
      await input.fill("no project is named so");
      const none = await places();
      console.log(`# list height, chips and hint tops: ${all} unfiltered, ${one} with one row, ${none} with none`);
      expect(JSON.stringify(one) === JSON.stringify(all) && JSON.stringify(none) === JSON.stringify(all),
        `list height, chips and hint tops: ${all} unfiltered, ${one} with one row, ${none} with none`);
      expect(all[0] <= 160, `the list is ${all[0]} px high`);
      await input.fill("Last One");
    });

    await check('popup: "  New One " offers Create "New One", and Enter starts a real recording there with the pill shown', async () => {
      if (noPulse) return console.log("# skipped: PulseAudio is not installed");
      await popup.locator(".qp-input").fill("  New One ");
      const create = popup.locator('.qp-row.qp-create[aria-selected="true"]');
      expect((await create.textContent()).trim() === 'Create "New One"', `the row reads ${await create.textContent()}`);
      await popup.screenshot({ path: shotPath("popup-create") });
      await popup.keyboard.press("Enter");
      await waitFor(async () => {
        const windows = await shown();
        return windows.includes("pill") && !windows.includes("popup");
      }, "the pill shown, the popup hidden", { limit: 20000 });
      await pill.locator(".pill-stop:enabled").waitFor({ timeout: scaled(10000) });
    });

    await check("pill: the time runs", async () => {
      if (noPulse) return console.log("# skipped: PulseAudio is not installed");
      const timer = pill.locator(".pill-timer");
      const first = await timer.textContent();
      expect(/^\d\d:\d\d$/.test(first), `the time reads ${first}`);
      await waitFor(async () => (await timer.textContent()) > first, "the time moves on", { limit: 3000 });
      await pill.screenshot({ path: shotPath("pill") });
    });

    await check("snip: the pill's screenshot opens the overlay on the frozen screen; a drag saves that area into the recording and the count rises", async () => {
      if (noPulse) return console.log("# skipped: PulseAudio is not installed");
      await pill.locator(".pill-shot").click();
      await snip.locator(".snip.active .hint").waitFor({ timeout: scaled(10000) });
      await snip.waitForFunction(() => document.querySelector(".snip img")?.complete && document.querySelector(".snip img").naturalWidth > 0);
      await waitFor(async () => (await shown()).includes("snip"), "the overlay shown");
      await snip.screenshot({ path: shotPath("snip") });
      await snip.mouse.move(100, 50);
      await snip.mouse.down();
      await snip.mouse.move(200, 150, { steps: 4 });
      await snip.mouse.move(300, 250, { steps: 4 });
      const label = await snip.locator(".area .size").textContent();
      expect(label === "400 × 400", `the size label reads ${label}`);
      await snip.screenshot({ path: shotPath("snip-drag") });
      await snip.mouse.up();
      await pill.locator(".pill-shots", { hasText: "1" }).waitFor({ timeout: scaled(10000) });
      await waitFor(async () => {
        const windows = await shown();
        return windows.includes("pill") && !windows.includes("snip");
      }, "the overlay hidden, the pill back");
      const project = join(libraryRoot(home), "New One");
      const [folder] = readdirSync(project).filter((name) => !name.startsWith("."));
      const shots = readdirSync(join(project, folder)).filter((name) => /^shot-.*\.png$/.test(name));
      expect(shots.length === 1, `the recording holds ${shots}`);
      const file = join(project, folder, shots[0]);
      // The saved picture, read back through the page as the pages load screenshots.
      const picture = await pill.evaluate(async (path) => {
        const image = new Image();
        image.src = `/__quorvale/asset${path.split("/").map(encodeURIComponent).join("/")}`;
        await image.decode();
        const canvas = new OffscreenCanvas(image.naturalWidth, image.naturalHeight);
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return { width: image.naturalWidth, height: image.naturalHeight, data: [...context.getImageData(0, 0, image.naturalWidth, image.naturalHeight).data] };
      }, file);
      // {0.1, 0.1, 0.2, 0.4} of the frozen screen.
      const area = { x: 0.1 * screen.width, y: 0.1 * screen.height, w: 0.2 * screen.width, h: 0.4 * screen.height };
      expect(picture.width === area.w && picture.height === area.h, `the shot is ${picture.width} × ${picture.height}`);
      let wrong = null;
      for (let y = 0; y < picture.height && !wrong; y += 1) {
        for (let x = 0; x < picture.width && !wrong; x += 1) {
          const at = (y * picture.width + x) * 4;
          const want = pixelAt(area.x + x, area.y + y);
          const got = picture.data.slice(at, at + 3);
          if (got.some((value, index) => value !== want[index])) wrong = `(${x}, ${y}) is ${got}, not ${want}`;
        }
      }
      expect(wrong === null, `the shot's pixel ${wrong}`);
    });

    await check("pill: Stop freezes the time and disables itself at once; the recording ends", async () => {
      if (noPulse) return console.log("# skipped: PulseAudio is not installed");
      const timer = pill.locator(".pill-timer");
      const seen = await pill.evaluate(() => {
        const times = [];
        const timer = document.querySelector(".pill-timer");
        new MutationObserver(() => times.push(timer.textContent)).observe(timer, { childList: true, characterData: true, subtree: true });
        window.__timesAfterStop = times;
        document.querySelector(".pill-stop").click();
        return [timer.textContent, document.querySelector(".pill-stop").disabled];
      });
      await pill.waitForFunction(() => document.querySelector(".pill-stop").disabled);
      await waitFor(async () => (await timer.textContent()) === "", "the time goes blank", { limit: 20000 });
      const times = await pill.evaluate(() => window.__timesAfterStop);
      const moved = times.filter((text) => text !== "" && text !== seen[0]);
      expect(moved.length === 0, `the time ran on after Stop: ${seen[0]} then ${moved}`);
      await waitFor(async () => !(await shown()).includes("pill"), "the pill hidden", { limit: 20000 });
    });
  },
  { prepare, hostArguments: () => ["--screen", `${screen.width}x${screen.height}`] },
);
