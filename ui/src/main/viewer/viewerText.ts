import type { DetailModel } from "../../viewmodel/detail";

// The short message the viewer's body shows in place of a document, or null.
export function viewerMessage(model: DetailModel): string | null {
  switch (model.kind) {
    case "no-projects":
      return "No recordings yet. Press the shortcut or Start recording to make one.";
    case "loading":
      return "Loading…";
    case "no-selection":
      return model.emptyProject
        ? "Summaries and transcripts appear here once you record."
        : "Select a recording to read its summary.";
    case "recording":
      return "Recording…";
    case "missing":
      return model.message;
    default:
      return null;
  }
}
