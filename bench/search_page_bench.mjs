// The main window's search as the user sees it: the time from the last key press of a query to its hits
// drawn in the results pane, in headless Chromium against the real core behind the loopback host, on a
// generated library of 1,000 recordings (20 projects of 50) with an hour-long transcript (9,000 words) and
// a summary (600 words) each, as the core's search benchmark makes it. The page waits 150 ms after the
// last key before it asks; the figure after that pause is the one with a goal (under 150 ms). Reference:
// the same search asked of the core straight from the page, without the store or any drawing.
//   node bench/search_page_bench.mjs <loopback_host> <ui folder>   (or: cmake --build build --target search_page_bench)
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { invokeText, runSuite } from "../tests/e2e/harness.mjs";
import { libraryRoot } from "../tests/e2e/library_fixture.mjs";

// Set, a brief run on a small library that only shows the benchmark still works.
const smoke = Boolean(process.env.QUORVALE_BENCH_SMOKE);
const recordings = smoke ? 40 : 1000;
const perProject = 50;
const transcriptWords = 9000;
const summaryWords = 600;
const rareWord = "Smörgåsbord";
const typed = "smorgasbord";
const pauseMs = 150;
const warmRuns = smoke ? 1 : 7;

const vocabulary = ("the and we to of a in that is it for on with this be are have not you they at but so what can " +
  "will about if our there team budget release customer meeting review plan design schedule quarter numbers " +
  "feedback issue priority deadline server migration contract invoice marketing launch roadmap hiring interview " +
  "travel office support question café naïve straße Müller Ångström résumé façade jalapeño crème brûlée déjà " +
  "señor Zürich über Łódź Kraków Øresund São Gdańsk Brașov Škoda České København Malmö Göteborg Wrocław Dvořák " +
  "Ærø Jürgen Françoise Øystein Łukasz product engineering sales growth churn onboarding pricing partner agenda " +
  "minutes decision follow-up owner risk blocker estimate sprint demo").split(" ");

// A small fixed-seed generator, so that every run searches the same library.
function random(seed) {
  let state = seed >>> 0;
  return (count) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % count;
  };
}

function transcript(pick, rare) {
  const rareAt = rare ? pick(transcriptWords) : -1;
  const parts = ["# Transcript\n\n"];
  for (let word = 0; word < transcriptWords; word++) {
    if (word % 120 === 0) parts.push(`${word > 0 ? "\n\n" : ""}**Speaker ${1 + pick(6)}:** `);
    parts.push(word === rareAt ? rareWord : vocabulary[pick(vocabulary.length)]);
    parts.push(pick(14) === 0 ? ". " : " ");
  }
  return parts.join("");
}

function summary(pick, index, rare) {
  const parts = [`# Meeting ${index} on ${vocabulary[pick(vocabulary.length)]}\n\n## Points\n`];
  for (let word = 0; word < summaryWords; word++) {
    if (word % 40 === 0) parts.push("\n- ");
    parts.push(`${vocabulary[pick(vocabulary.length)]} `);
  }
  if (rare) parts.push(`\n\nLunch: a ${rareWord} for the team.\n`);
  return parts.join("");
}

let expectedHits = 0;

function prepare(home) {
  const root = libraryRoot(home);
  const pick = random(42);
  for (let index = 0; index < recordings; index++) {
    const two = (value) => String(value).padStart(2, "0");
    const folder = join(root, `Project ${two(Math.floor(index / perProject))}`,
      `2025${two(1 + (index % 12))}${two(1 + (index % 28))}-${two(index % 24)}${two(index % 60)}`);
    mkdirSync(folder, { recursive: true });
    const rare = index % 17 === 0 || index % 23 === 0;
    if (rare) expectedHits++;
    writeFileSync(join(folder, "transcript.md"), transcript(pick, index % 17 === 0));
    writeFileSync(join(folder, "summary.md"), summary(pick, index, index % 23 === 0));
    writeFileSync(join(folder, "pipeline.json"), JSON.stringify({ version: 1, kind: "meeting", stage: "done",
      output: "summary.md", language: "en", updatedAt: "2025-03-05T09:10:00" }));
  }
  const config = join(home, "config", "app.quorvale.desktop");
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, "settings.json"), JSON.stringify({ version: 1, root, lastProject: "Project 00",
    lastType: "meeting", onboarded: true }));
}

