// The shared controls, the document guard and the loopback host's own rules, in headless Chromium against
// the real core. The screenshot shows the settings window's Transcription pane, to look at.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { check, expect, invokeText, keepRawEvents, raw, runSuite, scaled } from "./harness.mjs";

// The keys of a record as schema/records.toml lists them.
function recordKeys(uiFolder, record) {
  const records = readFileSync(join(uiFolder, "..", "schema", "records.toml"), "utf8");
  const start = records.indexOf(`name = "${record}"`);
  const fields = records.slice(start, records.indexOf("]\n", start));
  return [...fields.matchAll(/\{ key = "([^"]+)"/g)].map((match) => match[1]);
}

await runSuite(async ({ browser, address, origin, token, host, screenshotPath, uiFolder, pageAddress }) => {
  // The shared controls on the settings window's page, which holds each of them; the settings and the
  // small windows have suites of their own for what the pages do with them.
  const settingsAt = (tab) => `${pageAddress("settings.html")}&tab=${tab}`;
  const page = await browser.newPage();
  const refusedByPolicy = [];
  page.on("console", (message) => message.text().includes("Content Security Policy") && refusedByPolicy.push(message.text()));
  page.on("pageerror", (failure) => console.log(`page error: ${failure.message}`));
  const windowsAsked = new Set();
  page.on("request", (request) => {
    if (request.url().includes("/__quorvale/invoke")) windowsAsked.add(request.postDataJSON()?.window);
  });
  await keepRawEvents(page);
  // The page's own subscription to the core's recording status, answered: until then an emitted event
  // has no listener and is dropped, and the Language list shows its default before any command went out.
  const listensTo = (event) => (response) => {
    if (!response.url().includes("/__quorvale/invoke")) return false;
    const body = response.request().postDataJSON();
    return body?.command === "event.listen" && body?.args?.event === event;
  };
  const subscribed = page.waitForResponse(listensTo("recording-status"), { timeout: scaled(20000) });
  subscribed.catch(() => {});
  const recordingEvents = () => page.evaluate(() => window.__rawEvents.filter((text) => text.includes('"recording-status"')).length);

  await check("the page loads, and its commands go out as its own window's", async () => {
    await page.goto(settingsAt("models"));
    await page.locator("#pane-models").waitFor({ state: "visible", timeout: scaled(20000) });
    await page.waitForFunction(() => document.querySelector("#language .value")?.textContent === "Detect automatically",
      null, { timeout: scaled(20000) });
    await subscribed;
    expect(windowsAsked.size === 1 && windowsAsked.has("settings"), `the commands went as ${[...windowsAsked]}`);
  });
  await check("an event from the core reaches the page", async () => {
    await subscribed;
    const before = await recordingEvents();
    host.send("emit");
    await page.waitForFunction((count) => window.__rawEvents.filter((text) => text.includes('"recording-status"')).length > count,
      before, { timeout: scaled(20000) });
  });
  // The record's fields in the order the schema declares them, which is the order the core writes them.
  await check("answers and events reach the page with their keys in the core's order", async () => {
    const declared = recordKeys(uiFolder, "RecordingStatus");
    const inOrder = (text, pick) => {
      const keys = Object.keys(pick(JSON.parse(text)));
      const expected = declared.filter((key) => keys.includes(key));
      return keys.length > 1 && JSON.stringify(keys) === JSON.stringify(expected) ? "" : `${keys} against ${declared}`;
    };
    const answer = await invokeText(page, "main", "recording_status");
    const answerFault = inOrder(answer, (reply) => reply.answer);
    expect(answerFault === "", `the answer's keys: ${answerFault}`);
    const event = await page.evaluate(() => window.__rawEvents.find((text) => text.includes('"recording-status"')));
    expect(event, "no recording-status event was kept");
    const eventFault = inOrder(event, (delivery) => delivery.payload);
    expect(eventFault === "", `the event's keys: ${eventFault}`);
  });
  // One command that only reads, for each state the commands need; a state the table lacks fails here.
  await check("every state the commands need is registered, as the program's start-up registers them", async () => {
    const probes = {
      core: "recording_status",
      app: "app_info",
      snipper: "snip_session",
      login: "autostart_status",
      quick_controller: "quick_cancel",
      shortcut_manager: "shortcut_status",
      screenshot_shortcut: "screenshot_shortcut_status",
      hot_corner: "hot_corner_status",
      updates: "update_status",
    };
    const commands = readFileSync(join(uiFolder, "..", "schema", "commands.toml"), "utf8");
    const states = new Set([...commands.matchAll(/^states = \[([^\]]*)\]/gm)].flatMap((match) =>
      [...match[1].matchAll(/"([^"]+)"/g)].map((name) => name[1])));
    expect(states.size > 0, "no states read from the commands");
    const unprobed = [...states].filter((state) => !probes[state]);
    expect(unprobed.length === 0, `no command probes ${unprobed}`);
    for (const state of states) {
      const answer = await invokeText(page, "main", probes[state]);
      expect(!answer.includes("state not managed"), `${probes[state]} answered ${answer}`);
    }
  });
  // The shared controls and the document guard on a real page, against the real core.
  await check("the guard keeps the browser's shortcuts, zoom and reload away and lets the page's own keys through", async () => {
    await page.evaluate(() => {
      window.__marker = "kept";
      window.__seen = [];
      window.addEventListener("keydown", (event) => window.__seen.push([event.key, event.defaultPrevented]));
      window.addEventListener("wheel", (event) => window.__seen.push(["wheel", event.defaultPrevented]), { passive: false });
    });
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    for (const key of ["Control+p", "Control+f", "Control+u", "Control+0", "Control+Equal", "Control+Minus", "F5", "Control+Shift+R", "Control+r"]) {
      await page.keyboard.press(key);
    }
    await page.mouse.move(200, 200);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -300);
    await page.keyboard.up("Control");
    await page.waitForFunction(() => window.__marker !== "kept" || window.__seen.some(([key]) => key === "wheel"));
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
    await page.locator("#tab-general").click();
    await page.locator("#root-path").waitFor({ state: "visible" });
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const body = getComputedStyle(document.body).fontFamily;
      const code = getComputedStyle(document.querySelector("#root-path")).fontFamily;
      const loaded = [...document.fonts].filter((face) => face.status === "loaded").map((face) => face.family.replaceAll('"', ""));
      return { body, code, loaded, ui: document.fonts.check('15px "Manrope Variable"'), mono: document.fonts.check('11px "Geist Mono"') };
    });
    expect(fonts.body.startsWith('"Manrope Variable"'), `body font ${fonts.body}`);
    expect(fonts.code.startsWith('"Geist Mono"'), `code font ${fonts.code}`);
    expect(fonts.loaded.includes("Manrope Variable") && fonts.loaded.includes("Geist Mono"), `loaded ${fonts.loaded}`);
    expect(fonts.ui && fonts.mono, "a face is not available");
  });

  await check("Select opens with ArrowDown, moves by typeahead, closes with Escape and picks with Enter", async () => {
    await page.locator("#tab-models").click();
    const trigger = page.locator("#language");
    await page.waitForFunction(() => document.querySelector("#language .value")?.textContent === "Detect automatically",
      null, { timeout: scaled(20000) });
    await trigger.focus();
    await page.keyboard.press("ArrowDown");
    const list = page.locator(".select-pop");
    await list.waitFor({ state: "visible", timeout: scaled(5000) });
    expect((await trigger.getAttribute("data-state")) === "open", "the trigger is not marked open");
    await page.keyboard.type("Germ");
    await page.waitForFunction(() => document.querySelector(".select-item[data-highlighted]")?.textContent.startsWith("German"),
      null, { timeout: scaled(5000) });
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "hidden", timeout: scaled(5000) });
    expect(await trigger.evaluate((element) => element === document.activeElement), "focus did not return to the trigger");
    expect((await page.locator("#language .value").textContent()) === "Detect automatically", "Escape changed the value");
    // A new search once the last one's second has passed. The list forgets its search on a timer that a
    // busy page may run late; a timer of ours, set after it, runs after it.
    await page.waitForTimeout(1100);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await page.keyboard.press("ArrowDown");
    await list.waitFor({ state: "visible", timeout: scaled(5000) });
    await page.keyboard.type("Fren");
    await page.keyboard.press("Enter");
    await list.waitFor({ state: "hidden", timeout: scaled(5000) });
    // The pane shows the language the core saved.
    await page.waitForFunction(() => document.querySelector("#language .value")?.textContent.startsWith("French"), null,
      { timeout: scaled(10000) }).catch(() => undefined);
    const chosen = await page.locator("#language .value").textContent();
    expect(chosen.startsWith("French"), `Enter picked ${chosen}`);
  });

  await check("Segmented steps with the arrow keys, wrapping from the first to the last", async () => {
    await page.locator("#tab-network").click();
    await page.locator("#proxy-mode [data-value=system]").focus();
    await page.keyboard.press("ArrowLeft");
    const chosen = await page.evaluate(() => [document.activeElement?.getAttribute("data-value"),
      document.querySelector("#proxy-mode [aria-checked=true]")?.getAttribute("data-value")]);
    expect(chosen[0] === "manual" && chosen[1] === "manual", `ArrowLeft from the first chose ${chosen}`);
  });

  await check("the shortcut recorder reports the keys pressed, and shows what the core saved", async () => {
    await page.locator("#tab-shortcuts").click();
    const recorder = page.locator("#shortcut");
    await page.waitForFunction(() => document.querySelector("#shortcut")?.disabled === false, null, { timeout: scaled(10000) });
    await recorder.click();
    await page.keyboard.press("Control+Alt+J");
    await page.waitForFunction(() => [...document.querySelectorAll("#shortcut kbd")].map((cap) => cap.textContent).includes("J"),
      null, { timeout: scaled(10000) });
  });

  await check("a toast confirms a saved key", async () => {
    await page.locator("#tab-models").click();
    await page.locator("#key-anthropic").fill("sk-loopback-only-0123456789");
    await page.locator("#key-anthropic").press("Enter");
    await page.locator("#toast").waitFor({ state: "visible", timeout: scaled(10000) });
    const text = await page.locator("#toast").textContent();
    expect(text.includes("Key saved"), `the toast reads ${text}`);
  });

  await check("screenshots of the controls, and of the open list", async () => {
    await page.screenshot({ path: screenshotPath });
    await page.locator("#language").click();
    await page.locator(".select-pop").waitFor({ state: "visible", timeout: scaled(5000) });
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
  const listensForErrors = windowed.waitForResponse(listensTo("app-error"), { timeout: scaled(20000) });
  listensForErrors.catch(() => {});
  await check("the window buttons follow the window: Restore once maximized, Maximize again after", async () => {
    await windowed.goto(address);
    const maximize = windowed.locator("#window-maximize");
    await maximize.waitFor({ state: "visible", timeout: scaled(20000) });
    expect((await maximize.getAttribute("aria-label")) === "Maximize", "it does not start as Maximize");
    expect(await windowed.evaluate(() => document.documentElement.classList.contains("native")), "the root is not marked native");
    await maximize.click();
    // The desktop resizes a window it maximizes; the page's viewport stands for it here.
    await windowed.setViewportSize({ width: 1280, height: 800 });
    await windowed.waitForFunction(() => document.getElementById("window-maximize")?.getAttribute("aria-label") === "Restore",
      null, { timeout: scaled(5000) });
    expect((await maximize.getAttribute("title")) === "Restore down", "the title is not Restore down");
    await maximize.click();
    await windowed.setViewportSize({ width: 900, height: 640 });
    await windowed.waitForFunction(() => document.getElementById("window-maximize")?.getAttribute("aria-label") === "Maximize",
      null, { timeout: scaled(5000) });
    const tabbable = await windowed.evaluate(() => [...document.querySelectorAll(".controls button")].map((button) => button.tabIndex));
    expect(tabbable.length === 3 && tabbable.every((index) => index === -1), `the buttons take Tab: ${tabbable}`);
    const bar = await windowed.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--titlebar").trim());
    expect(bar === "32px", `the title bar is ${bar}`);
  });

  await check("the error banner keeps clear of the window buttons at every width, and its own button takes the click", async () => {
    // Sent once the page listens for it: an error sent before then reaches no one.
    await listensForErrors;
    const banner = windowed.locator("#error");
    host.send("app-error The library folder could not be read");
    await banner.waitFor({ state: "visible", timeout: scaled(5000) });
    // From the main window's smallest width to a wide screen.
    for (const width of [900, 1024, 1120, 1440, 1920]) {
      await windowed.setViewportSize({ width, height: 640 });
      const boxes = await windowed.evaluate(() => {
        const box = (element) => {
          const { left, top, right, bottom } = element.getBoundingClientRect();
          return { left, top, right, bottom };
        };
        const dismiss = document.querySelector("#error .dismiss");
        const at = box(dismiss);
        const hit = document.elementFromPoint((at.left + at.right) / 2, (at.top + at.bottom) / 2);
        return {
          banner: box(document.getElementById("error")),
          controls: [...document.querySelectorAll(".controls button")].map(box),
          dismissTakesTheClick: hit === dismiss || dismiss.contains(hit),
        };
      });
      const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      expect(boxes.controls.length === 3, `at ${width}: ${boxes.controls.length} window buttons`);
      const under = boxes.controls.filter((control) => overlaps(boxes.banner, control));
      expect(under.length === 0, `at ${width} the banner ${JSON.stringify(boxes.banner)} lies under ${JSON.stringify(under)}`);
      expect(boxes.dismissTakesTheClick, `at ${width} another element takes the dismiss button's click`);
    }
    await windowed.setViewportSize({ width: 900, height: 640 });
    await windowed.locator("#error .dismiss").click();
    await banner.waitFor({ state: "hidden", timeout: scaled(5000) });
  });

  await check('with no projects, "+." stays on the line of "with" at every width of the sidebar\'s note', async () => {
    const note = windowed.locator("#sidebar .empty");
    await note.waitFor();
    expect((await note.textContent()) === "No projects yet. Add one with +.", `the note reads ${await note.textContent()}`);
    const alone = await note.evaluate((box) => {
      const chars = [];
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let index = 0; index < node.length; index++) chars.push({ node, index, char: node.data[index] });
      }
      const top = ({ node, index }) => {
        const range = document.createRange();
        range.setStart(node, index);
        range.setEnd(node, index + 1);
        return Math.round(range.getBoundingClientRect().top);
      };
      const plus = chars.findIndex(({ char }) => char === "+");
      const word = chars.slice(0, plus).findLastIndex(({ char }) => char !== " ");
      const faults = [];
      let wrapped = 0;
      const own = box.clientWidth;
      for (let width = 40; width <= own; width += 2) {
        box.style.width = `${width}px`;
        if (top(chars[0]) !== top(chars[chars.length - 1])) wrapped++;
        if (top(chars[plus]) !== top(chars[word]) || top(chars[plus]) !== top(chars[plus + 1])) faults.push(`${width}px`);
      }
      box.style.width = "";
      return { faults, wrapped };
    });
    expect(alone.wrapped > 0, "the note never wraps");
    expect(alone.faults.length === 0, `"+." starts a line at ${alone.faults.join(", ")}`);
  });

  await check("the page ran under the policy without refusals", async () => {
    expect(refusedByPolicy.length === 0, refusedByPolicy.join("; "));
  });
  await check("a request without the token is refused", async () => {
    expect((await raw(`${origin}/index.html`)).status === 403, "a page without the token was served");
    const { status } = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Origin: origin, "Content-Type": "application/json" },
      body: JSON.stringify({ window: "main", command: "recording_status", args: {} }),
    });
    expect(status === 403, `a command without the token answered ${status}`);
  });
  await check("a command from a foreign origin or host is refused", async () => {
    const body = JSON.stringify({ window: "main", command: "recording_status", args: {} });
    const cookie = `quorvale_token=${token}`;
    const { status: foreign } = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Origin: "http://attacker.example", Cookie: cookie, "Content-Type": "application/json" },
      body,
    });
    expect(foreign === 403, `a foreign origin answered ${foreign}`);
    const { status: rebound } = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Host: "attacker.example", Origin: "http://attacker.example", Cookie: cookie },
      body,
    });
    expect(rebound === 403, `a foreign host answered ${rebound}`);
    const { status: own } = await raw(`${origin}/__quorvale/invoke`, {
      method: "POST",
      headers: { Origin: origin, Cookie: cookie, "Content-Type": "application/json" },
      body,
    });
    expect(own === 200, `the page's own command answered ${own}`);
  });
  await check("a command the core cannot read is answered with why, and a body that is no command refused", async () => {
    const cookie = `quorvale_token=${token}`;
    const send = (body) =>
      raw(`${origin}/__quorvale/invoke`, {
        method: "POST",
        headers: { Origin: origin, Cookie: cookie, "Content-Type": "application/json" },
        body,
      });
    const deep = `${"[".repeat(200)}${"]".repeat(200)}`;
    const cases = [
      { what: "a call", body: '{"window":"main","command":"recording_status","args":{}}', status: 200, ok: true },
      {
        what: "a call nested too deeply",
        body: `{"window":"main","command":"recording_status","args":{"a":${deep}}}`,
        status: 200,
        ok: false,
        answer: "the call is nested too deeply",
      },
      { what: "a call without arguments", body: '{"window":"main","command":"recording_status"}', status: 400 },
      { what: "arguments that are no object", body: '{"window":"main","command":"x","args":[]}', status: 400 },
      { what: "no JSON", body: '{"window":', status: 400 },
    ];
    for (const { what, body, status, ok, answer } of cases) {
      const reply = await send(body);
      expect(reply.status === status, `${what} answered ${reply.status} ${reply.text.slice(0, 200)}`);
      if (ok !== undefined) {
        const delivery = JSON.parse(reply.text);
        expect(delivery.ok === ok, `${what} answered ${reply.text.slice(0, 200)}`);
        expect(answer === undefined || delivery.answer === answer, `${what} answered ${reply.text.slice(0, 200)}`);
      }
    }
  });
});
