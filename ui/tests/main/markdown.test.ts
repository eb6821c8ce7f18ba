import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { flushSync, mount, unmount } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import { foldForSearch } from "../../src/main/markdown/fold";
import { highlightMatches } from "../../src/main/markdown/highlight";
import MarkdownView from "../../src/main/markdown/MarkdownView.svelte";
import { DocumentDrawing } from "../../src/main/markdown/drawing";
import { renderMarkdown, sourceLimit } from "../../src/main/markdown/render";
import { shotImageResolver } from "../../src/main/markdown/shotImages";
import { ownClassName } from "../classes";

afterEach(() => {
  document.body.replaceChildren();
});

const requestedFactor = Number(process.env.QUORVALE_TEST_TIME_FACTOR ?? "4");
const timeFactor = Number.isFinite(requestedFactor) && requestedFactor > 0 ? requestedFactor : 4;

const shown = ["class", "title", "src", "alt", "role", "aria-label"];

// A compact outline of a tree: text nodes as JSON strings, elements as tag.class{attributes}(children).
function outline(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  const element = node as Element;
  let out = element.tagName?.toLowerCase() ?? "";
  const classes = "classList" in element ? ownClassName(element) : "";
  if (classes) out += "." + classes.split(" ").join(".");
  const attributes = shown.filter((name) => name !== "class" && element.hasAttribute?.(name));
  if (attributes.length > 0) out += "{" + attributes.map((name) => `${name}=${element.getAttribute(name)}`).join(" ") + "}";
  const children = [...node.childNodes].map(outline);
  return children.length > 0 ? `${out}(${children.join(",")})` : out;
}

const toUrl = (path: string) => `asset://localhost${path}`;

function render(source: string, folder: string | null = "/lib/Acme/2024-05-01 10-00"): string {
  const fragment = renderMarkdown(document, source, folder === null ? null : shotImageResolver(folder, toUrl));
  return [...fragment.childNodes].map(outline).join(",");
}

describe("the markdown view draws the subset the program writes", () => {
  test.each([
    ["# Title ##", 'h1("Title")'],
    ["## Title#", 'h2("Title#")'],
    ["###", "h3"],
    ["# #", "h1"],
    ["#Title", 'p("#Title")'],
    ["####### seven", 'p("####### seven")'],
    ["   ### three spaces", 'h3("three spaces")'],
    ["snake_case_name stays", 'p("snake_case_name stays")'],
    ["b *a* c", 'p("b ",em("a")," c")'],
    ["b _a_ c", 'p("b ",em("a")," c")'],
    ["b * a* c", 'p("b * a* c")'],
    ["**bold** and __also__", 'p(strong("bold")," and ",strong("also"))'],
    ["`x` and `` and `a*b*`", 'p(code("x")," and `",code(" and "),"a",em("b"),"`")'],
    ["> > > > > e", 'blockquote(blockquote(blockquote(blockquote(p("> e")))))'],
    ["> a\n>b\nc", 'blockquote(p("a b")),p("c")'],
    ["* * *", "hr"],
    ["- - -\n___\n***", "hr,hr,hr"],
    ["1. a\n- b", 'ol(li("a")),ul(li("b"))'],
    ["- a\n* b\n  + c\n\n- d", 'ul(li("a"),li("b"),li("c")),ul(li("d"))'],
    ["3) three\n10. ten", 'ol(li("three"),li("ten"))'],
    ["- item\ncontinued", 'ul(li("item")),p("continued")'],
    [
      "- [ ] open\n- [x] done\n- [X] **also**\n- [x]",
      'ul(li.task(span.task-box{role=img aria-label=Not done},span.task-text("open")),' +
        'li.task.done(span.task-box.done{role=img aria-label=Done},span.task-text("done")),' +
        'li.task.done(span.task-box.done{role=img aria-label=Done},span.task-text(strong("also"))),li("[x]"))',
    ],
    ["```js\n# not a heading\n**x**\n```\nafter", 'pre(code("# not a heading\\n**x**")),p("after")'],
    ["text\n```\nnever closed\n\n- still code", 'p("text"),pre(code("never closed\\n\\n- still code"))'],
    ["~~~\na\n  ~~~ closes\nb", 'pre(code("a")),p("b")'],
    ["one\n  two  \nthree\n\nfour", 'p("one two three"),p("four")'],
    ["a\r\nb\rc\u2028d\u2029\ne", 'p("a b c d"),p("e")'],
    ["a\n# b\nc", 'p("a"),h1("b"),p("c")'],
    ["[site](https://example.com/page)", 'p(span.link{title=https://example.com/page}("site"))'],
    ["[**bold** link](x) after", 'p(span.link{title=x}(strong("bold")," link")," after")'],
    ["[no target] and ![no image]", 'p("[no target] and ![no image]")'],
    [
      "**a __b *c _d [e](f) d_ c* b__ a**",
      'p(strong("a ",strong("b ",em("c ",em("d [e](f) d")," c")," b")," a"))',
    ],
    ["![shot](shot-01m05s.png)", 'p(img.md-img{src=asset://localhost/lib/Acme/2024-05-01 10-00/shot-01m05s.png alt=shot})'],
    ["![x](<../other/shot-01m05s.png>)", 'p(img.md-img{src=asset://localhost/lib/Acme/2024-05-01 10-00/shot-01m05s.png alt=x})'],
    ["![x](shot%2D01m05s.png)", 'p(img.md-img{src=asset://localhost/lib/Acme/2024-05-01 10-00/shot-01m05s.png alt=x})'],
    ["![x](shot-A.png)", 'p(span.img-alt("x"))'],
  ])("%j", (source, expected) => {
    expect(render(source)).toBe(expected);
  });

  test("images name their own folder with its own separator, and a view without a folder shows only alt text", () => {
    expect(render("![s](shot-1.png)", "C:\\Lib\\Acme\\rec\\")).toBe("p(img.md-img{src=asset://localhostC:\\Lib\\Acme\\rec\\shot-1.png alt=s})");
    expect(render("![s](shot-1.png)", null)).toBe('p(span.img-alt("s"))');
    const img = renderMarkdown(document, "![s](shot-1.png)", shotImageResolver("/r", toUrl)).querySelector("img")!;
    expect([img.loading, img.decoding, img.draggable]).toEqual(["lazy", "async", false]);
  });
});

