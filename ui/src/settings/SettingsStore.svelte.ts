import { ControlsStore } from "../shell/standin.svelte";

// The settings window's store; for now it holds what the stand-in page shows.
export class SettingsStore extends ControlsStore {}
