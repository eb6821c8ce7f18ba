import { levelHistoryLength } from "../../viewmodel/meter";

export interface MeterBar {
  height: number;
  quiet: boolean;
}

// The 40 bars of the level meter, filled from the right: the newest level is the last bar.
export function meterBars(levels: readonly number[]): MeterBar[] {
  const shown = levels.slice(-levelHistoryLength);
  const bars: MeterBar[] = [];
  for (let index = 0; index < levelHistoryLength - shown.length; index++) bars.push({ height: 4, quiet: true });
  for (const value of shown) bars.push({ height: Math.max(4, Math.round(4 + value * 52)), quiet: value < 0.05 });
  return bars;
}
