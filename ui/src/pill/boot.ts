import { pageCommands, pageEvents } from "../api/layer";
import { startWindow, type StartedPage } from "../api/start";
import PillPage from "./PillPage.svelte";
import { PillStore } from "./PillStore.svelte";

export function mountPill(): StartedPage {
  return startWindow(PillPage, new PillStore(pageCommands, pageEvents), { small: true });
}
