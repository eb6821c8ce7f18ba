import { transport, type ShellEvent } from "./bridge";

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
      message: typeof record.message === "string" ? record.message : String(value),
    };
  }
  return { code: "unknown", message: String(value) };
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport().invoke(command, args) as Promise<T>;
}

export function windowLabel(): Promise<string> {
  return transport().label();
}

type Callback = (payload: unknown) => void;
const callbacks = new Map<number, { event: string; callback: Callback }>();
let nextHandler = 1;
let sinkInstalled = false;

function deliver(event: ShellEvent): void {
  for (const entry of callbacks.values()) {
    if (entry.event === event.event) entry.callback(event.payload);
  }
}

// Subscribes to an event sent to this window or to all windows. Settles with the stop function once the
// shell has registered the listener.
export async function listen(event: string, callback: Callback): Promise<() => Promise<void>> {
  if (!sinkInstalled) {
    transport().onEvent(deliver);
    sinkInstalled = true;
  }
  const handler = nextHandler++;
  await invoke("event.listen", { event, handler });
  callbacks.set(handler, { event, callback });
  return async () => {
    callbacks.delete(handler);
    await invoke("event.unlisten", { event, handler });
  };
}
