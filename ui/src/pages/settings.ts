import "../api/global.css";
import PageShell from "../shell/PageShell.svelte";
import { startPage } from "../shell/start";

startPage(PageShell);
