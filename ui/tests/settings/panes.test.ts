import type { ProxyCheck, TransformProvider, TranscriptionEngine } from "@generated/types";
import { describe, expect, test } from "vitest";
import {
  failedUpdateStep,
  matchesLicenceFilter,
  readLicenceList,
  updateDetailLine,
  updateStatusLine,
  type UpdateStep,
} from "../../src/settings/about";
import { helpId, helpParagraphs } from "../../src/settings/help";
import { cloudFolderName, folderItems, otherFolder } from "../../src/settings/importPane";
import { checkDetail, formChanged, type ProxyChoice } from "../../src/settings/network";
import {
  downloadLiveLine,
  engineStatusText,
  keyRows,
  plainRemoteOllamaHost,
  promptShown,
} from "../../src/settings/transcription";
import { keyStatus, model, updateRecord } from "./fake_settings";

describe("the key rows", () => {
  // engine, writer, writing key stored, separate key asked for →
  //   the key row above Language, the writing key row, the shared-key note under Writing.
  test.each([
    ["openai", "openai", false, false, "openai: For transcription and writing", null, true],
    ["openai", "openai", false, true, "openai: For transcription and writing",
      "openai_writing: For writing only; until you save one, writing uses the key above", false],
    ["openai", "openai", true, false, "openai: For transcription",
      "openai_writing: For writing only; clear it to use the key above again", false],
    ["openai", "claude", false, false, "openai: For transcription", "anthropic: For writing with Claude", false],
    ["openai", "claude_code", false, false, "openai: For transcription", null, false],
    ["openai", "ollama", true, false, "openai: For transcription", null, false],
    ["openai", "local", false, false, "openai: For transcription", null, false],
    ["whisper", "openai", false, false, null, "openai: For writing", false],
    ["whisper", "openai", true, false, null, "openai_writing: For writing", false],
    ["whisper", "openai", false, true, null, "openai_writing: For writing", false],
    ["whisper", "claude", false, false, null, "anthropic: For writing with Claude", false],
    ["whisper", "ollama", false, false, null, null, false],
  ] as const)("%s with %s (writing key %s, asked %s)", (engine, writer, stored, separateKey, above, writing, shared) => {
    const rows = keyRows({
      engine: engine as TranscriptionEngine,
      writer: writer as TransformProvider,
      keys: keyStatus({ openai_writing: stored }),
      separateKey,
    });
    const shown = (row: typeof rows.writing) => (row ? `${row.provider}: ${row.note}` : null);
    expect([shown(rows.transcription), shown(rows.writing), rows.sharedKeyNote]).toEqual([above, writing, shared]);
  });

  test("only the separate writing key row goes back to the shared key when cleared", () => {
    const separate = keyRows({ engine: "openai", writer: "openai", keys: keyStatus(), separateKey: true });
    const plain = keyRows({ engine: "whisper", writer: "openai", keys: keyStatus(), separateKey: false });
    expect([separate.writing?.separate, separate.writing?.label]).toEqual([true, "OpenAI writing key"]);
    expect([plain.writing?.separate, plain.writing?.label]).toEqual([false, "OpenAI key"]);
  });
});

describe("the model prompt and status", () => {
  test.each([
    ["asked, model missing", true, model(), false, true],
    ["not asked, model missing", false, model(), false, false],
    ["saved as local, model missing", false, model(), true, true],
    ["a download runs", false, model({ state: "downloading" }), false, true],
    ["the model is ready", true, model({ state: "ready" }), true, false],
    ["the build has none", true, model({ available: false }), true, false],
    ["the status is unknown", true, null, true, false],
  ] as const)("%s: shown %s", (_, asked, status, savedLocal, shown) => {
    expect(promptShown(asked, status, savedLocal)).toBe(shown);
  });

  test.each([
    [null, false, "openai", "Checking local transcription…"],
    [null, true, "openai", "Could not check the local model"],
    [model({ available: false }), false, "whisper", "Local transcription is not included in this build."],
    [model({ state: "ready", size: 874_188_075 }), false, "whisper", "Model ready (874 MB): transcription stays on this computer"],
    [model(), false, "whisper", "A new model is available: download it below."],
    [model({ state: "ready" }), false, "openai", ""],
  ] as const)("status %j, failed %s, engine %s reads %j", (status, failed, engine, text) => {
    expect(engineStatusText(status, failed, engine)).toBe(text);
  });

  test.each([
    [0, ""],
    [24, ""],
    [25, "Model download 25 %"],
    [74, "Model download 50 %"],
    [99, "Model download 75 %"],
    [100, "Model download 100 %"],
  ])("at %i %% the live line says %j", (percent, line) => {
    expect(
      downloadLiveLine({ state: "downloading", received: percent, total: 100, errorCode: null, errorMessage: null }),
    ).toBe(line);
  });

  test.each([
    ["http://192.168.1.20:11434", "192.168.1.20"],
    ["  http://ollama.lan:11434 ", "ollama.lan"],
    ["http://localhost:11434", null],
    ["http://127.0.0.7:11434", null],
    ["http://[::1]:11434", null],
    ["https://ollama.lan", null],
    ["not a url", null],
  ])("the Ollama address %j warns about %j", (address, host) => {
    expect(plainRemoteOllamaHost(address)).toBe(host);
  });
});