const allowed = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "span", "strong", "em", "code", "pre", "blockquote", "hr", "img"]);

describe("a hostile document stays inert", () => {
  test.each([
    ["<script>alert(1)</script>", []],
    ["<img src=x onerror=alert(1)>", []],
    ["[x](javascript:alert(1))", []],
    ["[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)", []],
    ["![x](https://example.com/a.png)", []],
    ["![x](//example.com/shot-1.png.evil)", []],
    ["![x](shot%ZZ.png)", []],
    ['![x](shot-1.png" onerror="alert(1))', []],
    ["![x onerror=alert(1)](shot-1.png)", ["/r/shot-1.png"]],
    ["![x](..%2F..%2Fshot-1.png)", ["/r/shot-1.png"]],
    ["![x](https://example.com/shot-2.png)", ["/r/shot-2.png"]],
    ["<a href=\"https://example.com\">a</a> <iframe src=x></iframe> <svg onload=alert(1)>", []],
  ])("%j", (source, images) => {
    const requested: string[] = [];
    const fragment = renderMarkdown(document, source, shotImageResolver("/r", (path) => (requested.push(path), path)));
    const elements = [...fragment.querySelectorAll("*")];
    for (const element of elements) {
      expect(allowed.has(element.tagName.toLowerCase())).toBe(true);
      for (const attribute of element.getAttributeNames()) expect(attribute).not.toMatch(/^on/i);
    }
    expect(elements.filter((element) => element.tagName === "IMG").map((img) => img.getAttribute("src"))).toEqual(images);
    expect(requested).toEqual(images);
  });

  test("size, quote depth and inline nesting are bounded", () => {
    const long = renderMarkdown(document, "a".repeat(sourceLimit + 10), null);
    expect(long.textContent!.length).toBe(sourceLimit);

    const quotes = renderMarkdown(document, ">".repeat(5000) + " x", null);
    expect(quotes.querySelectorAll("blockquote").length).toBe(4);

    const nested = renderMarkdown(document, "**a __b *c _d **e __f *g* f__ e** d_ c* b__ a**", null);
    let deepest = 0;
    for (const element of nested.querySelectorAll("*")) {
      let depth = 0;
      for (let up: Element | null = element; up !== null; up = up.parentElement) depth++;
      deepest = Math.max(deepest, depth);
    }
    expect(deepest).toBeLessThanOrEqual(5);

    // Many unmatched openers on one line: each marker is searched once, not once per opener.
    const openers = renderMarkdown(document, "[![a) ".repeat(200_000), null);
    expect(openers.querySelectorAll("p").length).toBe(1);
  });
});

