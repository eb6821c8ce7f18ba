import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, test } from "vitest";

// The policy admits no inline script and no "data:" font, and no page puts page or document content into
// markup as HTML text.
const ui = join(import.meta.dirname, "..");
const built = process.env.QUORVALE_PAGES_DIR;

function files(folder: string, pattern: RegExp): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return files(path, pattern);
    return pattern.test(name) ? [path] : [];
  });
}

const sources = [...files(join(ui, "src"), /\.(ts|svelte|css|html)$/), ...files(ui, /^[a-z]+\.html$/).filter((path) => !path.includes("node_modules"))];
const pages = built && existsSync(built) ? files(built, /\.html$/) : [];
const sheets = built && existsSync(built) ? files(built, /\.css$/) : [];

const inlineScript = /<script\b(?![^>]*\bsrc=)[^>]*>/i;
const inlineHandler = /<[a-z][^>]*\son[a-z]+\s*=/i;
const htmlSinks = /\.innerHTML\b|\.outerHTML\b|insertAdjacentHTML|document\.write|\{@html\b/;

describe("page sources", () => {
  test.each(sources.map((path) => [relative(ui, path), path]))("%s has no inline script and no HTML sink", (_name, path) => {
    const text = readFileSync(path, "utf8");
    if (path.endsWith(".html")) {
      expect(text).not.toMatch(inlineScript);
      expect(text).not.toMatch(inlineHandler);
    }
    expect(text).not.toMatch(htmlSinks);
  });
});

describe.runIf(pages.length > 0)("built pages", () => {
  test.each(pages.map((path) => [relative(built!, path), path]))("%s has no inline script", (_name, path) => {
    const text = readFileSync(path, "utf8");
    expect(text).not.toMatch(inlineScript);
    expect(text).not.toMatch(inlineHandler);
  });

  test("every font is a file of the build, never a data: address", () => {
    const faces = sheets.flatMap((path) => readFileSync(path, "utf8").match(/@font-face\s*{[^}]*}/g) ?? []);
    expect(faces.length).toBeGreaterThan(0);
    for (const face of faces) expect(face).not.toMatch(/url\(\s*["']?data:/);
    const fonts = files(built!, /\.(woff2?|ttf)$/);
    expect(fonts.map((path) => path.slice(path.lastIndexOf("/") + 1))).toEqual(
      expect.arrayContaining([expect.stringMatching(/^manrope-latin-wght-normal/), expect.stringMatching(/^geist-mono-latin-400-normal/)]),
    );
  });
});
