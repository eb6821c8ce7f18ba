// The pages in headless Chromium against the real core over the loopback test host.
// Usage: node run.mjs <loopback_host> <ui folder>. Exits 77 (skipped) without Chromium or playwright-core.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const [hostProgram, uiFolder] = process.argv.slice(2);
const chromiumPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((path) => existsSync(path));
const playwrightEntry = join(uiFolder, "node_modules", "playwright-core", "index.mjs");
if (!chromiumPath || !existsSync(playwrightEntry)) {
  console.log(`skipped: ${chromiumPath ? "playwright-core is not installed in ui/" : "Chromium is not installed"}`);
  process.exit(77);
}
const { chromium } = await import(pathToFileURL(playwrightEntry).href);

const home = mkdtempSync(join(tmpdir(), "quorvale-e2e-"));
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
