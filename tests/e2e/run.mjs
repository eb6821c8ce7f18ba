// The pages in headless Chromium against the real core over the loopback test host.
// Usage: node run.mjs <loopback_host> <ui folder> [screenshot file]. Exits 77 (skipped) without Chromium or
// playwright-core. The screenshot shows the main page with the shared controls, to look at.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const [hostProgram, uiFolder, screenshotArgument] = process.argv.slice(2);
const chromiumPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((path) => existsSync(path));
const playwrightEntry = join(uiFolder, "node_modules", "playwright-core", "index.mjs");
if (!chromiumPath || !existsSync(playwrightEntry)) {
  console.log(`skipped: ${chromiumPath ? "playwright-core is not installed in ui/" : "Chromium is not installed"}`);
  process.exit(77);
}
const { chromium } = await import(pathToFileURL(playwrightEntry).href);

const home = mkdtempSync(join(tmpdir(), "quorvale-e2e-"));
const screenshotPath = screenshotArgument ?? join(home, "controls.png");
const results = [];
async function check(name, body) {
  try {
    await body();
    results.push([name, true]);
    console.log(`ok - ${name}`);
  } catch (failure) {
    results.push([name, false]);
    console.log(`not ok - ${name}: ${failure?.message ?? failure}`);
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// A raw request, so that Host and Origin are ours to set.
function raw(address, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const sent = request(address, { method, headers }, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode));
    });
    sent.on("error", reject);
    sent.end(body);
  });
}

