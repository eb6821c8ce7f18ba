import { ControlsStore } from "../shell/standin.svelte";

// The welcome window's store; for now it holds what the stand-in page shows, with the shared controls.
export class WelcomeStore extends ControlsStore {}
