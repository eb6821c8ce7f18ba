import { StandInStore } from "../shell/standin.svelte";

// The welcome window's store; for now it holds what the stand-in page shows.
export class WelcomeStore extends StandInStore {}
