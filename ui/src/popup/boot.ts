import { pageCommands, pageEvents } from "../api/layer";
import { startWindow, type StartedPage } from "../api/start";
import PopupPage from "./PopupPage.svelte";
import { PopupStore } from "./PopupStore.svelte";

export function mountPopup(): StartedPage {
  return startWindow(PopupPage, new PopupStore(pageCommands, pageEvents), { small: true });
}