describe("foldForSearch", () => {
  test.each([
    ["Café", "cafe", [0, 1, 2, 3]],
    ["CAFÉ", "cafe", [0, 1, 2, 3]],
    ["Straße", "strasse", [0, 1, 2, 3, 4, 4, 5]],
    ["e\u0301te", "ete", [0, 2, 3]],
    ["a😀B", "a😀b", [0, 1, 1, 3]],
    ["𝐀x", "𝐀x", [0, 0, 2]],
    ["  A \t\n B  ", "a b", [2, 3, 7]],
    ["\u00A0x\u3000\u2003y\u2028", "x y", [1, 2, 4]],
    ["Œuvre", "oeuvre", [0, 0, 1, 2, 3, 4]],
    ["\u201CHi\u201D\u2014it\u2019s", "\"hi\"-it's", [0, 1, 2, 3, 4, 5, 6, 7, 8]],
    ["a\u200Bb\u00ADc", "abc", [0, 2, 4]],
    ["Щука Љиљана", "suka ljiljana", [0, 1, 2, 3, 4, 5, 5, 6, 7, 7, 8, 9, 10]],
    ["объём", "obem", [0, 1, 3, 4]],
    ["İı", "ii", [0, 1]],
  ])("%j", (text, folded, source) => {
    expect(foldForSearch(text)).toEqual({ text: folded, source });
  });
});

describe("foldForSearch over the corpus the core's fold is checked against", () => {
  interface Case {
    text: string;
    folded: string;
    // For each character of `folded`, the index in characters of `text` of the one that produced it.
    from: number[];
  }
  const corpus = JSON.parse(
    readFileSync(resolve(import.meta.dirname, "../../../tests/fixtures/fold/cases.json"), "utf8"),
  ) as { cases: Case[] };

  test.each(corpus.cases.map((item) => [item.text, item] as const))("%j", (_, { text, folded, from }) => {
    // The characters' starts in UTF-16 units, and one entry per unit of each folded character.
    const starts: number[] = [];
    let unit = 0;
    for (const character of text) {
      starts.push(unit);
      unit += character.length;
    }
    expect(from).toHaveLength([...folded].length);
    const source = [...folded].flatMap((character, index) => Array<number>(character.length).fill(starts[from[index]]));
    expect(foldForSearch(text)).toEqual({ text: folded, source });
  });
});

describe("highlightMatches", () => {
  function marked(source: string, terms: string[]) {
    const root = document.createElement("article");
    root.append(renderMarkdown(document, source, null));
    const before = root.textContent;
    const marks = highlightMatches(root, terms);
    expect(root.textContent).toBe(before);
    expect(marks).toEqual([...root.querySelectorAll("mark.hit")]);
    return marks.map((mark) => mark.textContent);
  }

  test.each([
    ["Café and CAFÉ and cafe", ["cafe"], ["Café", "CAFÉ", "cafe"]],
    ["abcdef", ["abc", "cde"], ["abcde"]],
    ["abcdef", ["def", "abc"], ["abcdef"]],
    ["aaaa", ["aa"], ["aaaa"]],
    ["aaa", ["aa"], ["aa"]],
    ["Straße", ["strasse"], ["Straße"]],
    ["Straße", ["stras"], ["Straß"]],
    ["x😀y", ["😀"], ["😀"]],
    ["e\u0301te", ["ete"], ["e\u0301te"]],
    ["one\ntwo", ["one two"], ["one two"]],
    ["a **b** a", ["a", "b"], ["a", "b", "a"]],
    ["nothing here", [], []],
    ["nothing here", ["", "zzz"], []],
  ])("%j with %j", (source, terms, marks) => {
    expect(marked(source, terms)).toEqual(marks);
  });
});

