import type { PipelineProgress } from "../../viewmodel/detail";

export interface ProgressStep {
  label: string;
  value: string;
  state: "done" | "now" | "later";
}

// The four steps of a recording being processed; the second is current while transcribing, the third after.
export function progressStepList(progress: PipelineProgress): ProgressStep[] {
  const current = progress.stage === "transcribing" ? 1 : 2;
  const transcribing =
    progress.stage === "transforming"
      ? "Done"
      : progress.chunk
        ? `${progress.chunk.index} of ${progress.chunk.total}`
        : "";
  const rows: [string, string][] = [
    ["Audio saved", ""],
    ["Transcribing", transcribing],
    [`Writing ${progress.output}`, ""],
    ["Done", ""],
  ];
  return rows.map(([label, value], index) => ({
    label,
    value,
    state: index < current ? "done" : index === current ? "now" : "later",
  }));
}
