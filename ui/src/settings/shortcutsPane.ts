import type { HotCornerStatus } from "@generated/types";

// Why the hot corner's controls are greyed, when the core says it cannot watch the corners here.
export function hotCornerUnavailableNote(status: HotCornerStatus | null): string | null {
  if (!status || status.supported) return null;
  return status.reason === "wayland"
    ? "The hot corner needs an X11 session: under Wayland no program may watch the pointer at the screen's corners."
    : "The hot corner is not available on this system.";
}
