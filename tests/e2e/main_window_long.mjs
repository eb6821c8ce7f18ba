// The main window on a long library against the real core: a project of 1,000 recordings, of which the
// list draws only the rows near its view, walked with Tab and Shift+Tab, selected with Enter, scrolled to
// its Archived group, a far row's menu; a search that matches them all, whose best 100 hits are drawn only
// near the view and walked with the arrow keys; and a summary of 1 MiB whose search marks are counted over
// the whole document and stepped to the last one, far down.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, expect, invokeText, revealRow, runSuite, scaled, waitFor } from "./harness.mjs";
import { libraryRoot, writeLibrary } from "./library_fixture.mjs";

const count = 1000;
const archived = 5;
const rare = "Zanzibar";

// Newest first, one an hour back from the first.
const folders = Array.from({ length: count }, (_, n) => {
  const stamp = new Date(Date.UTC(2025, 0, 1) - n * 3600_000).toISOString();
  return `${stamp.slice(0, 10).replaceAll("-", "")}-${stamp.slice(11, 16).replace(":", "")}`;
});
const live = folders.slice(0, count - archived);
const longAt = 500;

// About 1 MiB of talk with the rare word near its start, in its middle and in its last lines.
function longNotes() {
  const paragraph = "We went through the budget, the roadmap and the hiring plan for the quarter once more. ".repeat(12);
  const parts = [];
  for (let n = 0; parts.length * paragraph.length < 1024 * 1024; n++) parts.push(`## Point ${n}\n\n${paragraph}\n`);
  const at = [2, Math.floor(parts.length / 2), parts.length - 1];
  for (const index of at) parts[index] += `The trip to ${rare} comes up again.\n`;
  return parts.join("\n");
}

function prepare(home) {
  const recordings = folders.map((folder, n) => ({ folder, title: `Recording ${n + 1}` }));
  recordings[longAt].notes = longNotes();
  // Among the newest, summaries long enough for a snippet of three lines beside the others' one line.
  for (const n of [1, 4, 5]) recordings[n].notes = "We read the plan out point by point and agreed on every owner and date once more. ".repeat(3);
  writeLibrary(home, { Big: recordings }, { lastProject: "Big" });
  for (const folder of folders.slice(count - archived)) {
    writeFileSync(join(libraryRoot(home), "Big", folder, "archive.json"), '{"archivedAt":"2025-01-02T10:00:00"}');
  }
}

const focusedFolder = (page) => page.evaluate(() => document.activeElement?.closest(".row")?.dataset.folder ?? null);
const focusedHit = (page) => page.evaluate(() => document.activeElement?.closest(".hit")?.dataset.folder ?? null);

// Whether the element is wholly inside the scrolled box it is in.
const insideBox = (page, selector, box) =>
  page.evaluate(([selector, box]) => {
    const element = document.querySelector(selector);
    const outer = document.querySelector(box);
    if (!element || !outer) return false;
    const inner = element.getBoundingClientRect();
    const frame = outer.getBoundingClientRect();
    return inner.height > 0 && inner.top >= frame.top - 1 && inner.bottom <= frame.bottom + 1;
  }, [selector, box]);