describe("MarkdownView", () => {
  function view(props: Record<string, unknown>) {
    const target = document.createElement("div");
    document.body.append(target);
    const counts: number[] = [];
    const component = mount(MarkdownView, {
      target,
      props: { source: "", path: "/lib/p/rec/document.md", ...props, toUrl, onmarks: (count: number) => void counts.push(count) },
    });
    flushSync();
    return { target, counts, component };
  }

  test("the first heading goes only when it is the recording's title", () => {
    const same = view({ source: "#  Weekly sync \n\nBody", dropTitle: "Weekly sync" });
    expect(outline(same.target.firstElementChild!)).toBe('article.markdown.selectable(div.md-part(p("Body")))');
    unmount(same.component);
    // On a busy machine every block outlasts the first part's time; what follows the dropped title still shows.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 100));
    const busy = view({ source: "# Weekly sync\n\nBody", dropTitle: "Weekly sync" });
    expect(outline(busy.target.firstElementChild!)).toBe('article.markdown.selectable(div.md-part(p("Body")))');
    vi.restoreAllMocks();
    unmount(busy.component);
    const other = view({ source: "# Other\n\nBody", dropTitle: "Weekly sync" });
    expect(other.target.querySelector("h1")?.textContent).toBe("Other");
  });

  test("marks are counted and the current one carries the class", async () => {
    const { target, counts } = view({ source: "café one\n\ncafe two", highlight: "cafe\n\n", current: 1 });
    // On a busy machine the second paragraph comes in a later slice; the count comes once it is in.
    await vi.waitFor(() => expect(counts).toEqual([2]), { timeout: 5000 * timeFactor });
    flushSync();
    expect([...target.querySelectorAll("mark")].map((mark) => mark.className)).toEqual(["hit", "hit current"]);
  });
});

describe("a long document drawn in parts", () => {
  // Sections of headings, lists, quotes, code and paragraphs, with "budget" in them: 200 kB, many parts.
  function longDocument(): string {
    const sections: string[] = ["# Weekly sync"];
    for (let n = 0, length = 0; length < 200_000; n++) {
      sections.push(
        `## Part ${n}`,
        `- **Item ${n}:** the *budget* and \`code\``,
        `- [x] budget ${n}`,
        `> quoted budget ${n}`,
        "```",
        `budget in code ${n}`,
        "```",
        `A paragraph about the budget of team ${n} `.repeat(8),
        "",
      );
      length += 450;
    }
    return sections.join("\n");
  }

  // Runs the queued slices by hand, as the page's tasks would.
  function manualTasks() {
    const queue: (() => void)[] = [];
    const schedule = (run: () => void) => {
      queue.push(run);
      return () => queue.splice(queue.indexOf(run), 1);
    };
    return { queue, schedule };
  }

  test("gives the blocks and marks of the whole document, in order, once the last part is in", () => {
    const source = longDocument();
    const whole = document.createElement("article");
    whole.append(renderMarkdown(document, source, null));
    const wholeMarks = highlightMatches(whole, ["budget"]).length;

    const root = document.createElement("article");
    const tasks = manualTasks();
    let done: number | null = null;
    new DocumentDrawing(document, root, source, null, { part: (part) => highlightMatches(part, ["budget"]), done: (marks) => (done = marks.length) }, tasks.schedule);
    const firstParts = root.children.length;
    expect(firstParts).toBe(1);
    expect(root.firstElementChild!.children.length).toBeLessThan(whole.children.length / 4);
    expect(done).toBeNull();
    let slices = 0;
    while (tasks.queue.length > 0) {
      tasks.queue.shift()!();
      slices++;
    }
    expect(slices).toBeGreaterThan(0);
    expect(done).toBe(wholeMarks);
    expect(wholeMarks).toBeGreaterThan(2_000);
    const drawn = [...root.children].flatMap((part) => [...part.children].map(outline));
    expect(drawn).toEqual([...whole.children].map(outline));
    expect([...root.children].every((part) => part.className === "md-part" && (part as HTMLElement).style.containIntrinsicSize.startsWith("auto"))).toBe(true);
  });

  test("a drawing stopped half way draws nothing more and reports nothing", () => {
    const root = document.createElement("article");
    const tasks = manualTasks();
    let reported = false;
    const drawing = new DocumentDrawing(document, root, longDocument(), null, { part: () => [], done: () => (reported = true) }, tasks.schedule);
    drawing.stop();
    expect(tasks.queue).toEqual([]);
    expect([root.children.length, reported, drawing.finished]).toEqual([1, false, false]);
  });

  test("MarkdownView counts the marks of the whole document once it is drawn, and says it is counting meanwhile", async () => {
    const target = document.createElement("div");
    document.body.append(target);
    const events: string[] = [];
    const component = mount(MarkdownView, {
      target,
      props: {
        source: longDocument(),
        path: null,
        highlight: "budget",
        onmarks: (count: number) => void events.push(`marks ${count}`),
        oncounting: (now: boolean) => void events.push(`counting ${now}`),
      },
    });
    flushSync();
    expect(events).toEqual(["counting true"]);
    await vi.waitFor(() => expect(events.length).toBe(3), { timeout: 5000 * timeFactor });
    const marks = target.querySelectorAll("mark").length;
    expect(events).toEqual(["counting true", `marks ${marks}`, "counting false"]);
    unmount(component);
  });
});
