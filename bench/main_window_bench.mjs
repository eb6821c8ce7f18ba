// The main window's time from page load to the first recording's document on screen, in a project of
// 1,000 recordings beside the same page in a project of 3 (the reference). Runs the real core behind the
// loopback host and headless Chromium:
//   node bench/main_window_bench.mjs <loopback_host> <ui folder>   (or: cmake --build build --target main_window_bench)
import { invokeText, runSuite } from "../tests/e2e/harness.mjs";
import { writeLibrary } from "../tests/e2e/library_fixture.mjs";

const loads = 7;
const projects = { Large: recordings(1000), Small: recordings(3) };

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

// When the viewer first shows a document, measured from the navigation's start.
function markDocumentShown() {
  new MutationObserver((_, observer) => {
    if (document.querySelector('#viewer[data-state="ready"] #document')) {
      window.__documentShownMs = performance.now();
      observer.disconnect();
    }
  }).observe(document, { subtree: true, childList: true, attributes: true });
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
      for (let run = 0; run < loads; run++) {
        await page.reload();
        await page.waitForFunction(() => window.__documentShownMs !== undefined);
        const shown = await page.evaluate(() => ({
          ms: window.__documentShownMs,
          rows: document.querySelectorAll("#recordings .row").length,
        }));
        if (shown.rows !== projects[project].length) throw new Error(`${project} shows ${shown.rows} rows`);
        times.push(shown.ms);
      }
      figures[project] = median(times);
    }
    console.log(`main window, page load to the first document (median of ${loads} loads):`);
    console.log(`  1,000 recordings: ${figures.Large.toFixed(1)} ms`);
    console.log(`      3 recordings: ${figures.Small.toFixed(1)} ms (reference)`);
    console.log(`  ratio: ${(figures.Large / figures.Small).toFixed(2)}×`);
  },
  { prepare: (home) => void writeLibrary(home, projects, { lastProject: "Small" }) },
);
