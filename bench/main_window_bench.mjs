// The main window's time from page load to the first recording's document on screen, in a project of
// 1,000 recordings beside the same page in a project of 3 (the reference), with the longest task the
// page's main thread ran meanwhile; then the longest task while the long list is scrolled through. Runs the
// real core behind the loopback host and headless Chromium:
//   node bench/main_window_bench.mjs <loopback_host> <ui folder>   (or: cmake --build build --target main_window_bench)
import { invokeText, runSuite } from "../tests/e2e/harness.mjs";
import { writeLibrary } from "../tests/e2e/library_fixture.mjs";

// Set, one load of each and a long list of 100: a brief run that only shows the benchmark still works.
const smoke = Boolean(process.env.QUORVALE_BENCH_SMOKE);
const loads = smoke ? 1 : 7;
const large = smoke ? 100 : 1000;
const projects = { Large: recordings(large), Small: recordings(3) };
const largeText = String(large).replace(/\B(?=(\d{3})+$)/g, ",");

function recordings(count) {
  return Array.from({ length: count }, (_, n) => {
    const day = new Date(Date.UTC(2024, 0, 1) + n * 3600_000);
    const stamp = day.toISOString().replace(/[-:]/g, "").slice(0, 13).replace("T", "-");
    return { folder: stamp, title: `Recording ${n + 1}` };
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// When the viewer first shows a document, measured from the navigation's start, and every task of 50 ms
// or more the page's main thread runs.
function markDocumentShown() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
  new MutationObserver((_, observer) => {
    if (document.querySelector('#viewer[data-state="ready"] #document')) {
      window.__documentShownMs = performance.now();
      observer.disconnect();
    }
  }).observe(document, { subtree: true, childList: true, attributes: true });
}

// Scrolls the list from its top to its end, a screen a frame; answers the longest task meanwhile and the
// longest gap between frames.
function scrollThrough() {
  return new Promise((resolve) => {
    const list = document.querySelector("#recordings");
    const before = window.__longTasks.length;
    let last = performance.now();
    let gap = 0;
    list.scrollTop = 0;
    const step = () => {
      const now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
        // Long tasks are reported after they end.
        setTimeout(() => {
          const tasks = window.__longTasks.slice(before).map((task) => task.ms);
          resolve({ longest: Math.max(0, ...tasks), gap, rows: list.querySelectorAll(".row").length });
        }, 100);
        return;
      }
      list.scrollTop += list.clientHeight;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

await runSuite(
  async ({ browser, address }) => {
    const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
    await page.addInitScript(markDocumentShown);
    const figures = {};
    for (const project of ["Small", "Large"]) {
      await page.goto(address);
      await page.waitForFunction(() => window.__documentShownMs !== undefined);
      await invokeText(page, "main", "set_last", { project, kind: "meeting" });
      const times = [];
      const longest = [];
      for (let run = 0; run < loads; run++) {
        await page.reload();
        await page.waitForFunction(() => window.__documentShownMs !== undefined);
        await page.waitForTimeout(100);
        const shown = await page.evaluate(() => ({
          ms: window.__documentShownMs,
          longest: Math.max(0, ...window.__longTasks.filter((task) => task.start < window.__documentShownMs + 100).map((task) => task.ms)),
          first: document.querySelector("#recordings .row")?.dataset.folder,
        }));
        const newest = projects[project].at(-1).folder;
        if (shown.first !== newest) throw new Error(`${project} shows ${shown.first} first, not ${newest}`);
        times.push(shown.ms);
        longest.push(shown.longest);
      }
      figures[project] = { ms: median(times), longest: median(longest) };
    }
    const scrolled = await page.evaluate(scrollThrough);
    const task = (ms) => (ms > 0 ? `${ms.toFixed(0)} ms` : "under 50 ms");
    console.log(`main window, page load to the first document (median of ${loads} loads), and the longest main-thread task until then:`);
    console.log(`  ${largeText} recordings: ${figures.Large.ms.toFixed(1)} ms, longest task ${task(figures.Large.longest)}`);
    console.log(`      3 recordings: ${figures.Small.ms.toFixed(1)} ms, longest task ${task(figures.Small.longest)} (reference)`);
    console.log(`  ratio: ${(figures.Large.ms / figures.Small.ms).toFixed(2)}×`);
    console.log(`scrolled through the ${largeText}, a screen a frame: longest task ${task(scrolled.longest)}, ` +
      `longest frame gap ${scrolled.gap.toFixed(0)} ms, ${scrolled.rows} rows drawn at the end`);
  },
  { prepare: (home) => void writeLibrary(home, projects, { lastProject: "Small" }) },
);
