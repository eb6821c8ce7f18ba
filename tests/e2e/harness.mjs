// What every browser suite shares: the loopback host (the real core and pages), headless Chromium that
// reaches nothing but 127.0.0.1, named checks and waits whose limits scale with one factor.
//
// Adding a suite for a window's page:
//   1. tests/e2e/<window>.mjs:
//        import { runSuite, check, expect, scaled } from "./harness.mjs";
//        await runSuite(async ({ browser, address, pageAddress, host }) => {
//          const page = await browser.newPage();
//          await check("the page loads", async () => { await page.goto(pageAddress("<window>.html")); ... });
//        });
//   2. tests/CMakeLists.txt: quorvale_page_suite(<window>) registers it as BrowserPages.<window>.
// A suite is run as: node <suite>.mjs <loopback_host> <ui folder> [screenshot file]; it exits 77 (skipped)
// without Chromium or playwright-core.
//
// QUORVALE_TEST_TIME_FACTOR (default 4, enough for a loaded two-core machine) multiplies every limit: give
// limits as they would be on an idle machine and pass them through scaled(). Playwright's own default
// limits are scaled the same way in the pages that browser.newPage() opens.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

export const timeFactor = (() => {
  const value = Number(process.env.QUORVALE_TEST_TIME_FACTOR ?? "4");
  return Number.isFinite(value) && value > 0 ? value : 4;
})();

// A limit in milliseconds for an idle machine, as it holds on this one.
export function scaled(milliseconds) {
  return Math.round(milliseconds * timeFactor);
}

const results = [];

