import type { SnipArea } from "@generated/types";

// The snip overlay's geometry: points and rectangles in CSS pixels of the overlay, the answer as fractions
// of the screen, so the page's scaling does not matter.

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const WHOLE_SCREEN: SnipArea = { x: 0, y: 0, w: 1, h: 1 };

// Closer than this on both axes, a press and a release are a click.
const DRAG_THRESHOLD = 4;

export function movedEnough(a: Point, b: Point): boolean {
  return Math.abs(b.x - a.x) >= DRAG_THRESHOLD || Math.abs(b.y - a.y) >= DRAG_THRESHOLD;
}

const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), max);

export function dragRect(a: Point, b: Point, width: number, height: number): Rect {
  const x0 = clamp(Math.min(a.x, b.x), width);
  const y0 = clamp(Math.min(a.y, b.y), height);
  const x1 = clamp(Math.max(a.x, b.x), width);
  const y1 = clamp(Math.max(a.y, b.y), height);
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

export function normaliseArea(start: Point, end: Point, width: number, height: number): SnipArea {
  if (!movedEnough(start, end) || width <= 0 || height <= 0) return WHOLE_SCREEN;
  const rect = dragRect(start, end, width, height);
  if (rect.w < 1 || rect.h < 1) return WHOLE_SCREEN;
  return { x: rect.x / width, y: rect.y / height, w: rect.w / width, h: rect.h / height };
}

// The area in the frozen picture's own pixels: the picture has the monitor's physical pixels, the overlay
// its CSS pixels.
export function sizeLabel(rect: Rect, width: number, height: number, naturalWidth: number, naturalHeight: number): string {
  const sx = naturalWidth > 0 && width > 0 ? naturalWidth / width : 1;
  const sy = naturalHeight > 0 && height > 0 ? naturalHeight / height : 1;
  return `${Math.round(rect.w * sx)} × ${Math.round(rect.h * sy)}`;
}

// The label goes inside the area when there is no room for it below.
export function labelInside(rect: Rect, height: number): boolean {
  return rect.y + rect.h + 30 > height;
}