describe("help texts and rows", () => {
  test("an introduction and an option paragraph", () => {
    expect(helpParagraphs("How it works.\n\n**System**\nUses the system's proxy.\n  \n\n**Manual**  \n Yours. ")).toEqual([
      { kind: "plain", text: "How it works." },
      { kind: "option", name: "System", body: "Uses the system's proxy." },
      { kind: "option", name: "Manual", body: "Yours." },
    ]);
  });

  test("a bold word inside a line is no option heading", () => {
    expect(helpParagraphs("Use **this** one.")).toEqual([{ kind: "plain", text: "Use **this** one." }]);
  });

  test.each([
    ["Auto-import", undefined, "auto-import"],
    ["Hot corner", undefined, "hot-corner"],
    ["Don't use for", undefined, "don-t-use-for"],
    ["Quorvale folder", "choose-root", "choose-root"],
  ])("the row %j for %j has the help id %j", (label, target, id) => {
    expect(helpId(label, target)).toBe(id);
  });
});

describe("the import folder choices", () => {
  const suggestion = "/home/ann/iCloudDrive/Quorvale Import";

  test.each([
    ["no folder, no suggestion", null, null, ["Other folder…"]],
    ["the saved folder is the suggestion", suggestion, suggestion, ["iCloud Drive › Quorvale Import", "Other folder…"]],
    ["another folder", "/home/ann/Audio", suggestion, ["iCloud Drive › Quorvale Import", "~/Audio", "Other folder…"]],
    ["a folder without a suggestion", "/srv/audio", null, ["/srv/audio", "Other folder…"]],
  ])("%s", (_, folder, suggested, labels) => {
    const items = folderItems(folder, suggested);
    expect(items.map((item) => item.label)).toEqual(labels);
    expect(items.at(-1)?.value).toBe(otherFolder);
  });

  test("the folder help names the folder in iCloud Drive, and nothing for one outside it", () => {
    expect(cloudFolderName(`${suggestion}/Team`, suggestion)).toBe("iCloud Drive › Quorvale Import › Team");
    expect(cloudFolderName("/home/ann/Audio", suggestion)).toBeNull();
    expect(cloudFolderName("/home/ann/Audio", null)).toBeNull();
  });
});

describe("the manual proxy form", () => {
  const manual: ProxyChoice = { mode: "manual", url: "http://proxy.lan:3128", username: "ann", bypass: "" };

  test.each([
    ["System chosen", { ...manual, mode: "system" }, manual, "", false],
    ["Manual chosen while System is saved", manual, { ...manual, mode: "system" }, "", true],
    ["the saved values", manual, manual, "", false],
    ["the saved values with spaces", { ...manual, url: " http://proxy.lan:3128 " }, manual, "", false],
    ["a typed password", manual, manual, "secret", true],
    ["another address", { ...manual, url: "http://other.lan:3128" }, manual, "", true],
    ["another bypass list", { ...manual, bypass: "*.lan" }, manual, "", true],
  ] as const)("%s: changed %s", (_, form, saved, password, changed) => {
    expect(formChanged({ ...form, password }, saved)).toBe(changed);
  });

  test.each([
    [{ service: "OpenAI", ok: true, via: null, error: null }, "Reached directly"],
    [{ service: "OpenAI", ok: true, via: "127.0.0.1:3128", error: null }, "Reached through 127.0.0.1:3128"],
    [{ service: "Anthropic", ok: false, via: null, error: "no answer within 15 seconds" }, "No answer within 15 seconds"],
    [{ service: "Anthropic", ok: false, via: null, error: null }, "Failed"],
  ] as ProxyCheck[][])("%j reads %j", (check, detail) => {
    expect(checkDetail(check as ProxyCheck)).toBe(detail);
  });
});

