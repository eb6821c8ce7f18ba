// A style rule belongs to the component that writes it: no selector of one component's sheet may match the
// markup of another. The check reads the sources. A component's markup is its template's class names and ids
// (those it puts on its own elements and those it hands to the components it uses) and the class names its
// modules set on elements they build. A selector whose last part is scoped (the compiler ties it to its own
// component) cannot reach further; a last part under :global() can reach the component's descendants when an
// earlier part is scoped, and every component of the window otherwise, as can every rule of a plain .css
// file. The base sheet (api/global.css) holds the tokens, the resets and the shared utility classes.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { parse } from "svelte/compiler";
import { describe, expect, it } from "vitest";

const sourceRoot = resolve(import.meta.dirname, "../src");

type Node = { type: string; [key: string]: unknown };

interface Markup {
  classes: Set<string>;
  ids: Set<string>;
}

interface Subject {
  classes: string[];
  ids: string[];
}

// One selector of a sheet whose last part is not scoped to its component.
interface LooseSelector {
  sheet: string;
  text: string;
  subjects: Subject[];
  // Only the descendants of the sheet's component can match it.
  inside: boolean;
}

function filesUnder(folder: string, ending: string): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith(ending))
    .map((entry) => join(entry.parentPath, entry.name));
}

function children(node: unknown): Node[] {
  if (node === null || typeof node !== "object") return [];
  const found: Node[] = [];
  for (const [key, value] of Object.entries(node)) {
    if (key === "parent" || key === "metadata") continue;
    for (const item of Array.isArray(value) ? value : [value]) {
      if (item !== null && typeof item === "object" && typeof (item as Node).type === "string") found.push(item as Node);
    }
  }
  return found;
}

function walk(node: unknown, visit: (node: Node) => void): void {
  for (const child of children(node)) {
    visit(child);
    walk(child, visit);
  }
}

function words(text: string): string[] {
  return text.split(/\s+/).filter((word) => /^[A-Za-z_][\w-]*$/.test(word));
}

// The class names an expression can produce: its string literals, and the keys of class objects.
function expressionClasses(expression: unknown): string[] {
  const found: string[] = [];
  const take = (node: Node) => {
    if (node.type === "Literal" && typeof node.value === "string") found.push(...words(node.value));
    if (node.type === "TemplateElement") found.push(...words((node.value as { cooked: string }).cooked ?? ""));
    if (node.type === "Property" && (node.key as Node).type === "Identifier") found.push((node.key as { name: string }).name);
  };
  if (expression && typeof expression === "object") {
    take(expression as Node);
    walk(expression, take);
  }
  return found;
}

function attributeValues(value: unknown): { text: string[]; expressions: unknown[] } {
  const parts = Array.isArray(value) ? value : [value];
  const text: string[] = [];
  const expressions: unknown[] = [];
  for (const part of parts as Node[]) {
    if (part?.type === "Text") text.push(part.data as string);
    else if (part?.type === "ExpressionTag") expressions.push(part.expression);
  }
  return { text, expressions };
}

function templateMarkup(fragment: unknown): Markup {
  const markup: Markup = { classes: new Set(), ids: new Set() };
  walk(fragment, (node) => {
    if (node.type === "ClassDirective") markup.classes.add(node.name as string);
    if (node.type !== "Attribute") return;
    const { text, expressions } = attributeValues(node.value);
    if (node.name === "class") {
      for (const part of text) words(part).forEach((name) => markup.classes.add(name));
      for (const expression of expressions) expressionClasses(expression).forEach((name) => markup.classes.add(name));
    } else if (node.name === "id" && expressions.length === 0) {
      text.forEach((id) => markup.ids.add(id.trim()));
    }
  });
  return markup;
}

