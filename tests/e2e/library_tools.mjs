// The main window's library tools against the real core, on a generated library of 200 recordings: the
// search as the user types, its chips and keys, the opened hit with its marks; the share dialog with its
// estimate and an export written through the save dialog the test scripts; the import sheet reached by
// Ctrl+I through the scripted file dialog, by files dropped on the window and by a file arriving in the
// watched Downloads folder.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, expect, revealRow, runSuite, scaled, waitFor } from "./harness.mjs";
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
    Object.assign(projects[project][index], { title, kind, talk: cafeTalk, notes: cafeTalk });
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
  files = {
    m4a: join(outside, "Standup notes.m4a"),
    txt: join(outside, "agenda.txt"),
    fake: join(outside, "agenda.mp3"),
    outside,
  };
  try {
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac",
      files.m4a]);
  } catch {
    files.m4a = null;
  }
  writeFileSync(files.txt, "Not audio.\n");
  writeFileSync(files.fake, "Not audio either.\n");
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
      // Another recording than the first hit is open, so that Enter opens that one.
      await page.locator(`.row[data-folder="${fixture.Work[78].folder}"]`).click();
      await page.locator("#search").fill("cafe");
      await waitFor(async () => (await page.locator("#results-count").textContent().catch(() => "")) !== "",
        "the count");
      const found = await hits(page);
      expect(found.length === 5, `found ${found.length}: ${found}`);
      const marks = await page.locator("#results .hit .snippet mark").allTextContents();
      expect(marks.some((mark) => mark === "Café"), `the marks read ${marks}`);
      await page.screenshot({ path: shot("search") });
    });

    await check("Arrow Down goes from the box into the hits and Arrow Up back", async () => {
      const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.dataset.folder);
      const found = await hits(page);
      await page.locator("#search").press("ArrowDown");
      expect((await focused()) === found[0], `the focus is on ${await focused()}`);
      await page.keyboard.press("ArrowDown");
      expect((await focused()) === found[1], `the focus is on ${await focused()}`);
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("ArrowUp");
      expect((await focused()) === "search", `the focus is on ${await focused()}`);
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

    await check("Enter in the box opens the first hit with its marks; Enter, Shift+Enter and Ctrl+G step and wrap", async () => {
      const [first] = await hits(page);
      const search = page.locator("#search");
      await search.press("Enter");
      await page.locator(`#results .hit.selected[data-folder="${first}"]`).waitFor();
      await page.locator('#viewer[data-state="ready"]').waitFor();
      const position = page.locator("#matches .position");
      await waitFor(async () => /^1 of \d+$/.test((await position.textContent().catch(() => "")) ?? ""), "the first mark");
      const count = Number((await position.textContent()).split(" of ")[1]);
      expect(count >= 2, `only ${count} marks`);
      const marks = await page.locator("#document mark.hit").allTextContents();
      expect(marks.length === count && marks.includes("Café") && marks.includes("CAFE"), `the marks read ${marks}`);
      await page.screenshot({ path: shot("marks") });
      const at = async (n) => {
        await waitFor(async () => (await position.textContent()) === `${n} of ${count}`, `mark ${n}`);
        const current = await page.locator("#document mark.hit").evaluateAll((all) => all.findIndex((mark) => mark.classList.contains("current")));
        expect(current === n - 1, `mark ${current + 1} is the current one, not ${n}`);
      };
      await search.press("Enter");
      await at(2);
      await search.press("Shift+Enter");
      await at(1);
      await search.press("Shift+Enter");
      await at(count);
      await page.keyboard.press("Control+g");
      await at(1);
      await page.keyboard.press("Control+Shift+g");
      await at(count);
    });

    await check("the marks sit inline in their lines: soft accent, 3 px corners, 1 px at the sides, the current one ringed", async () => {
      const marks = await page.locator("#document mark.hit").evaluateAll((all) => {
        const probe = document.createElement("span");
        probe.style.backgroundColor = "var(--accent-soft)";
        document.body.append(probe);
        const soft = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return all.map((mark) => {
          const style = getComputedStyle(mark);
          const line = parseFloat(getComputedStyle(mark.parentElement).lineHeight);
          return {
            text: mark.textContent,
            display: style.display,
            soft: style.backgroundColor === soft,
            corners: style.borderRadius,
            sides: [style.paddingLeft, style.paddingRight, style.paddingTop, style.paddingBottom].join(" "),
            ring: style.boxShadow,
            current: mark.classList.contains("current"),
            // An inline mark is as tall as its line at most and narrower than the paragraph.
            inLine: mark.getBoundingClientRect().height <= line && mark.offsetWidth < mark.parentElement.clientWidth / 2,
          };
        });
      });
      for (const mark of marks) {
        const said = `"${mark.text}": ${JSON.stringify(mark)}`;
        expect(mark.display === "inline" && mark.inLine, `not inline in its line: ${said}`);
        expect(mark.soft && mark.corners === "3px" && mark.sides === "1px 1px 0px 0px", `not a soft mark: ${said}`);
        expect(mark.current === /1\.5px/.test(mark.ring), `the ring does not follow the current mark: ${said}`);
      }
      expect(marks.filter((mark) => mark.current).length === 1, "not one current mark");
    });

    await check("the More menu at the window's right edge keeps its width and moves left, cut nowhere", async () => {
      await page.locator("#recording-more").click();
      const menu = page.locator(".menu");
      await menu.waitFor();
      await page.screenshot({ path: shot("more-menu") });
      const shown = await menu.evaluate((element) => ({
        right: element.getBoundingClientRect().right,
        viewport: window.innerWidth,
        cut: element.scrollWidth > element.clientWidth,
        items: [...element.querySelectorAll("[role=menuitem]")].map((item) => ({
          label: item.textContent,
          height: item.getBoundingClientRect().height,
          cut: item.scrollWidth > item.clientWidth,
        })),
      }));
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });
      expect(shown.right <= shown.viewport - 8, `the menu ends at ${shown.right} of ${shown.viewport}`);
      expect(!shown.cut, "the menu is cut");
      const copyPath = shown.items.find((item) => item.label.startsWith("Copy Path of "));
      expect(copyPath !== undefined, `no Copy Path item: ${JSON.stringify(shown.items)}`);
      const [first] = shown.items;
      const wrapped = shown.items.filter((item) => item.cut || item.height !== first.height);
      expect(wrapped.length === 0, `items cut or on two lines: ${JSON.stringify(wrapped)}`);
    });

    await check("Escape clears the search and the recordings list shows again", async () => {
      const first = await page.locator("#results .hit.selected").getAttribute("data-folder");
      await leaveFields(page);
      await page.keyboard.press("Escape");
      await page.locator("#results").waitFor({ state: "detached" });
      await page.locator(`.row[data-folder="${first}"][aria-current="true"]`).waitFor();
      expect((await page.locator("#search").inputValue()) === "", "the box is not empty");
    });

    // The size as the page writes it: 1024-based, no unit above MB.
    const sizeText = (bytes) => {
      const mib = bytes / (1024 * 1024);
      return bytes < 1024 * 1024 ? `${Math.max(1, Math.round(bytes / 1024))} KB` : mib < 10 ? `${mib.toFixed(1)} MB` : `${Math.round(mib)} MB`;
    };

    async function openShare(project, folder, entry) {
      await page.locator(`.proj .name[data-project="${project}"]`).click();
      await waitFor(() => revealRow(page, folder), `the row ${folder}`);
      await page.locator(`.row[data-folder="${folder}"]`).click();
      await page.locator(`.row[data-folder="${folder}"][aria-current="true"]`).waitFor();
      await page.locator('#viewer[data-state="ready"]').waitFor();
      await page.locator("#recording-more").click();
      await page.locator(`.menu [data-id="${entry}"]`).click();
      await page.locator("#share-dialog").waitFor();
    }

    await check("the export dialog shows its estimate, and the thumbnails choose the screenshots", async () => {
      const dir = join(root, "Work", newest);
      await openShare("Work", newest, "export");
      expect((await page.locator("#share-title").textContent()).trim() === "Export recording", "the title");
      const shots = readdirSync(dir).filter((name) => name.endsWith(".png"));
      const estimate = 2 * statSync(join(dir, "summary.md")).size + shots.reduce((sum, name) => sum + statSync(join(dir, name)).size, 0);
      const shown = await page.locator("#share-size").textContent();
      expect(shown === `About ${sizeText(estimate)}`, `the size reads ${shown}, not About ${sizeText(estimate)}`);
      expect((await page.locator("#share-output").getAttribute("aria-checked")) === "true", "the summary is not chosen");
      expect((await page.locator("#share-transcript").getAttribute("aria-checked")) === "false", "the transcript is chosen");
      const thumbs = page.locator(".thumbs .thumb");
      expect((await thumbs.count()) === 3, "not three thumbnails");
      // Each thumbnail shows the recording's own file, through the address the core admitted.
      await waitFor(async () => (await page.locator(".thumbs img").evaluateAll((images) =>
        images.every((image) => image.complete && image.naturalWidth === 8))), "the thumbnails loaded");
      await page.screenshot({ path: shot("share") });
      for (let index = 0; index < 3; index++) await thumbs.nth(index).click();
      await waitFor(async () => (await page.locator("#share-shots .label").textContent()).includes("0 of 3"), "0 of 3");
      expect((await page.locator("#share-shots .size").textContent()) === "", "a size beside no screenshots");
      expect((await page.locator("#share-shots").getAttribute("aria-checked")) === "false", "the screenshots are checked");
      await page.locator("#share-shots").click();
      await waitFor(async () => (await page.locator("#share-shots").getAttribute("aria-checked")) === "true", "all again");
    });

    await check("Export… writes the zip where the save dialog says, which unzip -l lists", async () => {
      const target = join(home, "Exports", "Cafe planning.zip");
      mkdirSync(join(home, "Exports"), { recursive: true });
      await host.ask(`dialog ${target}`, "scripted");
      await page.locator("#share-ok").click();
      await page.locator("#share-dialog").waitFor({ state: "detached" });
      await waitForToast(page, "Exported “Cafe planning.zip”");
      const listing = execFileSync("unzip", ["-l", target], { encoding: "utf8" });
      for (const part of ["summary.md", "shot-", ".html"]) expect(listing.includes(part), `the zip lacks ${part}:\n${listing}`);
      expect(!listing.includes("transcript.md") && !listing.includes("audio.m4a"), `the zip holds more:\n${listing}`);
    });

    await check("the e-mail dialog warns above 20 MiB with the audio, and a web page carries no audio", async () => {
      const folder = fixture.Clients[5].folder;
      await openShare("Clients", folder, "email");
      expect((await page.locator("#share-title").textContent()).trim() === "Email recording", "the title");
      await page.locator("#share-audio").click();
      const warning = await page.locator("#share-warn").textContent();
      expect(warning.includes("too large for most email") && warning.includes("Leave out the audio or some screenshots"),
        `the warning reads ${warning}`);
      expect(!(await page.locator("#share-size").count()), "the size shows beside the warning");
      await page.screenshot({ path: shot("email") });
      await page.locator('#share-format [data-value="html"]').click();
      await page.locator("#share-warn").waitFor({ state: "detached" });
      expect((await page.locator("#share-audio .size").textContent()) === "Zip only", "audio is not Zip only");
      expect(await page.locator("#share-audio").isDisabled(), "audio can be chosen for a web page");
      await page.locator("#share-cancel").click();
      await page.locator("#share-dialog").waitFor({ state: "detached" });
    });

    await check('Ctrl+I with only a .txt shows "No audio files to import" and no sheet', async () => {
      await page.locator('.proj .name[data-project="Work"]').click();
      await leaveFields(page);
      await host.ask(`dialog ${files.txt}`, "scripted");
      await page.keyboard.press("Control+i");
      await waitForToast(page, "No audio files to import");
      expect(!(await page.locator("#import-dialog").count()), "a sheet opened for the text file");
    });

    await check("Ctrl+I with an .m4a, a text named .mp3 and a .txt shows one good row and one problem row", async () => {
      expect(files.m4a !== null, "ffmpeg could not make the .m4a");
      await page.locator('.proj .name[data-project="Work"]').click();
      await leaveFields(page);
      await host.ask(`dialog ${files.m4a}\t${files.fake}\t${files.txt}`, "scripted");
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
      await page.locator("#import-language").click();
      const languages = await page.locator(".select-item").allTextContents();
      expect(languages[0].trim() === "Detect automatically" && languages.length > 10, `the languages: ${languages.length}`);
      await page.locator(".select-item", { hasText: "German" }).click();
      expect((await page.locator("#import-language .value").textContent()) === "German", "German is not chosen");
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
