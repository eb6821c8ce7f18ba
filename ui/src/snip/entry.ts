import "../api/global.css";
import { pageCommands, pageEvents } from "../api/layer";
import { startWindow } from "../api/start";
import SnipPage from "./SnipPage.svelte";
import { SnipStore } from "./SnipStore.svelte";

startWindow(SnipPage, new SnipStore(pageCommands, pageEvents), { small: true });