mkdirSync(join(home, "instance"), { mode: 0o700 });
const host = spawn(hostProgram, [join(home, "instance")], {
  env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data") },
  stdio: ["pipe", "pipe", "inherit"],
});
const exited = new Promise((resolve) => host.on("exit", (code) => resolve(code)));
const address = await new Promise((resolve, reject) => {
  const lines = createInterface({ input: host.stdout });
  lines.on("line", (line) => line.startsWith("address ") && resolve(line.slice("address ".length)));
  host.on("exit", (code) => reject(new Error(`the loopback host ended with ${code}`)));
  setTimeout(() => reject(new Error("the loopback host did not start")), 30000);
});
const page_url = new URL(address);
const origin = page_url.origin;
const token = page_url.searchParams.get("token");

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    // Nothing leaves the machine, not even a DNS query: every name fails in the browser itself.
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  ],
});
try {
  const page = await browser.newPage();
  const refusedByPolicy = [];
  page.on("console", (message) => message.text().includes("Content Security Policy") && refusedByPolicy.push(message.text()));
  page.on("pageerror", (failure) => console.log(`page error: ${failure.message}`));

  await check("the main page loads and knows its window", async () => {
    await page.goto(address);
    await page.waitForFunction(() => document.getElementById("window-label")?.textContent === "main", null, {
      timeout: 20000,
    });
  });
  await check("a command answers from the core", async () => {
    await page.waitForFunction(() => document.getElementById("command-answer")?.textContent.includes('"recording":false'),
      null, { timeout: 20000 });
  });
  await check("an event from the core reaches the page", async () => {
    host.stdin.write("emit\n");
    await page.waitForFunction(() => document.getElementById("last-event")?.textContent.includes("elapsedMs"), null, {
      timeout: 20000,
    });
  });
  // The shared controls and the document guard on the main window's page, against the real core.
  await check("the guard keeps the browser's shortcuts, zoom and reload away and lets the page's own keys through", async () => {
    await page.evaluate(() => {
      window.__marker = "kept";
      window.__seen = [];
      window.addEventListener("keydown", (event) => window.__seen.push([event.key, event.defaultPrevented]));
      window.addEventListener("wheel", (event) => window.__seen.push(["wheel", event.defaultPrevented]), { passive: false });
    });
    await page.locator("h1").click();
    for (const key of ["Control+p", "Control+f", "Control+u", "Control+0", "Control+Equal", "Control+Minus", "F5", "Control+Shift+R", "Control+r"]) {
      await page.keyboard.press(key);
    }
    await page.mouse.move(200, 200);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -300);
    await page.keyboard.up("Control");
    await page.waitForTimeout(300);
    const seen = await page.evaluate(() => ({ marker: window.__marker, seen: window.__seen, zoom: window.visualViewport?.scale }));
    expect(seen.marker === "kept", "the page was reloaded");
    const prevented = Object.fromEntries(seen.seen.filter(([key]) => key !== "Control" && key !== "Shift"));
    for (const key of ["p", "f", "u", "0", "=", "-", "F5", "R", "wheel"]) {
      expect(prevented[key] === true, `${key} reached the browser: ${JSON.stringify(seen.seen)}`);
    }
    expect(prevented.r === false, "Ctrl+R did not reach the page as its own");
    expect(seen.zoom === 1, `the page zoomed to ${seen.zoom}`);
  });

  await check("the fonts are applied from the page's own files", async () => {
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const body = getComputedStyle(document.body).fontFamily;
      const code = getComputedStyle(document.querySelector("code")).fontFamily;
      const loaded = [...document.fonts].filter((face) => face.status === "loaded").map((face) => face.family.replaceAll('"', ""));
      return { body, code, loaded, ui: document.fonts.check('15px "Manrope Variable"'), mono: document.fonts.check('11px "Geist Mono"') };
    });
    expect(fonts.body.startsWith('"Manrope Variable"'), `body font ${fonts.body}`);
    expect(fonts.code.startsWith('"Geist Mono"'), `code font ${fonts.code}`);
    expect(fonts.loaded.includes("Manrope Variable") && fonts.loaded.includes("Geist Mono"), `loaded ${fonts.loaded}`);
    expect(fonts.ui && fonts.mono, "a face is not available");
  });

  await check("Select opens with ArrowDown, moves by typeahead, closes with Escape and picks with Enter", async () => {
    const trigger = page.locator("#language");
    await page.waitForFunction(() => document.querySelector("#language .value")?.textContent === "Detect automatically",
      null, { timeout: 20000 });
    await trigger.focus();
    await page.keyboard.press("ArrowDown");
    const list = page.locator(".select-pop");
    await list.waitFor({ state: "visible", timeout: 5000 });
    expect((await trigger.getAttribute("data-state")) === "open", "the trigger is not marked open");
    await page.keyboard.type("Germ");
    await page.waitForFunction(() => document.querySelector(".select-item[data-highlighted]")?.textContent.startsWith("German"),
      null, { timeout: 5000 });
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "hidden", timeout: 5000 });
    expect(await trigger.evaluate((element) => element === document.activeElement), "focus did not return to the trigger");
    expect((await page.locator("#language .value").textContent()) === "Detect automatically", "Escape changed the value");
    // A new search once the last one's second has passed.
    await page.waitForTimeout(1100);
    await page.keyboard.press("ArrowDown");
    await list.waitFor({ state: "visible", timeout: 5000 });
    await page.keyboard.type("Fren");
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "hidden", timeout: 5000 });
    const chosen = await page.locator("#language .value").textContent();
    expect(chosen.startsWith("French"), `Enter picked ${chosen}`);
  });

  await check("Segmented steps with the arrow keys and a command failure shows in the toast", async () => {
    await page.locator("#kind [data-value=meeting]").focus();
    await page.keyboard.press("ArrowLeft");
    const chosen = await page.evaluate(() => [document.activeElement?.getAttribute("data-value"),
      document.querySelector("#kind [aria-checked=true]")?.getAttribute("data-value")]);
    expect(chosen[0] === "prompt" && chosen[1] === "prompt", `ArrowLeft from the first chose ${chosen}`);
    await page.locator("#shortcut").click();
    await page.keyboard.press("Control+Alt+K");
    await page.locator("#toast").waitFor({ state: "visible", timeout: 10000 });
    const text = await page.locator("#toast").textContent();
    expect(text.length > 0, "the toast is empty");
  });

  await check("screenshots of the controls, and of the open list", async () => {
    await page.screenshot({ path: screenshotPath });
    await page.locator("#language").click();
    await page.locator(".select-pop").waitFor({ state: "visible", timeout: 5000 });
    const listPath = screenshotPath.replace(/\.png$/, "-select.png");
    await page.screenshot({ path: listPath });
    await page.keyboard.press("Escape");
    console.log(`screenshots: ${screenshotPath} ${listPath}`);
  });

  // Inside the window shell the page draws its own window buttons; the shell marks its pages before their
  // scripts run, as the init script does here.
  const windowed = await browser.newPage({ viewport: { width: 900, height: 640 } });
  await windowed.addInitScript(() => {
    window.__quorvaleNative = true;
  });
  await check("the window buttons follow the window: Restore once maximized, Maximize again after", async () => {
    await windowed.goto(address);
    const maximize = windowed.locator("#window-maximize");
    await maximize.waitFor({ state: "visible", timeout: 20000 });
    expect((await maximize.getAttribute("aria-label")) === "Maximize", "it does not start as Maximize");
    expect(await windowed.evaluate(() => document.documentElement.classList.contains("native")), "the root is not marked native");
    await maximize.click();
    // The desktop resizes a window it maximizes; the page's viewport stands for it here.
    await windowed.setViewportSize({ width: 1280, height: 800 });
    await windowed.waitForFunction(() => document.getElementById("window-maximize")?.getAttribute("aria-label") === "Restore",
      null, { timeout: 5000 });
    expect((await maximize.getAttribute("title")) === "Restore down", "the title is not Restore down");
    await maximize.click();
    await windowed.setViewportSize({ width: 900, height: 640 });
    await windowed.waitForFunction(() => document.getElementById("window-maximize")?.getAttribute("aria-label") === "Maximize",
      null, { timeout: 5000 });
    const tabbable = await windowed.evaluate(() => [...document.querySelectorAll(".controls button")].map((button) => button.tabIndex));
    expect(tabbable.length === 3 && tabbable.every((index) => index === -1), `the buttons take Tab: ${tabbable}`);
    const bar = await windowed.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--titlebar").trim());
    expect(bar === "32px", `the title bar is ${bar}`);
  });

  await check("the page ran under the policy without refusals", async () => {
    expect(refusedByPolicy.length === 0, refusedByPolicy.join("; "));
  });
  await check("a request without the token is refused", async () => {
    expect((await raw(`${origin}/index.html`)) === 403, "a page without the token was served");
    const status = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Origin: origin, "Content-Type": "application/json" },
      body: JSON.stringify({ window: "main", command: "recording_status", args: {} }),
    });
    expect(status === 403, `a command without the token answered ${status}`);
  });
  await check("a command from a foreign origin or host is refused", async () => {
    const body = JSON.stringify({ window: "main", command: "recording_status", args: {} });
    const cookie = `quorvale_token=${token}`;
    const foreign = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Origin: "http://attacker.example", Cookie: cookie, "Content-Type": "application/json" },
      body,
    });
    expect(foreign === 403, `a foreign origin answered ${foreign}`);
    const rebound = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Host: "attacker.example", Origin: "http://attacker.example", Cookie: cookie },
      body,
    });
    expect(rebound === 403, `a foreign host answered ${rebound}`);
    const own = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Origin: origin, Cookie: cookie, "Content-Type": "application/json" },
      body,
    });
    expect(own === 200, `the page's own command answered ${own}`);
  });
} finally {
  await browser.close();
  host.stdin.write("quit\n");
}
await check("the program quits with 0", async () => {
  const code = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve("timeout"), 20000))]);
  expect(code === 0, `it ended with ${code}`);
});
rmSync(home, { recursive: true, force: true });
const failed = results.filter(([, ok]) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
