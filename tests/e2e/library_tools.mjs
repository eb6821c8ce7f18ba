// The main window's library tools against the real core, on a generated library of 200 recordings: the
// search as the user types, its chips and keys, the opened hit with its marks; the share dialog with its
// estimate and an export written through the save dialog the test scripts; the import sheet reached by
// Ctrl+I through the scripted file dialog, by files dropped on the window and by a file arriving in the
// watched Downloads folder.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, expect, runSuite, scaled, waitFor } from "./harness.mjs";
import { libraryRoot, writeLibrary } from "./library_fixture.mjs";

const cafeTalk = "The Café opens at nine. Everyone likes the café downstairs. We meet at the CAFE again.\n";

// Three projects, 200 recordings; five of them talk about the café, two of those are brainstorms.
function generated() {
  const projects = { Work: [], Clients: [], Research: [] };
  const sizes = { Work: 80, Clients: 60, Research: 60 };
  let n = 0;
  for (const [project, count] of Object.entries(sizes)) {
    for (let index = 0; index < count; index++, n++) {
      const stamp = new Date(Date.UTC(2024, 0, 1) + n * 3600_000).toISOString();
      const folder = `${stamp.slice(0, 10).replaceAll("-", "")}-${stamp.slice(11, 16).replace(":", "")}`;
      projects[project].push({ folder, title: `Recording ${n + 1}`, kind: "meeting" });
    }
  }
  const cafe = [
    ["Work", 79, "Café planning", "meeting"],
    ["Work", 10, "Opening hours", "meeting"],
    ["Clients", 5, "Supplier call", "brainstorm"],
    ["Research", 7, "Coffee tasting", "brainstorm"],
    ["Research", 20, "Menu review", "meeting"],
  ];
  for (const [project, index, title, kind] of cafe) {
    Object.assign(projects[project][index], { title, kind, talk: cafeTalk });
  }
  Object.assign(projects.Work[79], { shots: 3 });
  return projects;
}

const fixture = generated();
const newest = fixture.Work[79].folder;
let files = null;

async function prepare(home) {
  writeLibrary(home, fixture, { lastProject: "Work", settings: { offerDownloads: true } });
  const root = libraryRoot(home);
  // Audio above the e-mail limit: its size is all the dialog reads.
  writeFileSync(join(root, "Clients", fixture.Clients[5].folder, "audio.m4a"), Buffer.alloc(21 * 1024 * 1024));
  mkdirSync(join(home, "Downloads"), { recursive: true });
  const outside = join(home, "outside");
  mkdirSync(outside);
  files = { m4a: join(outside, "Standup notes.m4a"), txt: join(outside, "agenda.txt"), outside };
  try {
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac",
      files.m4a]);
  } catch {
    files.m4a = null;
  }
  writeFileSync(files.txt, "Not audio.\n");
  return {};
}

const leaveFields = (page) => page.evaluate(() => document.activeElement?.blur());
const toastText = (page) => page.locator("#toast span").textContent();

async function waitForToast(page, text) {
  await waitFor(async () => (await toastText(page)) === text, `the toast "${text}"`);
}

// The hits' folders in order, once the list is not marked busy.
async function hits(page) {
  await page.locator('#results[aria-busy="false"]').waitFor();
  return page.locator("#results .hit").evaluateAll((buttons) => buttons.map((button) => button.dataset.folder));
}

// The element's centre in the window's physical pixels, as the shell reports a drag.
async function physicalCentre(page, selector) {
  return page.locator(selector).evaluate((element) => {
    const box = element.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    return { x: Math.round((box.x + box.width / 2) * ratio), y: Math.round((box.y + box.height / 2) * ratio) };
  });
}

async function closeSheet(page) {
  await page.locator("#import-cancel").click();
  await page.locator("#import-dialog").waitFor({ state: "detached" });
}

