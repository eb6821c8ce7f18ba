// Which rows of a long run the list draws: those in view with a few spare on each side, the focused row
// with its neighbours, so that Tab and Shift+Tab from it find the next row in the page, and any row the
// list keeps drawn wherever it scrolls. Rows may differ in height: a row drawn once keeps its measured
// pitch, any other takes the run's usual one.

export interface RunPlace {
  // Rows in the run, and the distance from one row's top to the next one's for a row not measured.
  count: number;
  pitch: number;
  // The run's top in the scrolled content, and the part of that content in view.
  top: number;
  scrollTop: number;
  height: number;
  // The pitch of each row measured so far, by row.
  measured?: readonly (number | undefined)[];
  // Rows drawn beyond each edge of the view; spareRows unless given.
  spare?: number;
}

// Rows drawn beyond each edge of the view, so that a short scroll shows rows already laid out.
export const spareRows = 6;

// Where each row begins below the run's top, and after them where a row after the last would begin.
export function rowTops({ count, pitch, measured = [] }: Pick<RunPlace, "count" | "pitch" | "measured">): number[] {
  const tops = [0];
  for (let row = 0; row < count; row++) tops.push(tops[row]! + (measured[row] ?? pitch));
  return tops;
}

// The row at a height below the run's top, with the fraction of the way through it; before the run and
// after it, rows of the usual pitch are counted on.
function rowAt(tops: readonly number[], pitch: number, y: number): number {
  const count = tops.length - 1;
  if (y < 0) return y / pitch;
  if (y >= tops[count]!) return count + (y - tops[count]!) / pitch;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (tops[middle]! <= y) low = middle;
    else high = middle - 1;
  }
  return low + (y - tops[low]!) / (tops[low + 1]! - tops[low]!);
}

export function rowsToDraw(place: RunPlace, focused: number | null, kept: readonly number[] = [],
  tops: readonly number[] = rowTops(place)): number[] {
  const { count, pitch, spare = spareRows } = place;
  if (count === 0 || pitch <= 0) return [];
  const clamp = (row: number) => Math.min(count, Math.max(0, row));
  const first = clamp(Math.floor(rowAt(tops, pitch, place.scrollTop - place.top)) - spare);
  const end = clamp(Math.ceil(rowAt(tops, pitch, place.scrollTop + place.height - place.top)) + spare);
  const near = focused === null ? [] : [focused - 1, focused, focused + 1];
  const extra = [...new Set([...kept, ...near])].filter((row) => row >= 0 && row < count && (row < first || row >= end));
  extra.sort((a, b) => a - b);
  const rows: number[] = [];
  for (const row of extra) if (row < first) rows.push(row);
  for (let row = first; row < end; row++) rows.push(row);
  for (const row of extra) if (row >= end) rows.push(row);
  return rows;
}
