// The page's own renderer of the small markdown subset the program writes. It builds document nodes and
// never HTML text: links are inert, images come only through the resolver, and the input size, quote depth
// and inline nesting are bounded so that a damaged or hostile document cannot make it run unbounded.

// Turns an image's alt text and target into an address the page may load, or null for none.
export type ImageResolver = (alt: string, target: string) => string | null;

export const sourceLimit = 4_194_304;
const quoteDepthLimit = 4;
const inlineDepthLimit = 4;

const lineBreak = /\r\n|\r|\n|\u2028|\u2029/;
const blank = /^\s*$/;
const fence = /^ {0,3}(```|~~~)/;
const heading = /^ {0,3}(#{1,6})(?:[ \t]+(.*))?$/;
const thematicBreak = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const listItem = /^\s*([-*+]|\d{1,9}[.)])\s+(.*)$/;
const quoteLine = /^ {0,3}> ?/;
const task = /^\[([ xX])\]\s+(.*)$/;
const asciiWord = /[A-Za-z0-9]/;

export function renderMarkdown(doc: Document, source: string, resolver: ImageResolver | null): DocumentFragment {
  const fragment = doc.createDocumentFragment();
  new MarkdownBuilder(doc, source, resolver).build(fragment, () => true);
  return fragment;
}

// The same drawing a few top-level blocks at a time, so that a long document can be put in the page in
// parts: the blocks are those renderMarkdown gives, in its order.
export class MarkdownBuilder {
  private readonly lines: string[];
  private readonly blocks: BlockRenderer;
  private at = 0;
  // UTF-16 units of the source lines drawn so far.
  drawnLength = 0;

  constructor(doc: Document, source: string, resolver: ImageResolver | null) {
    const text = source.length > sourceLimit ? source.slice(0, sourceLimit) : source;
    this.lines = text.split(lineBreak);
    this.blocks = new BlockRenderer(doc, resolver);
  }

  get done(): boolean {
    return this.at >= this.lines.length;
  }

  // Appends the next top-level block to `parent`, and then more while `more()` says so; answers whether any
  // are left.
  build(parent: Node, more: () => boolean): boolean {
    while (!this.done) {
      const from = this.at;
      this.at = this.blocks.block(this.lines, from, 0, parent);
      for (let line = from; line < this.at && line < this.lines.length; line++) this.drawnLength += this.lines[line]!.length + 1;
      if (!more()) break;
    }
    return !this.done;
  }
}

function headingText(raw: string | undefined): string {
  const text = (raw ?? "").replace(/\s+$/, "");
  if (/^#+$/.test(text)) return "";
  return text.replace(/(\s)#+$/, "$1").trim();
}

class BlockRenderer {
  constructor(
    private readonly doc: Document,
    private readonly resolver: ImageResolver | null,
  ) {}

  render(lines: string[], depth: number, parent: Node): void {
    let at = 0;
    while (at < lines.length) at = this.block(lines, at, depth, parent);
  }

  // Draws the block that starts at line `at` (nothing for a blank line); answers the line after it.
  block(lines: string[], at: number, depth: number, parent: Node): number {
    const quotes = depth < quoteDepthLimit;
    const line = lines[at]!;
    if (blank.test(line)) return at + 1;
    const opened = fence.exec(line);
    if (opened) {
      const marker = opened[1]!;
      const body: string[] = [];
      at++;
      while (at < lines.length && !lines[at]!.trimStart().startsWith(marker)) body.push(lines[at++]!);
      const pre = this.doc.createElement("pre");
      const code = this.doc.createElement("code");
      code.textContent = body.join("\n");
      pre.append(code);
      parent.appendChild(pre);
      return at + 1;
    }
    const head = heading.exec(line);
    if (head) {
      const element = this.doc.createElement(`h${head[1]!.length}`);
      this.inline(headingText(head[2]), 0, element);
      parent.appendChild(element);
      return at + 1;
    }
    if (thematicBreak.test(line)) {
      parent.appendChild(this.doc.createElement("hr"));
      return at + 1;
    }
    if (quotes && quoteLine.test(line)) {
      const inner: string[] = [];
      while (at < lines.length && quoteLine.test(lines[at]!)) inner.push(lines[at++]!.replace(quoteLine, ""));
      const quote = this.doc.createElement("blockquote");
      this.render(inner, depth + 1, quote);
      parent.appendChild(quote);
      return at;
    }
    if (listItem.test(line)) return this.list(lines, at, parent);
    const joined: string[] = [];
    while (at < lines.length && !this.endsParagraph(lines[at]!, quotes)) joined.push(lines[at++]!.trim());
    const paragraph = this.doc.createElement("p");
    this.inline(joined.join(" "), 0, paragraph);
    parent.appendChild(paragraph);
    return at;
  }

  private endsParagraph(line: string, quotes: boolean): boolean {
    return (
      blank.test(line) ||
      heading.test(line) ||
      fence.test(line) ||
      thematicBreak.test(line) ||
      listItem.test(line) ||
      (quotes && quoteLine.test(line))
    );
  }

  // The list starting at `at`; answers the index of the first line after it.
  private list(lines: string[], at: number, parent: Node): number {
    const numbered = (marker: string) => /^\d/.test(marker);
    const sort = numbered(listItem.exec(lines[at]!)![1]!);
    const list = this.doc.createElement(sort ? "ol" : "ul");
    while (at < lines.length) {
      const line = lines[at]!;
      const item = listItem.exec(line);
      if (!item || numbered(item[1]!) !== sort || thematicBreak.test(line)) break;
      list.append(this.item(item[2]!));
      at++;
    }
    parent.appendChild(list);
    return at;
  }

  private item(text: string): HTMLLIElement {
    const li = this.doc.createElement("li");
    const ticked = task.exec(text);
    if (!ticked) {
      this.inline(text, 0, li);
      return li;
    }
    const done = ticked[1] !== " ";
    li.className = done ? "task done" : "task";
    const box = this.doc.createElement("span");
    box.className = done ? "task-box done" : "task-box";
    box.setAttribute("role", "img");
    box.setAttribute("aria-label", done ? "Done" : "Not done");
    const rest = this.doc.createElement("span");
    rest.className = "task-text";
    this.inline(ticked[2]!, 0, rest);
    li.append(box, rest);
    return li;
  }

  inline(text: string, depth: number, parent: Node): void {
    new InlineScan(this.doc, this.resolver, text).run(depth, 0, text.length, parent);
  }
}

// One inline text. Each marker's last search is remembered, so a long line with many unmatched openers
// does not search the rest of the line again for every one of them.
class InlineScan {
  private readonly searches = new Map<string, { from: number; found: number }>();

  constructor(
    private readonly doc: Document,
    private readonly resolver: ImageResolver | null,
    private readonly text: string,
  ) {}

  // The first occurrence of the marker at or after `from` that ends before `end`, or -1.
  private find(marker: string, from: number, end: number): number {
    const last = this.searches.get(marker);
    let found: number;
    if (last !== undefined && from >= last.from && (last.found < 0 || from <= last.found)) {
      found = last.found;
    } else {
      found = this.text.indexOf(marker, from);
      this.searches.set(marker, { from, found });
    }
    return found >= 0 && found + marker.length <= end ? found : -1;
  }

  run(depth: number, start: number, end: number, parent: Node): void {
    const text = this.text;
    let plain = start;
    let at = start;
    const flush = (upTo: number) => {
      if (upTo > plain) parent.appendChild(this.doc.createTextNode(text.slice(plain, upTo)));
    };
    const put = (element: Node, from: number, next: number) => {
      flush(from);
      parent.appendChild(element);
      plain = next;
      at = next;
    };
    while (at < end) {
      const character = text[at]!;
      if (character === "`") {
        const close = this.find("`", at + 1, end);
        if (close > at + 1) {
          const code = this.doc.createElement("code");
          code.textContent = text.slice(at + 1, close);
          put(code, at, close + 1);
          continue;
        }
        at++;
        continue;
      }
      if ((character === "*" || character === "_") && text[at + 1] === character) {
        const pair = character + character;
        const close = this.find(pair, at + 3, end);
        if (close >= 0) {
          put(this.wrap("strong", depth, at + 2, close), at, close + 2);
          continue;
        }
        at += 2;
        continue;
      }
      if (character === "*" || character === "_") {
        const close = this.find(character, at + 1, end);
        if (close > at + 1 && text[at + 1] !== " " && (character === "*" || this.wordEdges(at, close))) {
          put(this.wrap("em", depth, at + 1, close), at, close + 1);
          continue;
        }
        at++;
        continue;
      }
      const image = character === "!" && text[at + 1] === "[";
      if (character === "[" || image) {
        const open = image ? at + 1 : at;
        const middle = this.find("](", open + 1, end);
        const close = middle >= 0 ? this.find(")", middle + 2, end) : -1;
        if (close >= 0) {
          const label = text.slice(open + 1, middle);
          const target = text.slice(middle + 2, close);
          put(image ? this.image(label, target) : this.link(depth, open + 1, middle, target), at, close + 1);
          continue;
        }
      }
      at++;
    }
    flush(end);
  }

  // "_" emphasis only where it does not sit inside a word: no letter or digit before the opener or after
  // the closer, so snake_case names stay as they are.
  private wordEdges(opener: number, closer: number): boolean {
    const before = opener > 0 ? this.text[opener - 1]! : "";
    const after = this.text[closer + 1] ?? "";
    return !asciiWord.test(before) && !asciiWord.test(after);
  }

  private wrap(tag: "strong" | "em", depth: number, from: number, to: number): HTMLElement {
    const element = this.doc.createElement(tag);
    this.content(depth, from, to, element);
    return element;
  }

  private content(depth: number, from: number, to: number, element: HTMLElement): void {
    if (depth + 1 >= inlineDepthLimit) element.textContent = this.text.slice(from, to);
    else this.run(depth + 1, from, to, element);
  }

  private link(depth: number, from: number, to: number, target: string): HTMLElement {
    const link = this.doc.createElement("span");
    link.className = "link";
    link.title = target.slice(0, 200);
    this.content(depth, from, to, link);
    return link;
  }

  private image(alt: string, target: string): HTMLElement {
    const address = this.resolver?.(alt, target) ?? null;
    if (address === null) {
      const shown = this.doc.createElement("span");
      shown.className = "img-alt";
      shown.textContent = alt;
      return shown;
    }
    const img = this.doc.createElement("img");
    img.className = "md-img";
    img.alt = alt;
    img.loading = "lazy";
    img.decoding = "async";
    img.draggable = false;
    img.src = address;
    return img;
  }
}
