import "../api/global.css";
import { pageCommands, pageEvents } from "../api/layer";
import { pickFolder } from "../api/pickers";
import { holdKeyboard } from "../window/window";
import { startWindow } from "../api/start";
import SettingsWindow from "./SettingsWindow.svelte";
import { SettingsStore } from "./SettingsStore.svelte";

startWindow(SettingsWindow, new SettingsStore({ ...pageCommands, pickFolder, holdKeyboard }, pageEvents));
