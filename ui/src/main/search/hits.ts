import type { RecordingType } from "@generated/types";

// The kinds the results can be narrowed to, in the order of their chips.
export const searchKinds: readonly RecordingType[] = ["meeting", "brainstorm", "prompt"];

