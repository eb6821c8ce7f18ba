// Which rows of a long run of equal rows the list draws: those in view with a few spare on each side, and
// the focused row with its neighbours, so that Tab and Shift+Tab from it find the next row in the page.

export interface RunPlace {
  // Rows in the run, and the distance from one row's top to the next one's.
  count: number;
  pitch: number;
  // The run's top in the scrolled content, and the part of that content in view.
  top: number;
  scrollTop: number;
  height: number;
}

// Rows drawn beyond each edge of the view, so that a short scroll shows rows already laid out.
export const spareRows = 6;

export function rowsToDraw(place: RunPlace, focused: number | null): number[] {
  const { count, pitch } = place;
  if (count === 0 || pitch <= 0) return [];
  const clamp = (row: number) => Math.min(count, Math.max(0, row));
  const first = clamp(Math.floor((place.scrollTop - place.top) / pitch) - spareRows);
  const end = clamp(Math.ceil((place.scrollTop + place.height - place.top) / pitch) + spareRows);
  const rows: number[] = [];
  const near = focused === null ? [] : [focused - 1, focused, focused + 1].filter((row) => row >= 0 && row < count);
  for (const row of near) if (row < first) rows.push(row);
  for (let row = first; row < end; row++) rows.push(row);
  for (const row of near) if (row >= end) rows.push(row);
  return rows;
}
