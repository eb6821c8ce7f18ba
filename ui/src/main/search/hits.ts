import type { RecordingType } from "@generated/types";
import type { IconName } from "../../controls/Icon/icons";

// The kinds the results can be narrowed to, in the order of their chips.
export const searchKinds: readonly RecordingType[] = ["meeting", "brainstorm", "prompt"];

export function hitIcon(kind: RecordingType | null): IconName {
  switch (kind) {
    case "meeting":
      return "people";
    case "brainstorm":
      return "bulb";
    case "prompt":
      return "terminal";
    default:
      return "mic";
  }
}
