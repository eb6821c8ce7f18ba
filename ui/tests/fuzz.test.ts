import { describe, expect, test } from "vitest";
import { isImportablePath, normalizeSettingsTab, toAppError } from "../src/api";
import { acceleratorFromEvent, acceleratorKeys } from "../src/controls/ShortcutRecorder/accelerator";
import { displayPath, isPlainRemoteHttp, parseEndpoint } from "../src/controls/ShortcutRecorder/settingsShared";
import { formatFolderDate, formatFolderDateShort, pushLevel, withScreenshotRoot } from "../src/viewmodel";

// Outside input (folder names, documents, dropped paths, typed addresses, key presses, event payloads)
// through the page functions that read it: seeded random text near the shapes they expect. None may throw.
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const next = random(0x5eed);
const alphabet = ["2", "0", "1", "9", "-", ".", "/", "\\", ":", "[", "]", "(", ")", "!", "\n", " ", "a", "S", "shot-", ".png", "http://", "127.", "~", "é", "\u{1F600}", "\u0000", "+", "Ctrl"];
function text(maxParts = 24): string {
  let out = "";
  const parts = Math.floor(next() * maxParts);
  for (let i = 0; i < parts; i++) out += alphabet[Math.floor(next() * alphabet.length)];
  return out;
}

const rounds = 4000;

describe("fuzzed outside input", () => {
  test("folder dates pass unknown names through unchanged", () => {
    for (let i = 0; i < rounds; i++) {
      const name = next() < 0.5 ? `2025${text(4)}-${text(4)}` : text();
      const long = formatFolderDate(name);
      const short = formatFolderDateShort(name, 2025);
      if (!/^\d{8}-\d{4}(-\d+)?$/.test(name)) {
        expect(long).toBe(name);
        expect(short).toBe(name);
      }
    }
  });

  test("documents, paths, addresses and payloads never throw", () => {
    for (let i = 0; i < rounds; i++) {
      const markdown = text(40);
      const shown = withScreenshotRoot(markdown, text());
      expect(shown === markdown || shown.startsWith(markdown.trimEnd())).toBe(true);
      isImportablePath(text());
      displayPath(text(), next() < 0.5 ? null : text(6));
      const address = text();
      expect(typeof isPlainRemoteHttp(address)).toBe("boolean");
      parseEndpoint(address);
      normalizeSettingsTab(text(3));
      expect(typeof toAppError(next() < 0.5 ? text() : { code: next() < 0.5 ? text() : 1, message: next() }).code).toBe("string");
    }
  });

  test("key presses give an accelerator with a modifier, or nothing", () => {
    for (let i = 0; i < rounds; i++) {
      const press = { key: text(2), code: text(2), ctrlKey: next() < 0.5, altKey: next() < 0.3, shiftKey: next() < 0.3, metaKey: next() < 0.2 };
      const accelerator = acceleratorFromEvent(press);
      if (accelerator !== undefined) {
        expect(accelerator).toMatch(/^(CommandOrControl|Alt|Shift)\+/);
        expect(acceleratorKeys(accelerator).length).toBeGreaterThan(0);
      }
    }
  });

  test("levels stay within 0 to 1 and 40 values", () => {
    let history: number[] = [];
    for (let i = 0; i < rounds; i++) {
      const mic = (next() - 0.3) * 4;
      const system = next() < 0.3 ? null : next() < 0.1 ? Number.NaN : (next() - 0.3) * 4;
      history = pushLevel(history, { mic, system });
      expect(history.length).toBeLessThanOrEqual(40);
      const last = history.at(-1)!;
      expect(last >= 0 && last <= 1).toBe(true);
    }
  });
});