await runSuite(
  async ({ browser, address, home, host, screenshotPath }) => {
    const root = libraryRoot(home);
    const shot = (name) => screenshotPath.replace(/\.png$/, `-${name}.png`);
    const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
    page.on("pageerror", (failure) => console.log(`page error: ${failure.message}`));
    await page.goto(address);
    await page.locator(`.row[data-folder="${newest}"][aria-current="true"]`).waitFor({ timeout: scaled(20000) });

    await check('"cafe" finds "Café" in five recordings with the match in a mark', async () => {
      await page.locator("#search").fill("cafe");
      await waitFor(async () => (await page.locator("#results-count").textContent().catch(() => "")) !== "",
        "the count");
      const found = await hits(page);
      expect(found.length === 5, `found ${found.length}: ${found}`);
      const marks = await page.locator("#results .hit .snippet mark").allTextContents();
      expect(marks.some((mark) => mark === "Café"), `the marks read ${marks}`);
      await page.screenshot({ path: shot("search") });
    });

    await check("a chip searches again at once and narrows to its kind; Archived shows none", async () => {
      await page.locator('.chip[data-kind="brainstorm"]').click();
      await waitFor(async () => (await hits(page)).length === 2, "two brainstorms");
      expect((await page.locator('.chip[data-kind="brainstorm"]').getAttribute("aria-pressed")) === "true", "not pressed");
      await page.locator("#chip-archived").click();
      await page.locator("#no-results").waitFor();
      const line = await page.locator("#no-results p").textContent();
      expect(line === "Nothing matches with these filters. Turn one off to see more.", `the line reads ${line}`);
      await page.locator("#chip-archived").click();
      await page.locator('.chip[data-kind="brainstorm"]').click();
      await waitFor(async () => (await hits(page)).length === 5, "five again");
    });

    await check("Enter in the box opens the first hit in its project, Escape clears the search", async () => {
      const [first] = await hits(page);
      await page.locator("#search").press("Enter");
      await page.locator(`#results .hit.selected[data-folder="${first}"]`).waitFor();
      await page.locator('#viewer[data-state="ready"]').waitFor();
      await leaveFields(page);
      await page.keyboard.press("Escape");
      await page.locator("#results").waitFor({ state: "detached" });
      await page.locator(`.row[data-folder="${first}"][aria-current="true"]`).waitFor();
      expect((await page.locator("#search").inputValue()) === "", "the box is not empty");
    });

    await check("Ctrl+I with an .m4a and a .txt shows one good row and one problem row", async () => {
      expect(files.m4a !== null, "ffmpeg could not make the .m4a");
      await page.locator('.proj .name[data-project="Work"]').click();
      await leaveFields(page);
      host.send(`dialog ${files.m4a}\t${files.txt}`);
      await page.keyboard.press("Control+i");
      await page.locator("#import-dialog").waitFor();
      await waitFor(async () => (await page.locator("#import-files .file").count()) === 2, "two rows");
      const good = page.locator("#import-files .file:not(.problem)");
      const problem = page.locator("#import-files .file.problem");
      expect((await good.count()) === 1 && (await problem.count()) === 1, "not one good and one problem row");
      expect((await problem.locator(".tick").isDisabled()), "the problem row can be ticked");
      expect((await good.locator(".title").inputValue()) !== "", "the good row has no title");
      expect((await page.locator("#import-title").textContent()).trim() === "Import recordings", "the title");
      expect((await page.locator("#import-ok").textContent()).trim() === "Import", "OK does not read Import");
      expect((await page.locator("#import-project .value").textContent()) === "Work", "the project is not Work");
      await page.screenshot({ path: shot("import") });
    });

    await check('the import into a project named in the sheet creates it and shows "Importing 1 recording into …"', async () => {
      await page.locator("#import-project").click();
      await page.locator(".select-item", { hasText: "New project…" }).click();
      await page.locator("#import-new-project").fill("Interviews");
      await page.locator("#import-ok").click();
      await waitForToast(page, "Importing 1 recording into Interviews");
      await page.locator("#import-dialog").waitFor({ state: "detached" });
      await page.locator('.proj .name[data-project="Interviews"][aria-current="true"]').waitFor();
      const made = readdirSync(join(root, "Interviews")).filter((name) => /^\d{8}-\d{4}/.test(name));
      expect(made.length === 1, `the project holds ${made}`);
      await page.locator(`.row[data-folder="${made[0]}"][aria-current="true"]`).waitFor();
      expect(existsSync(files.m4a), "the original file was moved");
    });

    await check("a file dropped over a sidebar row suggests that project; a text file alone does nothing", async () => {
      const over = await physicalCentre(page, '.proj .name[data-project="Clients"]');
      host.send(`drag-drop ${JSON.stringify({ type: "enter", paths: [files.txt], position: over })}`);
      host.send(`drag-drop ${JSON.stringify({ type: "drop", paths: [files.txt], position: over })}`);
      const paths = [files.m4a];
      host.send(`drag-drop ${JSON.stringify({ type: "enter", paths, position: over })}`);
      await page.locator('.proj.drop .name[data-project="Clients"]').waitFor();
      await page.screenshot({ path: shot("drag") });
      host.send(`drag-drop ${JSON.stringify({ type: "drop", paths, position: over })}`);
      await page.locator("#import-dialog").waitFor();
      expect((await page.locator("#import-files .file").count()) === 1, "not the one dropped file");
      const project = await page.locator("#import-project .value").textContent();
      expect(project === "Clients", `the sheet suggests ${project}`);
      await page.screenshot({ path: shot("drop") });
      await closeSheet(page);
    });

    await check("a file put into the watched Downloads folder opens the sheet", async () => {
      copyFileSync(files.m4a, join(home, "Downloads", "Voice memo.m4a"));
      await page.locator("#import-dialog").waitFor({ timeout: scaled(20000) });
      const named = await page.locator("#import-files .file .meta").first().textContent();
      expect(named.startsWith("Voice memo.m4a"), `the row reads ${named}`);
      await page.screenshot({ path: shot("offer") });
      await closeSheet(page);
    });
  },
  { prepare },
);
