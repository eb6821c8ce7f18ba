// The main window's markdown view in headless Chromium: the time to draw a 1 MiB transcript at once (nodes
// built, put in the page and laid out with the view's own style sheet) and the time to mark 500 matches of a
// search term in it; then, for that transcript and for a summary of 4 MiB dense with lists and emphasis,
// the view's drawing in parts: its first screen, the time until its last part is in and its marks are
// counted, and the longest task meanwhile (how long a click may wait). The view's modules are bundled from
// ui/src as the page bundles them. Reference: the same text put in as one plain text node and laid out,
// what drawing it costs without any markdown.
//   node bench/markdown_view_bench.mjs <loopback_host> <ui folder>   (or: cmake --build build --target markdown_view_bench)
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { runSuite } from "../tests/e2e/harness.mjs";

// Set, a brief run on a small transcript that only shows the benchmark still works.
const smoke = Boolean(process.env.QUORVALE_BENCH_SMOKE);
const targetBytes = smoke ? 64 * 1024 : 1024 * 1024;
const matches = smoke ? 50 : 500;
const term = "budget";
const runs = smoke ? 1 : 7;
// The dense summary fills the view's cap; a brief run keeps to a sixteenth of it.
const summaryChars = smoke ? 262_000 : 4_192_000;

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
            ? 'export { renderMarkdown } from "./render";\nexport { highlightMatches } from "./highlight";\n' +
              'export { DocumentDrawing } from "./drawing";\n'
            : null,
      },
    ],
    // The generated modules, found as the pages' own build finds them.
    resolve: { alias: { "@generated": resolve(ui, process.env.QUORVALE_GENERATED_TS ?? "../build/generated/ts") } },
    build: { write: false, lib: { entry, formats: ["iife"], name: "MarkdownView", fileName: "bench" }, minify: true },
  });
  return output[0].output[0].code;
}

// A summary as long as the view takes, 4 MiB: sections of short list items with bold, emphasis, code and
// links, the term in every item.
function denseSummary() {
  const parts = [];
  let length = 0;
  for (let n = 0; length < summaryChars; n++) {
    const line = n % 50 === 0 ? `\n## Section ${n / 50}\n\n` : `- **Item ${n}:** a *point* with \`code\` and [a link](x) on the ${term}\n`;
    parts.push(line);
    length += line.length;
  }
  return parts.join("");
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

await runSuite(async ({ browser, uiFolder }) => {
  const source = transcript();
  const code = await bundle(uiFolder);
  // The view's own scoped style, unscoped: the bench's article carries its class.
  const view = readFileSync(join(uiFolder, "src", "main", "markdown", "MarkdownView.svelte"), "utf8");
  const viewStyle = /<style>([\s\S]*)<\/style>/.exec(view)[1].replace(/:global\(([^()]*(?:\([^()]*\)[^()]*)*)\)/g, "$1");
  const css = [readFileSync(join(uiFolder, "src", "api", "global.css"), "utf8"), viewStyle];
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
  const parted = [];
  for (const [name, text] of [["1 MiB transcript", source], [`${(summaryChars / 1048576).toFixed(2)} MiB dense summary`, denseSummary()]]) {
    parted.push({ name, ...(await drawInParts(page, text)) });
  }
  const size = (Buffer.byteLength(source) / 1024 / 1024).toFixed(2);
  console.log(`markdown view, ${size} MiB transcript, ${times.nodes} elements, median of ${runs} in headless Chromium:`);
  const reference = median(times.plain).toFixed(1);
  console.log(`  draw (nodes, insert, layout):  ${median(times.drawn).toFixed(1)} ms   (reference, plain text laid out: ${reference} ms)`);
  console.log(`  mark ${times.count} matches (and lay out): ${median(times.marked).toFixed(1)} ms`);
  console.log(`drawn in parts, as the view draws a document (median of ${runs}):`);
  for (const figures of parted) {
    console.log(`  ${figures.name}: first screen ${figures.first.toFixed(1)} ms (plain text laid out: ${figures.plain.toFixed(1)} ms); ` +
      `all in and ${figures.marks} marks counted ${figures.all.toFixed(0)} ms; longest task ${figures.longest.toFixed(1)} ms; ` +
      `${figures.parts} parts, ${figures.nodes} elements`);
  }
});

// Draws the text with the view's parts and its marks of the term, `runs` times: the first screen (the
// first part built and put in, to the next frame with its layout), the time to the count of the marks,
// the longest task the page ran meanwhile; and the reference, the text as one plain text node laid out.
async function drawInParts(page, text) {
  const figures = await page.evaluate(
    async ([text, term, runs]) => {
      const article = document.querySelector("article");
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const first = [];
      const all = [];
      const longest = [];
      const plain = [];
      let marks = 0;
      for (let run = 0; run < runs; run++) {
        article.style.whiteSpace = "";
        article.replaceChildren();
        await frame();
        const tasks = [];
        const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((entry) => entry.duration)));
        observer.observe({ type: "longtask" });
        let slowest = 0;
        // Each slice timed as the task it is, its layout at the next frame counted by the long-task observer.
        const timed = (run) => {
          const timer = setTimeout(() => {
            const start = performance.now();
            run();
            slowest = Math.max(slowest, performance.now() - start);
          }, 0);
          return () => clearTimeout(timer);
        };
        const start = performance.now();
        const finished = new Promise((resolve) => {
          const drawing = new window.MarkdownView.DocumentDrawing(document, article, text, null, {
            part: (part) => window.MarkdownView.highlightMatches(part, [term]),
            done: (found) => resolve(found.length),
          }, timed);
          void drawing;
        });
        slowest = Math.max(slowest, performance.now() - start);
        // The first frame that can show it: its layout done in the frame's own work.
        await new Promise((resolve) => requestAnimationFrame(() => {
          void article.getBoundingClientRect().height;
          resolve();
        }));
        first.push(performance.now() - start);
        marks = await finished;
        all.push(performance.now() - start);
        await frame();
        observer.disconnect();
        longest.push(Math.max(slowest, ...tasks));
      }
      const parts = article.children.length;
      const nodes = article.querySelectorAll("*").length;
      for (let run = 0; run < runs; run++) {
        article.replaceChildren();
        article.style.whiteSpace = "pre-wrap";
        void article.getBoundingClientRect().height;
        const start = performance.now();
        article.textContent = text;
        void article.getBoundingClientRect().height;
        plain.push(performance.now() - start);
      }
      article.replaceChildren();
      article.style.whiteSpace = "";
      return { first, all, longest, plain, marks, parts, nodes };
    },
    [text, term, runs],
  );
  return {
    first: median(figures.first),
    all: median(figures.all),
    longest: median(figures.longest),
    plain: median(figures.plain),
    marks: figures.marks,
    parts: figures.parts,
    nodes: figures.nodes,
  };
}
