// Text folded the way the core folds search terms: case, the marks of Latin letters, Cyrillic letters,
// typographic quotes and dashes and invisible characters, with white space runs as one space. Each unit of
// the folded text remembers where its character starts in the given text, so that a match found in the
// folded text can be marked in the original.

import { foldRules } from "@generated/fold_rules";

export interface FoldedText {
  text: string;
  // For each unit of `text`, the UTF-16 index in the given text of the character it came from.
  source: number[];
}

// The rules the core folds by, one table for both (resources/fold.toml): a character they name folds to
// its text before white space and case are asked of it.
const folds = new Map<number, string>();
for (const [first, last, into] of foldRules) {
  for (let code = first; code <= last; code++) folds.set(code, into);
}
const whiteSpace = /^\p{White_Space}$/u;

export function foldForSearch(text: string): FoldedText {
  const parts: string[] = [];
  const source: number[] = [];
  // Whether the last unit put out is a space; nothing put out yet counts as one, so leading white space goes.
  let afterSpace = true;
  const put = (units: string, from: number) => {
    if (units.length === 0) return;
    parts.push(units);
    for (let unit = 0; unit < units.length; unit++) source.push(from);
    afterSpace = units === " ";
  };
  let index = 0;
  for (const character of text) {
    const from = index;
    index += character.length;
    const code = character.codePointAt(0)!;
    if (code < 0x80) {
      if (code === 0x20 || (code >= 0x09 && code <= 0x0d)) {
        if (!afterSpace) put(" ", from);
      } else {
        put(code >= 0x41 && code <= 0x5a ? String.fromCharCode(code + 32) : character, from);
      }
      continue;
    }
    const mapped = folds.get(code);
    if (mapped !== undefined) {
      put(mapped, from);
    } else if (whiteSpace.test(character)) {
      if (!afterSpace) put(" ", from);
    } else {
      put(character.toLowerCase(), from);
    }
  }
  let folded = parts.join("");
  if (folded.endsWith(" ")) {
    folded = folded.slice(0, -1);
    source.pop();
  }
  return { text: folded, source };
}
