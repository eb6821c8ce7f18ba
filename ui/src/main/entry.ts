import "../api/global.css";
import { pageCommands, pageEvents } from "../api/layer";
import { startWindow } from "../api/start";
import MainWindow from "./MainWindow.svelte";
import { MainStore } from "./MainStore.svelte";

startWindow(MainWindow, new MainStore(pageCommands, pageEvents));