await runSuite(
  async ({ browser, address }) => {
    const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
    page.on("pageerror", (failure) => console.log(`page error: ${failure.message}`));
    const list = page.locator("#recordings");

    await check("the list of 1,000 draws only the rows near its view, newest first and selected", async () => {
      await page.goto(address);
      await page.locator(`.row[data-folder="${folders[0]}"][aria-current="true"]`).waitFor({ timeout: scaled(20000) });
      const drawn = await page.locator("#recordings .row").count();
      expect(drawn >= 8 && drawn <= 40, `${drawn} rows are drawn`);
      const height = await list.evaluate((element) => element.scrollHeight);
      expect(height >= live.length * 64, `the list is ${height} px tall`);
    });

    await check("Tab and Shift+Tab walk the rows past those first drawn, each in view; Enter selects", async () => {
      await page.locator(`.row[data-folder="${folders[0]}"]`).focus();
      for (let step = 1; step <= 30; step++) {
        await page.keyboard.press("Tab");
        const at = await focusedFolder(page);
        expect(at === folders[step], `Tab ${step} is on ${at}, not ${folders[step]}`);
      }
      await waitFor(() => insideBox(page, `.row[data-folder="${folders[30]}"]`, "#recordings"), "row 31 in view");
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Shift+Tab");
      expect((await focusedFolder(page)) === folders[28], `Shift+Tab is on ${await focusedFolder(page)}`);
      await page.keyboard.press("Enter");
      await page.locator(`.row[data-folder="${folders[28]}"][aria-current="true"]`).waitFor();
      await waitFor(async () => (await page.locator("#viewer-title").textContent()) === "Recording 29", "its title");
    });

    await check("a focused row stays when scrolled away, so that Tab goes on from it", async () => {
      await list.evaluate((element) => (element.scrollTop = element.scrollHeight / 2));
      await waitFor(async () => (await page.locator(`.row[data-folder="${folders[longAt]}"]`).count()) === 1, "the middle drawn");
      expect((await focusedFolder(page)) === folders[28], `the focus is on ${await focusedFolder(page)}`);
      await page.keyboard.press("Tab");
      expect((await focusedFolder(page)) === folders[29], `Tab is on ${await focusedFolder(page)}`);
    });

    await check("at the end of the list: its last row, and the Archived group that opens on its rows", async () => {
      await list.evaluate((element) => (element.scrollTop = element.scrollHeight));
      await page.locator(`.row[data-folder="${live.at(-1)}"]`).waitFor();
      await page.locator("#archived-recordings").click();
      await list.evaluate((element) => (element.scrollTop = element.scrollHeight));
      await page.locator(`.row.archived[data-folder="${folders.at(-1)}"]`).waitFor();
      await page.locator("#archived-recordings").focus();
      await page.keyboard.press("Shift+Tab");
      expect((await focusedFolder(page)) === live.at(-1), `Shift+Tab is on ${await focusedFolder(page)}`);
      await page.locator("#archived-recordings").focus();
      await page.keyboard.press("Tab");
      expect((await focusedFolder(page)) === folders[count - archived], `Tab is on ${await focusedFolder(page)}`);
    });

    await check("a row far down the list opens its menu", async () => {
      await waitFor(() => revealRow(page, folders[longAt + 3]), "the row drawn");
      await page.locator(`.row[data-folder="${folders[longAt + 3]}"]`).click({ button: "right" });
      await page.locator('.menu [data-id="archive"]').waitFor();
      await page.keyboard.press("Escape");
      await page.locator(".menu").waitFor({ state: "detached" });
    });

    await check("100 hits of 1,000 matches are drawn near the view only, apart, and the arrow keys walk them all", async () => {
      const query = "summary of recording";
      const results = page.locator("#results");
      await page.locator("#search").fill(query);
      await page.locator('#results[aria-busy="false"] .hit').first().waitFor();
      const note = await results.locator(".results-note").textContent();
      expect(note === "Showing the best 100 of 1000 matches", `the note reads ${note}`);
      const answer = JSON.parse(await invokeText(page, "main", "search", {
        request: { query, kinds: [], project: null, archivedOnly: false, limit: 100 },
      }));
      const order = answer.answer.hits.map((hit) => hit.folder);
      expect(order.length === 100, `the core answered ${order.length} hits`);
      // The drawn hits, each next hit in the answer's order one gap of the list below the one before it.
      const apart = () => results.locator(".hit").evaluateAll((buttons, order) => {
        const boxes = new Map(buttons.map((button) => [button.dataset.folder, button.getBoundingClientRect()]));
        const gaps = new Set();
        order.forEach((folder, n) => {
          const [above, below] = [boxes.get(order[n - 1]), boxes.get(folder)];
          if (above && below) gaps.add(Math.round(below.top - above.bottom));
        });
        const heights = new Set([...boxes.values()].map((box) => box.height)).size;
        return { count: boxes.size, heights, gaps: gaps.size === 1 && [...gaps][0] >= 0 };
      }, order);
      const drawn = await apart();
      expect(drawn.count >= 3 && drawn.count <= 40, `${drawn.count} hits are drawn`);
      expect(drawn.heights > 1 && drawn.gaps, `${drawn.heights} heights of hit, spaced evenly: ${drawn.gaps}`);
      // Scrolled to its end, the list still moves the focus from the box to the first hit, which comes into view.
      await results.evaluate((element) => (element.scrollTop = element.scrollHeight));
      await page.locator(`#results .hit[data-folder="${order.at(-1)}"]`).waitFor();
      await page.locator("#search").press("ArrowDown");
      expect((await focusedHit(page)) === order[0], `Arrow Down from the box is on ${await focusedHit(page)}`);
      await waitFor(() => insideBox(page, `#results .hit[data-folder="${order[0]}"]`, "#results"), "the first hit in view");
      for (let step = 1; step < order.length; step++) {
        await page.keyboard.press("ArrowDown");
        expect((await focusedHit(page)) === order[step], `Arrow Down ${step} is on ${await focusedHit(page)}, not ${order[step]}`);
      }
      await page.keyboard.press("ArrowDown");
      expect((await focusedHit(page)) === order.at(-1), `Arrow Down past the last hit is on ${await focusedHit(page)}`);
      await waitFor(() => insideBox(page, `#results .hit[data-folder="${order.at(-1)}"]`, "#results"), "the last hit in view");
      const atEnd = await apart();
      expect(atEnd.count >= 3 && atEnd.count <= 40 && atEnd.gaps, `${atEnd.count} hits are drawn at the end, spaced evenly: ${atEnd.gaps}`);
      for (let step = order.length - 2; step >= 0; step--) {
        await page.keyboard.press("ArrowUp");
        expect((await focusedHit(page)) === order[step], `Arrow Up to ${step} is on ${await focusedHit(page)}`);
      }
      await page.keyboard.press("ArrowUp");
      expect(await page.locator("#search").evaluate((box) => box === document.activeElement), "Arrow Up from the first hit left the box");
      await page.locator("#search").press("Escape");
      await results.waitFor({ state: "detached" });
    });

    await check("the marks of a 1 MiB summary are counted whole, and the last one, far down, is stepped to", async () => {
      await page.locator("#search").fill(rare.toLowerCase());
      await waitFor(async () => (await page.locator("#results-count").textContent().catch(() => "")) === "1", "one hit");
      await page.locator("#search").press("Enter");
      await page.locator('#viewer[data-state="ready"]').waitFor();
      const position = page.locator("#matches .position");
      await waitFor(async () => (await position.textContent().catch(() => "")) === "1 of 3", "1 of 3", { limit: 10000 });
      await page.keyboard.press("Control+g");
      await page.keyboard.press("Control+g");
      await waitFor(async () => (await position.textContent()) === "3 of 3", "3 of 3");
      const current = "#document mark.hit.current";
      expect((await page.locator(current).textContent()) === rare, "the current mark's text");
      await waitFor(() => insideBox(page, current, "#viewer"), "the last mark in view");
      const shown = await page.locator("#viewer").evaluate((viewer) => viewer.scrollTop / viewer.scrollHeight);
      expect(shown > 0.9, `the view is at ${shown.toFixed(2)} of the document`);
    });
  },
  { prepare },
);
