import { pageCommands, pageEvents } from "../api/layer";
import { startWindow, type StartedPage } from "../api/start";
import RecordingPill from "./RecordingPill.svelte";
import { PillStore } from "./PillStore.svelte";

export function mountRecordingPill(clock: () => number = Date.now): StartedPage {
  return startWindow(RecordingPill, new PillStore(pageCommands, pageEvents, clock), { small: true });
}
