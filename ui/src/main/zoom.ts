// The reading zoom: eight steps, kept in the page's local storage while it is not the actual size.
export const zoomSteps = [0.8, 0.9, 1, 1.15, 1.3, 1.5, 1.75, 2] as const;
export const zoomStorageKey = "quorvale.readingZoom";
const near = 0.000001;

export function nextZoom(zoom: number, direction: 1 | -1): number {
  if (direction > 0) return zoomSteps.find((step) => step > zoom + near) ?? zoomSteps[zoomSteps.length - 1]!;
  return [...zoomSteps].reverse().find((step) => step < zoom - near) ?? zoomSteps[0];
}

export function formatZoom(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function loadZoom(): number {
  try {
    const stored = Number(storage()?.getItem(zoomStorageKey) ?? "1");
    return zoomSteps.find((step) => Math.abs(step - stored) < near) ?? 1;
  } catch {
    return 1;
  }
}

export function saveZoom(zoom: number): void {
  try {
    if (Math.abs(zoom - 1) < near) storage()?.removeItem(zoomStorageKey);
    else storage()?.setItem(zoomStorageKey, String(zoom));
  } catch {
    // A page without storage keeps the zoom for this session only.
  }
}
