import { foldForSearch } from "./fold";

export interface MatchRange {
  start: number;
  end: number;
}

// Where the folded terms occur in a text, as ranges of the text itself, sorted and with overlapping or
// touching ranges merged.
export function matchRanges(text: string, terms: readonly string[]): MatchRange[] {
  const folded = foldForSearch(text);
  const found: MatchRange[] = [];
  for (const term of terms) {
    if (term.length === 0) continue;
    for (let at = folded.text.indexOf(term); at >= 0; at = folded.text.indexOf(term, at + term.length)) {
      const last = folded.source[at + term.length - 1]!;
      const lastCode = text.codePointAt(last)!;
      found.push({ start: folded.source[at]!, end: last + (lastCode > 0xffff ? 2 : 1) });
    }
  }
  found.sort((a, b) => a.start - b.start || a.end - b.end);
  const merged: MatchRange[] = [];
  for (const range of found) {
    const previous = merged[merged.length - 1];
    if (previous !== undefined && range.start <= previous.end) previous.end = Math.max(previous.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

// Wraps every match of the terms under the root in a mark with the class "hit"; answers the marks in
// document order.
export function highlightMatches(root: Element, terms: readonly string[]): HTMLElement[] {
  const marks: HTMLElement[] = [];
  if (terms.length === 0) return marks;
  const doc = root.ownerDocument;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) texts.push(node as Text);
  for (const node of texts) {
    const text = node.data;
    const ranges = matchRanges(text, terms);
    if (ranges.length === 0) continue;
    const pieces = doc.createDocumentFragment();
    let at = 0;
    for (const range of ranges) {
      if (range.start > at) pieces.append(text.slice(at, range.start));
      const mark = doc.createElement("mark");
      mark.className = "hit";
      mark.textContent = text.slice(range.start, range.end);
      pieces.append(mark);
      marks.push(mark);
      at = range.end;
    }
    if (at < text.length) pieces.append(text.slice(at));
    node.replaceWith(pieces);
  }
  return marks;
}
