import "../api/global.css";
import { pageCommands } from "../api/layer";
import { startWindow } from "../api/start";
import { holdKeyboard } from "../window/window";
import WelcomePage from "./WelcomePage.svelte";
import { WelcomeStore } from "./WelcomeStore.svelte";

startWindow(WelcomePage, new WelcomeStore({ ...pageCommands, holdKeyboard }), { small: true });