describe("the About pane", () => {
  test.each([
    [null, ""],
    [updateRecord(), "Not checked yet."],
    [updateRecord({ state: "checking" }), "Checking for updates…"],
    [updateRecord({ state: "upToDate" }), "You have the newest version."],
    [updateRecord({ state: "available", version: "1.1.0" }), "Quorvale 1.1.0 is available."],
    [updateRecord({ state: "downloading", version: "1.1.0", received: 421, total: 1000 }), "Downloading Quorvale 1.1.0… 42%"],
    [updateRecord({ state: "downloading", version: "1.1.0", received: 3_355_443 }), "Downloading Quorvale 1.1.0… 3.2 MB"],
    [updateRecord({ state: "ready", version: "1.1.0" }), "Quorvale 1.1.0 is ready. It installs when you quit."],
    [updateRecord({ state: "failed" }), "Could not check for updates."],
  ])("%j reads %j", (status, line) => {
    expect(updateStatusLine(status)).toBe(line);
  });

  // A failed status reads by the step that failed; the core's reason stays, and the line is a sentence.
  const refused = "Could not update Quorvale: the server did not answer";
  test.each([
    [refused, "check", "Could not check for updates: the server did not answer."],
    [refused, "download", "Could not update Quorvale: the server did not answer."],
    [refused, null, "Could not update Quorvale: the server did not answer."],
    ["Could not update Quorvale: the proxy 10.0.0.1:3128 is not valid.", "check",
      "Could not check for updates: the proxy 10.0.0.1:3128 is not valid."],
    ["The signature does not match", "check", "The signature does not match."],
    [null, "download", "Could not check for updates."],
  ] as [string | null, UpdateStep | null, string][])("failed with %j in the %s step reads %j", (error, step, line) => {
    expect(updateStatusLine(updateRecord({ state: "failed", error }), step)).toBe(line);
  });

  // before, after, the step known before → the step the failure ended.
  test.each([
    [updateRecord({ state: "checking" }), updateRecord({ state: "failed", version: "1.1.0" }), null, "check"],
    [updateRecord({ state: "downloading", version: "1.1.0" }), updateRecord({ state: "failed", version: "1.1.0" }), null, "download"],
    [updateRecord({ state: "failed", version: "1.1.0" }), updateRecord({ state: "failed", version: "1.1.0" }), "download", "download"],
    [null, updateRecord({ state: "failed" }), null, "check"],
    [null, updateRecord({ state: "failed", version: "1.1.0" }), null, null],
    [updateRecord({ state: "checking" }), updateRecord({ state: "available", version: "1.1.0" }), "check", null],
  ] as const)("after %j, %j with %j known failed in %j", (before, status, known, step) => {
    expect(failedUpdateStep(before, status, known)).toBe(step);
  });

  test("the detail line ends with the checked time, today or on its day", () => {
    const now = new Date(2026, 11, 16, 9, 41);
    const info = { name: "Quorvale", version: "1.0.0" };
    expect(updateDetailLine(info, null, null, now, "en-GB")).toBe("Quorvale 1.0.0");
    expect(updateDetailLine(null, updateRecord({ current: "0.9.0" }), new Date(2026, 11, 16, 9, 5), now, "en-GB")).toBe(
      "Quorvale 0.9.0 · checked today at 09:05",
    );
    expect(updateDetailLine(info, null, new Date(2026, 11, 3, 18, 30), now, "en-GB")).toBe(
      "Quorvale 1.0.0 · checked 3 Dec at 18:30",
    );
  });

  test("the licence filter matches names and licences in any case; odd entries are read safely", () => {
    const list = readLicenceList({
      version: "1.0.0",
      platform: "linux-x86_64",
      components: [
        { kind: "web", name: "svelte", version: "5", license: "MIT", texts: [0] },
        { kind: "native", name: "libmitm", version: "1", license: "GPL-2.0-only", texts: ["x", 1] },
        { kind: "native", name: "zlib", version: "1.3", license: "Zlib", url: 7, texts: null },
        null,
      ],
      texts: ["MIT text", "GPL text"],
    });
    expect(list?.components).toHaveLength(3);
    expect(list?.components[1]?.texts).toEqual([1]);
    expect(list?.components[2]).not.toHaveProperty("url");
    const matching = list!.components.filter((component) => matchesLicenceFilter(component, " mit "));
    expect(matching.map((component) => component.name)).toEqual(["svelte", "libmitm"]);
    expect(readLicenceList({ packages: [] })).toBeNull();
  });
});
