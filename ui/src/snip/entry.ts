import "../api/global.css";
import { pageCommands, pageEvents } from "../api/layer";
import { startWindow } from "../api/start";
import { assetAddress } from "../window/invoke";
import SnipOverlay from "./SnipOverlay.svelte";
import { SnipStore } from "./SnipStore.svelte";

startWindow(SnipOverlay, new SnipStore({ ...pageCommands, assetAddress }, pageEvents), { small: true });
