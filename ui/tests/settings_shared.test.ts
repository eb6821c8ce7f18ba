import { describe, expect, test } from "vitest";
import { acceleratorFromEvent, acceleratorKeys, acceleratorText, type KeyPress } from "../src/controls/ShortcutRecorder/accelerator";
import * as shared from "../src/controls/ShortcutRecorder/settingsShared";

function key(fields: Partial<KeyPress>): KeyPress {
  return { key: "", code: "", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...fields };
}

describe("acceleratorFromEvent", () => {
  test.each([
    [{ key: "S", code: "KeyS", ctrlKey: true, shiftKey: true }, "CommandOrControl+Shift+S"],
    [{ key: "r", code: "KeyR", ctrlKey: true, altKey: true, shiftKey: true }, "CommandOrControl+Alt+Shift+R"],
    [{ key: "F5", code: "F5", altKey: true }, "Alt+F5"],
    [{ key: " ", code: "Space", shiftKey: true }, "Shift+Space"],
    [{ key: "!", code: "Digit1", shiftKey: true }, "Shift+1"],
    [{ key: "1", code: "Numpad1", ctrlKey: true }, "CommandOrControl+1"],
    [{ key: "ф", code: "KeyA", ctrlKey: true }, "CommandOrControl+A"],
    [{ key: "Tab", code: "Tab", shiftKey: true }, "Shift+Tab"],
    [{ key: "ArrowUp", code: "ArrowUp", ctrlKey: true }, "CommandOrControl+Up"],
    [{ key: "Escape", code: "Escape", altKey: true }, "Alt+Esc"],
    [{ key: "-", code: "Minus", ctrlKey: true }, "CommandOrControl+-"],
    [{ key: "Shift", code: "ShiftLeft", shiftKey: true }, undefined],
    [{ key: "Control", code: "ControlLeft", ctrlKey: true }, undefined],
    [{ key: "Meta", code: "MetaLeft", metaKey: true }, undefined],
    [{ key: "a", code: "KeyA" }, undefined],
    [{ key: "a", code: "KeyA", metaKey: true }, undefined],
    [{ key: "Tab", code: "Tab" }, undefined],
  ])("%j records %j", (fields, accelerator) => {
    expect(acceleratorFromEvent(key(fields))).toBe(accelerator);
  });
});

describe("acceleratorText and acceleratorKeys", () => {
  test.each([
    ["CommandOrControl+Shift+Space", "Ctrl+Shift+Space", ["Ctrl+", "Shift+", "Space"]],
    ["Control+Shift+S", "Ctrl+Shift+S", ["Ctrl+", "Shift+", "S"]],
    ["cmdorctrl + alt + k", "Ctrl+alt+k", ["Ctrl+", "alt+", "k"]],
    ["CTRL+F1", "Ctrl+F1", ["Ctrl+", "F1"]],
    ["Alt+F5", "Alt+F5", ["Alt+", "F5"]],
  ])("%j reads %j", (accelerator, text, caps) => {
    expect(acceleratorText(accelerator)).toBe(text);
    expect(acceleratorKeys(accelerator)).toEqual(caps);
  });
});

describe("formatDownloadSize", () => {
  test.each([
    [0, "1 MB"],
    [499_999, "1 MB"],
    [80_000_000, "80 MB"],
    [999_999_999, "1000 MB"],
    [1_000_000_000, "1.0 GB"],
    [1_600_000_000, "1.6 GB"],
  ])("%i bytes is %s", (bytes, text) => {
    expect(shared.formatDownloadSize(bytes)).toBe(text);
  });
});

