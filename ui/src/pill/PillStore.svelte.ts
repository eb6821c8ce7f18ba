import { StandInStore } from "../shell/standin.svelte";

// The pill window's store; for now it holds what the stand-in page shows.
export class PillStore extends StandInStore {}
