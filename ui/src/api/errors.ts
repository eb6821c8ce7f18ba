export interface AppError {
  code: string;
  message: string;
}

// Any failure as the pages see it: a core error keeps its code and message; a plain text or a script error
// becomes code "unknown".
export function toAppError(value: unknown): AppError {
  if (typeof value === "object" && value !== null) {
    const record = value as { code?: unknown; message?: unknown };
    return {
      code: typeof record.code === "string" ? record.code : "unknown",
      message: typeof record.message === "string" ? record.message : textOf(value),
    };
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
