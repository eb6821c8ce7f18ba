import { afterEach, describe, expect, test, vi } from "vitest";
import "./fake_shell";
import { startPage } from "../src/api/start";
import ReadyProbe from "./ReadyProbe.svelte";

afterEach(() => {
  document.body.replaceChildren();
  document.documentElement.className = "";
});

describe("startPage", () => {
  test("it mounts into #app with the guard on, settles when the page is ready, and its teardown removes both", async () => {
    const app = document.body.appendChild(document.createElement("div"));
    app.id = "app";
    const page = startPage(ReadyProbe);
    await page.ready;
    expect(document.querySelector("#app #probe")?.textContent).toBe("ready");
    expect(document.documentElement.classList.contains("platform-linux")).toBe(true);
    const print = new KeyboardEvent("keydown", { key: "p", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(print);
    expect(print.defaultPrevented).toBe(true);
    page.teardown();
    await vi.waitFor(() => expect(document.querySelector("#probe")).toBeNull());
    const again = new KeyboardEvent("keydown", { key: "p", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(again);
    expect(again.defaultPrevented).toBe(false);
  });

  test("without #app the page mounts into the body", async () => {
    const page = startPage(ReadyProbe, { small: true });
    await page.ready;
    expect(document.body.querySelector(":scope > #probe")).not.toBeNull();
    page.teardown();
  });
});
