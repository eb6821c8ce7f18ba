import "../api/global.css";
import { pageCommands, pageEvents } from "../api/layer";
import { startWindow } from "../api/start";
import WelcomePage from "./WelcomePage.svelte";
import { WelcomeStore } from "./WelcomeStore.svelte";

startWindow(WelcomePage, new WelcomeStore(pageCommands, pageEvents), { small: true });
