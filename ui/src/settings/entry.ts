import "../api/global.css";
import { pageCommands, pageEvents } from "../api/layer";
import { startWindow } from "../shell/start";
import SettingsPage from "./SettingsPage.svelte";
import { SettingsStore } from "./SettingsStore.svelte";

startWindow(SettingsPage, new SettingsStore(pageCommands, pageEvents));
