// The main window's page against the real core, on a library the test writes: the start on the saved
// project, projects made, renamed, moved to the trash and archived through the page, the refusal while a
// project records (a private PulseAudio feeds the recording), the menu's placement, the columns' widths and
// the veil while the settings window is open.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { check, expect, runSuite, scaled, waitFor } from "./harness.mjs";
import { libraryRoot, writeLibrary } from "./library_fixture.mjs";
import { startPulse } from "./pulse.mjs";

let pulse = null;
// The suite ends the process itself; the daemon goes with it.
process.on("exit", () => pulse?.stop());

// A project name of the longest kind the core allows (64 bytes), with break chances inside it.
const longName = "Quarterly-planning-and-review-of-the-product-and-design-teams-25";

const fixture = {
  Clients: [{ folder: "20250210-0930", title: "Client kick-off" }],
  [longName]: [],
  Work: [
    { folder: "20250301-0900", title: "Planning" },
    { folder: "20250302-1000", title: "Weekly review", shots: 2 },
  ],
};

async function prepare(home) {
  writeLibrary(home, fixture, { lastProject: "Work" });
  pulse = await startPulse(join(home, "pulse"));
  return pulse ? pulse.env : {};
}

// Keys go to the window, not a field.
const leaveFields = (page) => page.evaluate(() => document.activeElement?.blur());

const toastText = (page) => page.locator("#toast span").textContent();

async function projectMenu(page, name, id) {
  await page.locator(`.proj .name[data-project="${name}"]`).click({ button: "right" });
  await page.locator(`.menu [data-id="${id}"]`).click();
}

async function waitForToast(page, text) {
  await waitFor(async () => (await toastText(page)) === text, `the toast "${text}"`);
}

// The line breaks of the dialog's path at box widths from 160 px to its own: each break that falls inside a
// part (the text between separators) is counted unless that part began its line, and the box must hold its
// text at every width.
async function pathBreaks(page) {
  return page.evaluate(() => {
    const box = document.querySelector("#dialog-path");
    const inside = [];
    let overflow = 0;
    const own = box.clientWidth;
    for (let width = 160; width <= own; width += 8) {
      box.style.width = `${width}px`;
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      const chars = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let index = 0; index < node.length; index++) {
          const range = document.createRange();
          range.setStart(node, index);
          range.setEnd(node, index + 1);
          const rect = range.getClientRects()[0];
          if (rect) chars.push({ node, index, top: Math.round(rect.top) });
        }
      }
      let lineStartNode = chars[0]?.node;
      for (let at = 1; at < chars.length; at++) {
        if (chars[at].top <= chars[at - 1].top + 2) continue;
        const { node, index } = chars[at];
        if (index > 0 && lineStartNode !== node) inside.push(`${width}px: ${node.data}`);
        lineStartNode = node;
      }
      overflow = Math.max(overflow, box.scrollWidth - box.clientWidth);
    }
    box.style.width = "";
    return { inside, overflow };
  });
}

async function columnWidths(page) {
  return page.evaluate(() =>
    ["#sidebar", "#list-col"].map((selector) => Math.round(document.querySelector(selector).getBoundingClientRect().width)),
  );
}

