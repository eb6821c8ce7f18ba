import type { Stop } from "../src/api/events";

// A window store's command layer and events under test: commands are answered by name (a handler may hold
// its answer back through `deferred`, and its throw is the command's failure), every call is recorded, and
// events are fired by the test.
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

type Handler = (...args: never[]) => unknown;

export class FakeCommandLayer<Commands extends object> {
  calls: [string, unknown[]][] = [];
  handlers: Record<string, Handler> = {};
  stopped = 0;
  private listeners = new Map<string, Set<(payload: unknown) => void>>();

  readonly commands = new Proxy({} as Commands, {
    get: (_, name: string) =>
      async (...args: unknown[]) => {
        this.calls.push([name, args]);
        const handler = this.handlers[name];
        if (!handler) throw { code: "unknown", message: `no answer for ${name}` };
        return (handler as (...values: unknown[]) => unknown)(...args);
      },
  });

  answer(handlers: Record<string, Handler>): void {
    Object.assign(this.handlers, handlers);
  }

  emit(event: string, payload: unknown = null): void {
    for (const listener of this.listeners.get(event) ?? []) listener(payload);
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(name: string): unknown[][] {
    return this.calls.filter(([command]) => command === name).map(([, args]) => args);
  }

  // A subscription to `event`, as the events module answers it.
  protected listen(event: string, callback: (payload: unknown) => void): Promise<Stop> {
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    set.add(callback);
    return Promise.resolve(async () => {
      set.delete(callback);
      this.stopped += 1;
    });
  }
}
