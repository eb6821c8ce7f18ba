import type { SharePreview } from "@generated/types";
import { flushSync } from "svelte";
import { afterEach, describe, expect, test } from "vitest";
import type { MainStore } from "../../src/main/MainStore.svelte";
import ShareDialog from "../../src/main/share/ShareDialog.svelte";
import { entry, FakeCore, library, settle } from "./fake_core";
import { $, mountPart, takeDownPart } from "./mounted_part";

// The share dialog over a store whose dialog the test opens: what it lets the user choose and what OK sends.
let store: MainStore | null = null;

afterEach(takeDownPart);

function click(selector: string): void {
  $(selector)!.click();
  flushSync();
}

const shot = (file: string, offsetMs: number) => ({ file, offsetMs, bytes: 1_000_000, path: `/lib/Alpha/a1/${file}` });

async function opened(preview: Partial<SharePreview>) {
  const core = new FakeCore();
  library(core, { Alpha: [entry("a1")] });
  core.answer({ emailRecording: () => ({ path: "/d/x.zip", file: "x.zip", bytes: 1 }) });
  store = core.store();
  await store.init();
  await settle();
  mountPart(store, ShareDialog);
  store.share.shareDialog = {
    action: "email",
    project: "Alpha",
    folder: "a1",
    preview: { title: "Weekly", kind: "meeting", detail: "Meeting", name: "Weekly", output: null, transcript: null, audio: null, shots: [], ...preview },
    defaults: store.share.shareDefaults("Alpha", "a1"),
  };
  flushSync();
  return core;
}

describe("the share dialog", () => {
  test("a recording with only audio opens with nothing chosen; audio can be chosen for a zip only", async () => {
    const core = await opened({ audio: { file: "audio.m4a", bytes: 2_000_000 } });
    const ok = $<HTMLButtonElement>("#share-ok")!;
    expect(ok.disabled).toBe(true);
    expect($("#share-audio")!.getAttribute("aria-checked")).toBe("false");
    click("#share-audio");
    expect(ok.disabled).toBe(false);
    expect($("#share-size")!.textContent).toBe("About 1.9 MB");
    click('#share-format [data-value="html"]');
    expect($<HTMLButtonElement>("#share-audio")!.disabled).toBe(true);
    expect($("#share-audio .size")!.textContent).toBe("Zip only");
    expect($("#share-audio")!.getAttribute("aria-checked")).toBe("false");
    expect(ok.disabled).toBe(true);
    click('#share-format [data-value="zip"]');
    expect($("#share-audio")!.getAttribute("aria-checked")).toBe("true");
    click("#share-ok");
    await settle();
    expect(core.callsOf("emailRecording")).toEqual([
      [{ project: "Alpha", folder: "a1", format: "zip", output: false, transcript: false, audio: true, shots: [] }],
    ]);
  });

  test("the thumbnails choose screenshots: mixed while some are, 0 of 3 with no size when none is", async () => {
    await opened({ output: { file: "prompt.md", bytes: 100 }, shots: [shot("a.png", 1000), shot("b.png", 61_000), shot("c.png", 3_600_000)] });
    expect($("#share-output .label")!.textContent).toBe("Prompt");
    const thumbs = [...document.querySelectorAll<HTMLButtonElement>(".thumbs .thumb")];
    expect(thumbs.map((thumb) => thumb.getAttribute("aria-label"))).toEqual([
      "Screenshot at 00:01", "Screenshot at 01:01", "Screenshot at 1:00:00",
    ]);
    expect($("#share-shots")!.getAttribute("aria-checked")).toBe("true");
    thumbs[1]!.click();
    flushSync();
    expect($("#share-shots")!.getAttribute("aria-checked")).toBe("mixed");
    expect($("#share-shots .label")!.textContent).toBe("Screenshots 2 of 3");
    thumbs[0]!.click();
    thumbs[2]!.click();
    flushSync();
    expect($("#share-shots .label")!.textContent).toBe("Screenshots 0 of 3");
    expect($("#share-shots .size")!.textContent).toBe("");
    click("#share-shots");
    expect($("#share-shots")!.getAttribute("aria-checked")).toBe("true");
    expect(thumbs.every((thumb) => thumb.getAttribute("aria-pressed") === "true")).toBe(true);
  });

  test("above 20 MiB an e-mail shows the warning in place of the size, naming the audio while it is in", async () => {
    await opened({ output: { file: "summary.md", bytes: 1000 }, audio: { file: "audio.m4a", bytes: 22_000_000 } });
    expect($("#share-size")!.textContent).toBe("About 2 KB");
    click("#share-audio");
    expect($("#share-size")).toBe(null);
    expect($("#share-warn")!.textContent).toContain("Leave out the audio or some screenshots");
    click("#share-cancel");
    expect(store!.share.shareDialog).toBe(null);
  });
});
