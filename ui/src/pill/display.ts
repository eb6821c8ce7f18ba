import type { RecordingStatus } from "@generated/types";
import { formatElapsed } from "../viewmodel/format";
import { systemAudioOff } from "../viewmodel/meter";

export interface PillDisplay {
  label: string;
  stopping: boolean;
  micOnly: boolean;
}

// The core sends its status at transitions only, so the time is the recorded time plus the clock's since.
export function pillDisplay(status: RecordingStatus, receivedAt: number, lastTick: number): PillDisplay {
  if (!status.recording) return { label: "", stopping: true, micOnly: false };
  return {
    label: formatElapsed(status.elapsedMs + (lastTick - receivedAt)),
    stopping: false,
    micOnly: systemAudioOff(status.capture),
  };
}
