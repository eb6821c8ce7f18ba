// Where the in-window menu goes: never closer than 8 px to an edge, pulled left so 216 px fit (or the whole
// menu and 16 px, when it is wider), and above its anchor when asked or when it would run past the bottom.
export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

const edge = 8;
const reservedWidth = 216;
const anchorGap = 4;

export function menuLeft(x: number, viewportWidth: number, menuWidth = 0): number {
  return Math.max(edge, Math.min(x, viewportWidth - Math.max(reservedWidth, menuWidth + 2 * edge)));
}

export function menuTop(
  y: number,
  menuHeight: number,
  above: boolean,
  anchor: Pick<Box, "top"> | null,
  viewportHeight: number,
): number {
  if (!above && y + menuHeight <= viewportHeight - edge) return y;
  const bottom = anchor ? anchor.top - anchorGap : viewportHeight - edge;
  return Math.max(edge, bottom - menuHeight);
}
