import { StandInStore } from "../shell/standin.svelte";

// The popup window's store; for now it holds what the stand-in page shows.
export class PopupStore extends StandInStore {}
