export interface SelectItem {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SegmentedOption {
  value: string;
  label: string;
  icon?: string;
  title?: string;
}

// The option an arrow key moves to, wrapping around; null for any other key.
export function steppedIndex(key: string, current: number, count: number): number | null {
  const step = key === "ArrowRight" || key === "ArrowDown" ? 1 : key === "ArrowLeft" || key === "ArrowUp" ? -1 : 0;
  if (step === 0 || count === 0) return null;
  return (((current + step) % count) + count) % count;
}
