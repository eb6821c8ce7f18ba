import { ERROR_PROVIDERS, type ErrorCode } from "@generated/errors";
import type { AppError } from "@generated/types";
import { ioSentence } from "./ioSentences";

export type { AppError };
export type { ErrorCode };

// Any failure as the pages see it: a core error keeps its code and message (an input/output error's bare
// kind name told as a sentence), and the service it names; a plain text or a script error becomes code
// "unknown". The core and the pages are built from one error
// list, so a code that is a text is one of its codes.
export function toAppError(value: unknown): AppError {
  if (typeof value === "object" && value !== null) {
    const record = value as { code?: unknown; message?: unknown; provider?: unknown };
    const code = typeof record.code === "string" ? (record.code as ErrorCode) : "unknown";
    const message = typeof record.message === "string" ? record.message : textOf(value);
    const error: AppError = { code, message: code === "io_error" ? ioSentence(message) : message };
    const provider = ERROR_PROVIDERS.find((known) => known === record.provider);
    if (provider !== undefined) error.provider = provider;
    return error;
  }
  return { code: "unknown", message: textOf(value) };
}

// An object without a message of its own reads as its JSON rather than "[object Object]".
function textOf(value: unknown): string {
  if (typeof value === "object" && value !== null && !(value instanceof Error)) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}
