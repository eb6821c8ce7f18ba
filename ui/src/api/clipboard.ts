import { toAppError } from "./errors";
import { invoke } from "../window/invoke";

// Clipboard writes go through the window shell: a page may write but never read it.
async function write(command: string, args: Record<string, unknown>): Promise<void> {
  try {
    await invoke(command, args);
  } catch (failure) {
    throw toAppError(failure);
  }
}

export function writeClipboardText(text: string): Promise<void> {
  return write("clipboard.write_text", { text });
}

// Rich text for the programs that take it, with the plain text for the rest.
export function writeClipboardHtml(html: string, altText: string): Promise<void> {
  return write("clipboard.write_html", { html, altText });
}
