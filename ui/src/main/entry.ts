import "../api/global.css";
import { pageCommands, pageEvents } from "../api/layer";
import { startWindow } from "../shell/start";
import MainPage from "./MainPage.svelte";
import { ControlsStore } from "../shell/standin.svelte";

startWindow(MainPage, new ControlsStore(pageCommands, pageEvents));