export async function check(name, body) {
  try {
    await body();
    results.push([name, true]);
    console.log(`ok - ${name}`);
  } catch (failure) {
    results.push([name, false]);
    console.log(`not ok - ${name}: ${failure?.message ?? failure}`);
  }
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// Waits until the condition (sync or async) gives a truthy value and returns it; fails after the scaled limit.
export async function waitFor(condition, what, { limit = 5000, every = 25 } = {}) {
  const deadline = Date.now() + scaled(limit);
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${scaled(limit)} ms`);
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

// Scrolls the main window's recordings list until the row of the folder is drawn (the list draws only the
// rows near its view), then brings it into view; answers whether it was found.
export function revealRow(page, folder) {
  return page.evaluate(async (folder) => {
    const list = document.querySelector("#recordings");
    const row = () => list?.querySelector(`.row[data-folder="${CSS.escape(folder)}"]`);
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    if (!list) return false;
    for (let top = 0; !row(); top += list.clientHeight) {
      if (top > list.scrollHeight) return false;
      list.scrollTop = top;
      await frame();
    }
    row().scrollIntoView({ block: "nearest" });
    await frame();
    return true;
  }, folder);
}

// A raw request, so that Host and Origin are ours to set. Resolves with the status and the body's text.
export function raw(address, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const sent = request(address, { method, headers }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (part) => (text += part));
      response.on("end", () => resolve({ status: response.statusCode, text }));
    });
    sent.on("error", reject);
    sent.end(body);
  });
}

// A command from inside the page, as its bridge sends it; resolves with the answer's text as it arrived.
export function invokeText(page, window, command, args = {}) {
  return page.evaluate(async ([window, command, args]) => {
    const response = await fetch("/__quorvale/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ window, command, args }),
    });
    return response.text();
  }, [window, command, args]);
}

// Keeps each event's text as it arrived, before the page parses it, in window.__rawEvents.
export function keepRawEvents(page) {
  return page.addInitScript(() => {
    window.__rawEvents = [];
    const Original = window.EventSource;
    window.EventSource = class extends Original {
      constructor(...args) {
        super(...args);
        this.addEventListener("message", (message) => window.__rawEvents.push(message.data));
      }
    };
  });
}

// The loopback host in a fresh home of its own, with more environment and the host's further arguments.
// "emit" and "quit" are the lines it reads; the lines it prints before its address that begin "peer " are
// kept, without that word. `ask` sends a line and resolves with the next line it prints that begins with
// the given word, or fails after a while.
async function startHost(hostProgram, home, extraEnv = {}, hostArguments = []) {
  mkdirSync(join(home, "instance"), { mode: 0o700 });
  const peers = [];
  const child = spawn(hostProgram, [join(home, "instance"), ...hostArguments], {
    env: {
      ...process.env,
      ...extraEnv,
      HOME: home,
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_DATA_HOME: join(home, "data"),
    },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  const askers = [];
  const address = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const asker = askers.findIndex(({ word }) => line.startsWith(`${word} `) || line === word);
      if (asker >= 0) {
        const { word, resolve: answer } = askers.splice(asker, 1)[0];
        answer(line.slice(word.length + 1));
      }
      if (line.startsWith("peer ")) peers.push(line.slice("peer ".length));
      if (line.startsWith("address ")) resolve(line.slice("address ".length));
    });
    child.on("exit", (code) => reject(new Error(`the loopback host ended with ${code}`)));
    setTimeout(() => reject(new Error("the loopback host did not start")), scaled(30000));
  });
  return {
    address,
    peers,
    send: (line) => child.stdin.write(`${line}\n`),
    ask: (line, word) =>
      new Promise((resolve, reject) => {
        const limit = setTimeout(() => {
          askers.splice(askers.indexOf(asker), 1);
          reject(new Error(`the loopback host did not answer "${line}" within ${scaled(20000)} ms`));
        }, scaled(20000));
        const asker = {
          word,
          resolve: (answer) => {
            clearTimeout(limit);
            resolve(answer);
          },
        };
        askers.push(asker);
        child.stdin.write(`${line}\n`);
      }),
    quit: () => {
      child.stdin.write("quit\n");
      return Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve("timeout"), scaled(20000)))]);
    },
    kill: () => child.kill(),
  };
}

async function launchBrowser(chromium, executablePath) {
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    timeout: scaled(30000),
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
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.setDefaultTimeout(scaled(5000));
    page.setDefaultNavigationTimeout(scaled(20000));
    return page;
  };
  return browser;
}

// Runs one suite: starts the host and the browser, hands them to the body, then quits the host (which must
// end with 0) and exits with the suite's result. `prepare` may fill the fresh home before the host starts
// and answer more environment for it; `hostArguments(home)` gives the host's arguments after its instance
// folder.
export async function runSuite(body, { prepare, hostArguments } = {}) {
  const [hostProgram, uiFolder, screenshotArgument] = process.argv.slice(2);
  const chromiumPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((path) => existsSync(path));
  const playwrightEntry = join(uiFolder, "node_modules", "playwright-core", "index.mjs");
  if (!chromiumPath || !existsSync(playwrightEntry)) {
    console.log(`skipped: ${chromiumPath ? "playwright-core is not installed in ui/" : "Chromium is not installed"}`);
    process.exit(77);
  }
  const { chromium } = await import(pathToFileURL(playwrightEntry).href);
  const home = mkdtempSync(join(tmpdir(), "quorvale-e2e-"));
  const extraEnv = (await prepare?.(home)) ?? {};
  const host = await startHost(hostProgram, home, extraEnv, hostArguments?.(home) ?? []);
  const pageUrl = new URL(host.address);
  const token = pageUrl.searchParams.get("token");
  const context = {
    host,
    home,
    address: host.address,
    origin: pageUrl.origin,
    token,
    uiFolder,
    screenshotPath: screenshotArgument ?? join(home, "screenshot.png"),
    pageAddress: (page) => `${pageUrl.origin}/${page}?token=${token}`,
  };
  try {
    context.browser = await launchBrowser(chromium, chromiumPath);
    try {
      await body(context);
    } finally {
      await context.browser.close();
    }
    await check("the program quits with 0", async () => {
      const code = await host.quit();
      expect(code === 0, `it ended with ${code}`);
    });
  } catch (failure) {
    results.push(["the suite ran to its end", false]);
    console.log(`not ok - the suite ran to its end: ${failure?.stack ?? failure}`);
    host.kill();
  }
  rmSync(home, { recursive: true, force: true });
  const failed = results.filter(([, ok]) => !ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
