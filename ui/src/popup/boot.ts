import { pageCommands, pageEvents } from "../api/layer";
import { startWindow, type StartedPage } from "../api/start";
import QuickStartPopup from "./QuickStartPopup.svelte";
import { PopupStore, type QuickSubmit } from "./PopupStore.svelte";

export interface PopupOptions {
  // Replaces the start through `quick_start`.
  submit?: QuickSubmit;
}

export function mountQuickStartPopup(options: PopupOptions = {}): StartedPage {
  return startWindow(QuickStartPopup, new PopupStore(pageCommands, pageEvents, options.submit), { small: true });
}
