// The main window's markdown view in headless Chromium: the time to draw a 1 MiB transcript (nodes built,
// put in the page and laid out with the view's own style sheet) and the time to mark 500 matches of a
// search term in it. The view's modules are bundled from ui/src as the page bundles them. Reference: the
// same text put in as one plain text node and laid out, what drawing it costs without any markdown.
//   node bench/markdown_view_bench.mjs <loopback_host> <ui folder>   (or: cmake --build build --target markdown_view_bench)
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { runSuite } from "../tests/e2e/harness.mjs";

const targetBytes = 1024 * 1024;
const matches = 500;
const term = "budget";
const runs = 7;

const vocabulary = ("the and we to of a in that is it for on with this be are have not you they at but so what can " +
  "will about if our there team release customer meeting review plan design schedule quarter numbers feedback " +
  "issue priority deadline server migration contract invoice marketing launch roadmap hiring café naïve straße " +
  "Müller résumé façade Zürich Łódź København product engineering sales growth pricing partner agenda").split(" ");

// A transcript of speaker paragraphs, with the term spread evenly 500 times, some of it in bold or code.
function transcript() {
  let state = 7;
  const pick = (count) => ((state = (Math.imul(state, 1664525) + 1013904223) >>> 0) % count);
  const words = [];
  let bytes = 0;
  while (bytes < targetBytes) {
    const word = vocabulary[pick(vocabulary.length)];
    words.push(word);
    bytes += Buffer.byteLength(word) + 1;
  }
  const every = Math.floor(words.length / matches);
  for (let n = 0; n < matches; n++) words[n * every + 1] = n % 10 === 0 ? `**${term}**` : n % 10 === 1 ? `\`${term}\`` : term;
  const parts = ["# Transcript\n\n"];
  words.forEach((word, index) => {
    if (index % 120 === 0) parts.push(`${index > 0 ? "\n\n" : ""}**Speaker ${1 + (index % 6)}:** `);
    parts.push(word, index % 17 === 16 ? ". " : " ");
  });
  return parts.join("");
}

async function bundle(folder) {
  const ui = resolve(folder);
  const { build } = await import(pathToFileURL(join(ui, "node_modules", "vite", "dist", "node", "index.js")).href);
  const entry = join(ui, "src", "main", "markdown", "benchEntry.virtual.ts");
  const output = await build({
    configFile: false,
    logLevel: "silent",
    root: ui,
    plugins: [
      {
        name: "bench-entry",
        resolveId: (id) => (id === entry ? id : null),
        load: (id) =>
          id === entry
            ? 'export { renderMarkdown } from "./render";\nexport { highlightMatches } from "./highlight";\n'
            : null,
      },
    ],
    build: { write: false, lib: { entry, formats: ["iife"], name: "MarkdownView", fileName: "bench" }, minify: true },
  });
  return output[0].output[0].code;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

await runSuite(async ({ browser, uiFolder }) => {
  const source = transcript();
  const code = await bundle(uiFolder);
  const css = ["api/global.css", "main/markdown/markdown.css"].map((file) => readFileSync(join(uiFolder, "src", file), "utf8"));
  const page = await browser.newPage({ viewport: { width: 1120, height: 720 } });
  await page.setContent('<main style="height:100vh;overflow:auto"><article class="markdown selectable"></article></main>');
  await page.addScriptTag({ content: code });
  for (const sheet of css) await page.addStyleTag({ content: sheet.replace(/@import[^;]+;/g, "") });
  const times = await page.evaluate(
    ([source, term, runs]) => {
      const article = document.querySelector("article");
      const drawn = [];
      const marked = [];
      const plain = [];
      let count = 0;
      for (let run = 0; run < runs; run++) {
        const start = performance.now();
        article.replaceChildren(window.MarkdownView.renderMarkdown(document, source, null));
        void article.getBoundingClientRect().height;
        const between = performance.now();
        count = window.MarkdownView.highlightMatches(article, [term]).length;
        void article.getBoundingClientRect().height;
        marked.push(performance.now() - between);
        drawn.push(between - start);
      }
      const nodes = article.querySelectorAll("*").length;
      article.style.whiteSpace = "pre-wrap";
      for (let run = 0; run < runs; run++) {
        article.replaceChildren();
        void article.getBoundingClientRect().height;
        const start = performance.now();
        article.textContent = source;
        void article.getBoundingClientRect().height;
        plain.push(performance.now() - start);
      }
      return { drawn, marked, plain, count, nodes };
    },
    [source, term, runs],
  );
  const size = (Buffer.byteLength(source) / 1024 / 1024).toFixed(2);
  console.log(`markdown view, ${size} MiB transcript, ${times.nodes} elements, median of ${runs} in headless Chromium:`);
  const reference = median(times.plain).toFixed(1);
  console.log(`  draw (nodes, insert, layout):  ${median(times.drawn).toFixed(1)} ms   (reference, plain text laid out: ${reference} ms)`);
  console.log(`  mark ${times.count} matches (and lay out): ${median(times.marked).toFixed(1)} ms`);
});