// The class names a module sets on the elements it builds.
function moduleClasses(source: string): string[] {
  const found: string[] = [];
  for (const match of source.matchAll(/\.className\s*=\s*([^;]+);/g)) {
    for (const literal of match[1]!.matchAll(/"([^"]*)"/g)) found.push(...words(literal[1]!));
  }
  for (const match of source.matchAll(/classList\.(?:add|toggle)\(\s*"([^"]+)"/g)) found.push(...words(match[1]!));
  return found;
}

function localImports(file: string, source: string): string[] {
  const found: string[] = [];
  for (const match of source.matchAll(/\bimport\s+(?:[^"';]*?\s+from\s+)?["'](\.{1,2}\/[^"']+)["']/g)) {
    const target = resolve(dirname(file), match[1]!);
    found.push(/\.(svelte|css|ts)$/.test(target) ? target : `${target}.ts`);
  }
  return found;
}

interface Component {
  file: string;
  markup: Markup;
  uses: string[];
  loose: LooseSelector[];
}

function subjectOf(parts: Node[]): Subject {
  const subject: Subject = { classes: [], ids: [] };
  for (const simple of parts[parts.length - 1]!.selectors as Node[]) {
    if (simple.type === "ClassSelector") subject.classes.push(simple.name as string);
    if (simple.type === "IdSelector") subject.ids.push(simple.name as string);
  }
  return subject;
}

// A part that is nothing but :global(…) is not scoped; one that adds :global(…) to a scoped selector is.
function isGlobal(part: Node): boolean {
  const simples = part.selectors as Node[];
  return simples.length === 1 && simples[0]!.type === "PseudoClassSelector" && simples[0]!.name === "global";
}

// The selectors of a style sheet whose last part is not scoped: every one in a plain .css file.
function sheetSelectors(css: unknown, source: string, sheet: string, plainCss: boolean): LooseSelector[] {
  const found: LooseSelector[] = [];
  const visitRule = (rule: Node) => {
    for (const complex of (rule.prelude as { children: Node[] }).children) {
      const parts = complex.children as Node[];
      const text = source.slice(complex.start as number, complex.end as number);
      if (plainCss) {
        found.push({ sheet, text, subjects: [subjectOf(parts)], inside: false });
        continue;
      }
      const last = parts[parts.length - 1]!;
      if (!isGlobal(last)) continue;
      const inner = ((last.selectors as Node[])[0]!.args as { children: Node[] }).children;
      const subjects = inner.map((selector) => subjectOf(selector.children as Node[]));
      found.push({ sheet, text, subjects, inside: parts.slice(0, -1).some((part) => !isGlobal(part)) });
    }
  };
  const visit = (node: Node) => {
    if (node.type === "Rule") visitRule(node);
    for (const child of children(node)) {
      if (child.type === "Rule" || child.type === "Atrule" || child.type === "Block") visit(child);
    }
  };
  children(css).forEach(visit);
  return found;
}

function readSources(root: string) {
  const sources = new Map<string, string>();
  for (const file of [...filesUnder(root, ".svelte"), ...filesUnder(root, ".ts"), ...filesUnder(root, ".css")]) {
    sources.set(file, readFileSync(file, "utf8"));
  }
  const imports = new Map([...sources].map(([file, source]) => [file, localImports(file, source)]));
  // The .ts modules a file reaches without going through a component.
  const modulesOf = (file: string) => {
    const seen = new Set<string>();
    const visit = (from: string) => {
      for (const target of imports.get(from) ?? []) {
        if (!target.endsWith(".ts") || seen.has(target) || !sources.has(target)) continue;
        seen.add(target);
        visit(target);
      }
    };
    visit(file);
    return [...seen];
  };
  const components = new Map<string, Component>();
  for (const [file, source] of sources) {
    if (!file.endsWith(".svelte")) continue;
    const ast = parse(source, { modern: true });
    const markup = templateMarkup(ast.fragment);
    for (const module of modulesOf(file)) {
      moduleClasses(sources.get(module)!).forEach((name) => markup.classes.add(name));
    }
    const reached = [file, ...modulesOf(file)].flatMap((from) => imports.get(from) ?? []);
    const uses = [...new Set(reached.filter((target) => target.endsWith(".svelte") && target !== file))];
    const loose = ast.css ? sheetSelectors(ast.css, source, relative(root, file), false) : [];
    components.set(file, { file, markup, uses, loose });
  }
  // A plain sheet belongs to the component that imports it; one that an entry module imports, to the window.
  const sheets: { file: string; owner: string | null; window: string | null; loose: LooseSelector[] }[] = [];
  for (const [file, source] of sources) {
    if (!file.endsWith(".css") || relative(root, file) === "api/global.css") continue;
    const wrapped = `<style>${source}</style>`;
    const loose = sheetSelectors(parse(wrapped, { modern: true }).css, wrapped, relative(root, file), true);
    for (const [importer, targets] of imports) {
      if (!targets.includes(file)) continue;
      const entry = importer.endsWith("/entry.ts");
      sheets.push({ file, owner: entry ? null : importer, window: entry ? importer : null, loose });
    }
  }
  return { sources, imports, components, sheets, modulesOf };
}

function leaks(root: string): string[] {
  const { components, sheets, imports, modulesOf } = readSources(root);
  const descendants = (file: string) => {
    const seen = new Set<string>();
    const visit = (from: string) => {
      for (const used of components.get(from)?.uses ?? []) {
        if (seen.has(used)) continue;
        seen.add(used);
        visit(used);
      }
    };
    visit(file);
    return seen;
  };
  const windows = new Map<string, Set<string>>();
  for (const [file] of imports) {
    if (!file.endsWith("/entry.ts")) continue;
    const roots = [file, ...modulesOf(file)]
      .flatMap((from) => imports.get(from) ?? [])
      .filter((target) => target.endsWith(".svelte"));
    windows.set(file, new Set(roots.flatMap((rootFile) => [rootFile, ...descendants(rootFile)])));
  }
  const windowsOf = (file: string) => [...windows.values()].filter((members) => members.has(file));
  const found: string[] = [];
  const report = (selector: LooseSelector, reach: Iterable<string>) => {
    for (const other of reach) {
      const markup = components.get(other)?.markup;
      if (!markup) continue;
      for (const subject of selector.subjects) {
        if (subject.classes.length === 0 && subject.ids.length === 0) continue;
        const matches =
          subject.classes.every((name) => markup.classes.has(name)) && subject.ids.every((id) => markup.ids.has(id));
        if (matches) found.push(`${selector.sheet}: "${selector.text}" can match ${relative(root, other)}`);
      }
    }
  };
  for (const component of components.values()) {
    for (const selector of component.loose) {
      const reach = selector.inside
        ? descendants(component.file)
        : new Set(windowsOf(component.file).flatMap((members) => [...members]));
      reach.delete(component.file);
      report(selector, reach);
    }
  }
  for (const sheet of sheets) {
    const members = sheet.window
      ? (windows.get(sheet.window) ?? new Set<string>())
      : new Set(windowsOf(sheet.owner!).flatMap((set) => [...set]));
    for (const selector of sheet.loose) report(selector, [...members].filter((member) => member !== sheet.owner));
  }
  return [...new Set(found)].sort();
}

// A small window of components in a folder of its own: each file's path and text.
function fixture(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), "style-scope-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

// Every case's window: the entry mounts Root and Aside; Root's own markup comes with the case, Pane and Row
// are components Root may use, and Aside is in the window but never inside Root.
const window = {
  "entry.ts": 'import Root from "./Root.svelte";\nimport Aside from "./Aside.svelte";\n',
  "Aside.svelte": '<aside class="note">x</aside>',
  "Pane.svelte": '<script lang="ts">import Row from "./Row.svelte";</script><ul class="list"><Row /></ul>',
  "Row.svelte": "<li class=\"row {on ? 'hit' : ''}\">x</li>",
};
const usingPane = '<script lang="ts">import Pane from "./Pane.svelte";</script>';

describe("the style scope check", () => {
  it.each([
    {
      name: "a plain sheet of one component whose class another one uses",
      files: {
        "Root.svelte": `${usingPane.replace("<script lang=\"ts\">", '<script lang="ts">import "./look.css"; ')}
          <div class="hit"><Pane /></div>`,
        "look.css": ".hit { display: grid; }",
      },
      found: ['w/look.css: ".hit" can match w/Row.svelte'],
    },
    {
      name: "a window's sheet whose class a component uses",
      files: {
        "entry.ts": `import "./window.css";\n${window["entry.ts"]}`,
        "Root.svelte": `${usingPane}<Pane />`,
        "window.css": "body { margin: 0; } .app .prompt, .note {}",
      },
      found: ['w/window.css: ".note" can match w/Aside.svelte'],
    },
    {
      name: "a global last part under a scoped one, which reaches the component's descendants only",
      files: {
        "Root.svelte": `${usingPane}<div class="frame"><Pane /></div>
          <style>.frame :global(.row) {} .frame :global(.note) {}</style>`,
      },
      found: ['w/Root.svelte: ".frame :global(.row)" can match w/Row.svelte'],
    },
    {
      name: "a global last part alone, which reaches the whole window",
      files: { "Root.svelte": `${usingPane}<Pane /><style>:global(.note) {}</style>` },
      found: ['w/Root.svelte: ":global(.note)" can match w/Aside.svelte'],
    },
    {
      name: "nothing in scoped rules, nor in a class the component hands to a child",
      files: {
        "Root.svelte": `${usingPane}<div class="hit"><Pane class="wide" /></div>
          <style>.hit {} .hit :global(.wide) {} .hit:global([aria-expanded="true"]) {}</style>`,
      },
      found: [],
    },
    {
      name: "a class that a component's module sets on the elements it builds",
      files: {
        "Root.svelte": '<script lang="ts">import "./look.css"; import View from "./View.svelte";</script><View />',
        "View.svelte": '<script lang="ts">import { mark } from "./marks";</script><article></article>',
        "marks.ts": 'export function mark(element: HTMLElement) {\n  element.className = on ? "hit current" : "hit";\n}\n',
        "look.css": "mark.hit.current {}",
      },
      found: ['w/look.css: "mark.hit.current" can match w/View.svelte'],
    },
  ])("finds $name", ({ files, found }) => {
    const root = fixture(Object.fromEntries(Object.entries({ ...window, ...files }).map(([path, text]) => [`w/${path}`, text])));
    try {
      expect(leaks(root)).toEqual(found);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });

  it("finds no selector of one component's sheet that can match another component's markup in the pages", () => {
    expect(leaks(sourceRoot)).toEqual([]);
  });
});