describe("downloadPercent and downloadProgressText", () => {
  test.each([
    [{ received: 1_100_000_000, total: 1_600_000_000 }, 68, "68 % · 1.1 of 1.6 GB"],
    [{ received: 80_000_000, total: 1_600_000_000 }, 5, "5 % · 80 MB of 1.6 GB"],
    [{ received: 20_000_000, total: 40_000_000 }, 50, "50 % · 20 of 40 MB"],
    [{ received: 5, total: 0 }, 0, "0 % · 1 of 1 MB"],
    [{ received: 2_000_000, total: 1_000_000 }, 100, "100 % · 2 of 1 MB"],
    [{ received: 999, total: 1000 }, 99, "99 % · 1 of 1 MB"],
  ])("%j is %i %%, %s", (progress, percent, text) => {
    expect(shared.downloadPercent(progress)).toBe(percent);
    expect(shared.downloadProgressText(progress)).toBe(text);
  });
});

describe("parseEndpoint", () => {
  test.each([
    ["http://localhost:11434", { scheme: "http:", host: "localhost" }],
    ["https://[::1]:8443/api", { scheme: "https:", host: "::1" }],
    ["HTTP://Example.COM", { scheme: "http:", host: "example.com" }],
    ["localhost:11434", { scheme: "localhost:", host: "" }],
    ["not a url", null],
    ["", null],
  ])("%j is %j", (text, endpoint) => {
    expect(shared.parseEndpoint(text)).toEqual(endpoint);
  });
});

describe("isPlainRemoteHttp", () => {
  test.each([
    ["https://ollama.lan:11434", false],
    ["http://localhost:11434", false],
    ["http://LocalHost:11434", false],
    ["  http://127.0.0.1:11434  ", false],
    ["http://127.12.0.255", false],
    ["http://[::1]:11434", false],
    ["http://0.0.0.0:11434", true],
    ["http://ollama.lan:11434", true],
    ["http://192.168.1.20", true],
    ["http://127.0.0.1.evil.example", true],
    ["ollama.lan", false],
    ["", false],
  ])("%j is %s", (text, plain) => {
    expect(shared.isPlainRemoteHttp(text)).toBe(plain);
  });

  test("the default Ollama address is the local one", () => {
    expect(shared.isPlainRemoteHttp(shared.defaultOllamaBaseUrl)).toBe(false);
    expect(shared.parseEndpoint(shared.defaultOllamaBaseUrl)).toEqual({ scheme: "http:", host: "localhost" });
  });
});

describe("parentFolder", () => {
  test.each([
    ["C:\\Users\\ann\\Music", "C:\\Users\\ann"],
    ["/home/ann/Music/", "/home/ann/Music"],
    ["/home", ""],
    ["Music", "Music"],
  ])("%j is %j", (path, parent) => {
    expect(shared.parentFolder(path)).toBe(parent);
  });
});

describe("displayPath", () => {
  const cloud = "/home/ann/iCloudDrive";
  test.each([
    ["C:\\Users\\ann", null, "~"],
    ["C:\\Users\\ann\\Documents", null, "~\\Documents"],
    ["D:\\Users\\bob\\x", null, "~\\x"],
    ["C:\\Users", null, "C:\\Users"],
    ["C:\\users\\ann\\x", null, "C:\\users\\ann\\x"],
    ["/home/ann", null, "~"],
    ["/home/ann/Music/Talks", null, "~/Music/Talks"],
    ["/home", null, "/home"],
    ["/srv/audio", null, "/srv/audio"],
    [cloud, cloud, "iCloud Drive"],
    [`${cloud}/Voice/Memos`, cloud, "iCloud Drive › Voice › Memos"],
    [`${cloud}Other`, cloud, "~/iCloudDriveOther"],
  ])("%j under %j is %j", (path, root, shown) => {
    expect(shared.displayPath(path, root)).toBe(shown);
  });
});

describe("audioImportExtensions", () => {
  test("the import help lists them with dots in the order given", () => {
    expect(shared.audioImportExtensions.map((extension) => `.${extension}`).join(", ")).toBe(
      ".m4a, .mp4, .m4b, .mp3, .wav, .aif, .aiff, .aifc, .caf, .flac, .ogg, .oga",
    );
  });
});