await runSuite(
    async ({ browser, address, home, screenshotPath }) => {
      const root = libraryRoot(home);
      const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
      page.on("pageerror", (failure) => console.log(`page error: ${failure.message}`));

      await check("the window opens on the saved last project with its newest recording selected", async () => {
        await page.goto(address);
        await page.locator('.proj .name[data-project="Work"][aria-current="true"]').waitFor();
        await page.locator('.row[data-folder="20250302-1000"][aria-current="true"]').waitFor();
        await waitFor(async () => (await page.locator("#document").textContent())?.includes("The summary of Weekly review"),
          "the newest recording's summary");
        await page.screenshot({ path: screenshotPath });
      });

      await check("Ctrl+N opens the new-project field, which closes on its own when left empty", async () => {
        await page.locator("#viewer").click();
        await page.keyboard.press("Control+n");
        await page.locator("#new-project:focus").waitFor();
        await page.locator("#viewer").click();
        await page.locator("#add-project-form").waitFor({ state: "detached" });
      });

      await check('creating "Alpha" with Ctrl+N shows the toast, the folder and the project', async () => {
        await page.keyboard.press("Control+n");
        await page.locator("#new-project:focus").waitFor();
        await page.keyboard.type("Alpha");
        await page.keyboard.press("Enter");
        await waitForToast(page, "Created “Alpha”");
        expect(existsSync(join(root, "Alpha")), "no folder Alpha in the library");
        await page.locator('.proj .name[data-project="Alpha"][aria-current="true"]').waitFor();
      });

      await check("a name the core refuses shows its reason under the field and keeps the form", async () => {
        await page.keyboard.press("Control+n");
        await page.locator("#new-project:focus").waitFor();
        await page.keyboard.type("alpha");
        await page.keyboard.press("Enter");
        await page.locator('#new-project[aria-invalid="true"]').waitFor();
        const hint = await page.locator("#new-project-hint").textContent();
        expect(hint !== "Enter to create · Esc to cancel" && hint.length > 0, `the hint reads ${hint}`);
        await page.keyboard.press("Escape");
        await page.locator("#add-project-form").waitFor({ state: "detached" });
        expect(await page.locator("#add-project").evaluate((button) => button === document.activeElement),
          "Escape did not put the focus on the new-project button");
      });

      await check("rename through the project menu renames the folder", async () => {
        await projectMenu(page, "Alpha", "rename");
        const input = page.locator("#dialog-input");
        await input.waitFor();
        expect((await input.inputValue()) === "Alpha", "the name is not prefilled");
        await input.fill("Alpha Two");
        await page.keyboard.press("Enter");
        await waitForToast(page, "Renamed to “Alpha Two”");
        await page.locator("#dialog").waitFor({ state: "detached" });
        expect(existsSync(join(root, "Alpha Two")) && !existsSync(join(root, "Alpha")), "the folder was not renamed");
        await page.locator('.proj .name[data-project="Alpha Two"][aria-current="true"]').waitFor();
      });

      await check("delete moves the project folder to the trash", async () => {
        await projectMenu(page, "Work", "delete");
        await page.locator("#dialog-title", { hasText: "Delete project?" }).waitFor();
        const shown = await page.evaluate(() => ({
          detail: document.querySelector("#dialog-panel .detail")?.textContent,
          list: [...document.querySelectorAll("#dialog-list li")].map((item) => item.textContent),
          path: document.querySelector("#dialog-path")?.textContent,
          title: document.querySelector("#dialog-path")?.getAttribute("title"),
          ok: document.querySelector("#dialog-ok")?.textContent.trim(),
        }));
        await page.screenshot({ path: screenshotPath.replace(/\.png$/, "-delete.png") });
        await page.locator("#dialog-cancel").click();
        await page.locator("#dialog").waitFor({ state: "detached" });
        expect(shown.detail === "2 recordings", `the detail reads ${shown.detail}`);
        expect(shown.list.includes("2 screenshots"), `the list reads ${shown.list}`);
        expect(shown.path === join(root, "Work") && shown.title === shown.path, `the path reads ${shown.path}`);
        expect(shown.ok === "Move to Trash", `OK reads ${shown.ok}`);

        await projectMenu(page, "Alpha Two", "delete");
        await page.locator("#dialog-ok").click();
        await waitForToast(page, "Moved “Alpha Two” to the Trash");
        expect(!existsSync(join(root, "Alpha Two")), "the folder is still in the library");
        expect(existsSync(join(home, "data", "Trash", "files", "Alpha Two")), "the folder is not in the trash");
        await page.locator('.proj .name[data-project="Work"][aria-current="true"]').waitFor();
      });

      await check("a long path in a dialog wraps only between its parts and stays inside the dialog", async () => {
        await projectMenu(page, longName, "delete");
        await page.locator("#dialog-title", { hasText: "Delete project?" }).waitFor();
        const breaks = await pathBreaks(page);
        await page.screenshot({ path: screenshotPath.replace(/\.png$/, "-long-path.png") });
        await page.locator("#dialog-cancel").click();
        await page.locator("#dialog").waitFor({ state: "detached" });
        expect(breaks.inside.length === 0, `the path broke inside ${JSON.stringify(breaks.inside)}`);
        expect(breaks.overflow <= 0, `the path runs ${breaks.overflow} px out of its box`);
      });

      await check("archive shows the Undo toast, and Undo within 6 s unarchives", async () => {
        await projectMenu(page, "Clients", "archive");
        // The Undo stands for 6 s: the toast and the archived group are read in one look before it is clicked.
        const archived = await page.waitForFunction(() => document.querySelector("#toast span")?.textContent === "Archived “Clients”" &&
          document.querySelector("#archived-toggle .count")?.textContent, null, { timeout: scaled(5000) });
        expect((await archived.jsonValue()) === "1", "the group does not count 1");
        const [toast, start] = await Promise.all([page.locator("#toast").boundingBox(), page.locator("#toggle").boundingBox()]);
        const apart = toast.x >= start.x + start.width || toast.x + toast.width <= start.x ||
          toast.y >= start.y + start.height || toast.y + toast.height <= start.y;
        expect(apart, `the toast ${JSON.stringify(toast)} lies over the Start button ${JSON.stringify(start)}`);
        expect(existsSync(join(root, "Clients", "archive.json")), "no archive marker");
        await page.locator("#toast-action", { hasText: "Undo" }).click();
        await waitForToast(page, "Unarchived “Clients”");
        await page.locator('.proj .name[data-project="Clients"][aria-current="true"]').waitFor();
        await waitFor(() => !existsSync(join(root, "Clients", "archive.json")), "the marker removed");
        await page.locator("#archived-toggle").waitFor({ state: "detached" });
      });

      await check('a project that records refuses with "Project is recording" and nothing changes', async () => {
        expect(pulse !== null, "PulseAudio is not installed");
        await page.locator('.proj .name[data-project="Work"]').click();
        await page.locator('.proj .name[data-project="Work"][aria-current="true"]').waitFor();
        await page.locator("#viewer").click();
        await page.keyboard.press("Control+r");
        await page.locator('.proj.recording .name[data-project="Work"]').waitFor({ timeout: scaled(15000) }).catch(async () => {
          throw new Error(`no recording started: ${await page.locator("#error").textContent()}`);
        });
        await projectMenu(page, "Work", "archive");
        await page.locator("#dialog-title", { hasText: "Project is recording" }).waitFor();
        const body = await page.locator("#dialog-body").textContent();
        expect(body.includes("Stop the recording first, then archive the project."), `the body reads ${body}`);
        expect(!(await page.locator("#dialog-cancel").count()), "the notice offers Cancel");
        await page.locator("#dialog-ok").click();
        await page.locator("#dialog").waitFor({ state: "detached" });
        expect(!existsSync(join(root, "Work", "archive.json")), "the project was archived");
        await leaveFields(page);
        await page.keyboard.press("Control+r");
        await page.locator(".proj.recording").waitFor({ state: "detached", timeout: scaled(15000) });
      });

      await check("the menu flips up and left near the bottom-right edge; Escape gives the focus back", async () => {
        await page.locator('.proj .name[data-project="Work"]').evaluate((name) =>
          name.dispatchEvent(new MouseEvent("contextmenu", { clientX: 1115, clientY: 715, bubbles: true, cancelable: true })));
        const menu = page.locator(".menu");
        await menu.waitFor();
        const box = await menu.boundingBox();
        // 216 px are kept free at the right, or the menu's own width and 8 px on each side when it is wider.
        const left = 1120 - Math.max(216, Math.round(box.width) + 16);
        expect(Math.round(box.x) === left, `the menu's left is ${box.x}, not ${left}, at a width of ${box.width}`);
        expect(Math.round(box.y + box.height) === 720 - 8, `the menu's bottom is ${box.y + box.height}`);
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });

        await page.locator("#open-settings").click();
        const anchor = await page.locator("#open-settings").boundingBox();
        const above = await menu.boundingBox();
        expect(Math.round(above.y + above.height) === Math.round(anchor.y - 4), "the app menu is not above its button");
        expect((await page.locator("#open-settings").getAttribute("aria-expanded")) === "true", "not marked expanded");
        const focused = await page.evaluate(() => document.activeElement?.getAttribute("data-id"));
        expect(focused === "settings", `the first item does not have the focus: ${focused}`);
        await page.keyboard.press("ArrowUp");
        expect((await page.evaluate(() => document.activeElement?.getAttribute("data-id"))) === "quit-app", "ArrowUp did not wrap");
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });
        expect(await page.locator("#open-settings").evaluate((button) => button === document.activeElement),
          "the focus did not go back to the button");
        expect((await page.locator("#open-settings").getAttribute("aria-expanded")) === "false", "still marked expanded");
      });

      await check("the columns are 236 and 300 px wide at 1120 × 720, and 212 and 272 px at 1100", async () => {
        const wide = await columnWidths(page);
        expect(wide[0] === 236 && wide[1] === 300, `at 1120: ${wide}`);
        await page.setViewportSize({ width: 1100, height: 720 });
        const narrow = await columnWidths(page);
        expect(narrow[0] === 212 && narrow[1] === 272, `at 1100: ${narrow}`);
        await page.setViewportSize({ width: 1120, height: 720 });
      });

      await check('the veil covers the window while the core says "settings-open"', async () => {
        await page.locator("#open-settings").click();
        await page.locator('.menu [data-id="settings"]').click();
        await page.locator("#settings-scrim").waitFor();
        const layer = await page.locator("#settings-scrim").evaluate((veil) => getComputedStyle(veil).zIndex);
        expect(layer === "90", `the veil is at layer ${layer}`);
        await page.keyboard.press("Control+n");
        expect(!(await page.locator("#add-project-form").count()), "Ctrl+N acted under the veil");
      });
    },
  { prepare },
);
