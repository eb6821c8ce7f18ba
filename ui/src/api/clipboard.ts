import type { AppError } from "./errors";
import { invoke } from "../window/invoke";

// Clipboard writes go through the window shell: a page may write but never read it. Every failure reads
// as the one clipboard error.
export const clipboardError: AppError = { code: "clipboard_failed", message: "Could not write to the clipboard" };

async function write(command: string, args: Record<string, unknown>): Promise<void> {
  try {
    await invoke(command, args);
  } catch {
    throw clipboardError;
  }
}

export function writeClipboardText(text: string): Promise<void> {
  return write("clipboard.write_text", { text });
}

// Rich text for the programs that take it, with the plain text for the rest; when the rich text cannot be
// written the plain text still is.
export async function writeClipboardHtml(html: string, altText: string): Promise<void> {
  try {
    await write("clipboard.write_html", { html, altText });
  } catch {
    await writeClipboardText(altText);
  }
}
