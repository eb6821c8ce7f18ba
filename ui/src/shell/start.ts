import { mount } from "svelte";
import "../api/global.css";
import PageShell from "./PageShell.svelte";

// Every page starts the same way until its own content is built.
export function startPage(): void {
  mount(PageShell, { target: document.getElementById("app")! });
}
