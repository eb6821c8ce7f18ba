import { StandInStore } from "../shell/standin.svelte";

// The snip window's store; for now it holds what the stand-in page shows.
export class SnipStore extends StandInStore {}