// In the page: the time of the last key, of the search request and its answer, and of the end of the
// first frame that painted the hits of the query.
function watchSearch() {
  window.__lastKey = null;
  window.__drawn = null;
  window.__drawnRows = null;
  window.__request = null;
  const send = window.fetch;
  window.fetch = async (...args) => {
    const searching = typeof args[1]?.body === "string" && args[1].body.includes('"command":"search"');
    const start = performance.now();
    const answer = await send(...args);
    if (searching) window.__request = { sent: start, answered: performance.now() };
    return answer;
  };
  document.addEventListener("keydown", () => {
    window.__lastKey = performance.now();
    window.__drawn = null;
    window.__request = null;
  }, true);
  new MutationObserver(() => {
    // Only hits of a search asked after the last key: on a loaded machine a pause between two keys can
    // let the search of a part of the word draw its hits first.
    if (window.__lastKey === null || window.__drawn !== null) return;
    if (window.__request === null || window.__request.sent < window.__lastKey) return;
    if (document.querySelector('#results[aria-busy="false"] .hit') === null) return;
    // A frame's callbacks run before its style, layout and paint: the message posted from them is taken
    // once the frame that holds the hits is painted.
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => {
        if (window.__drawn !== null) return;
        window.__drawn = performance.now();
        // What that frame held: the list may draw more rows after it.
        window.__drawnRows = {
          hits: document.querySelectorAll("#results .hit").length,
          elements: document.querySelectorAll("#results *").length,
        };
      };
      after.port2.postMessage(null);
    });
  }).observe(document, { subtree: true, childList: true, attributes: true });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

await runSuite(
  async ({ browser, address }) => {
    const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
    await page.addInitScript(watchSearch);
    await page.goto(address);
    await page.locator(".row").first().waitFor({ timeout: 120_000 });
    const search = page.locator("#search");

    async function once() {
      await search.fill("");
      await page.locator("#results").waitFor({ state: "detached" });
      await search.click();
      // Faster than the pause, as a user types a word they know.
      await page.keyboard.type(typed, { delay: 40 });
      await page.waitForFunction(() => window.__drawn !== null, null, { timeout: 120_000 });
      const shown = await page.evaluate(() => ({
        ms: window.__drawn - window.__lastKey,
        core: window.__request ? window.__request.answered - window.__request.sent : NaN,
        page: window.__request ? window.__drawn - window.__request.answered : NaN,
        total: Number(document.querySelector("#results-count")?.textContent ?? "0"),
        inPage: window.__drawnRows.hits,
        elements: window.__drawnRows.elements,
      }));
      if (shown.total !== expectedHits) throw new Error(`${shown.total} hits instead of ${expectedHits}`);
      return shown;
    }

    const cold = await once();
    const warm = [];
    for (let run = 0; run < warmRuns; run++) warm.push(await once());
    const middle = (key) => median(warm.map((run) => run[key]));
    const direct = [];
    let answerBytes = 0;
    for (let run = 0; run < warmRuns; run++) {
      const start = performance.now();
      const answer = await invokeText(page, "main", "search", {
        request: { query: typed, kinds: [], project: null, archivedOnly: false, limit: 100 },
      });
      direct.push(performance.now() - start);
      answerBytes = Buffer.byteLength(answer);
      if (!answer.includes('"ok":true')) throw new Error(`the search answered ${answer.slice(0, 200)}`);
    }
    const line = (run) =>
      `${(run.ms - pauseMs).toFixed(1)} ms after the ${pauseMs} ms pause (${run.ms.toFixed(1)} ms in all; ` +
      `request to answer ${run.core.toFixed(1)} ms, answer to drawn ${run.page.toFixed(1)} ms)`;
    console.log(`main window search, last key press to the hits drawn, ${recordings} recordings, ${expectedHits} hits:`);
    console.log(`  first search (the core's text cache empty): ${line(cold)}`);
    console.log(`  again (median of ${warmRuns}): ${line({ ms: middle("ms"), core: middle("core"), page: middle("page") })}`);
    console.log(`  the core's search asked straight from the page (reference, median of ${warmRuns}): ${median(direct).toFixed(1)} ms, ` +
      `${(answerBytes / 1024).toFixed(1)} KiB answered`);
    console.log(`  hits in the page when drawn: ${cold.inPage} (${cold.elements} elements in the results list)`);
    console.log(`  goal: under 150 ms after the pause`);
  },
  { prepare },
);
