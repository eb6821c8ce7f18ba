// The road between a page and the program. Inside the program's windows the shell injects a bridge
// (window.__quorvaleBridge) before any page script runs. The loopback test host has no injection: there
// the page talks to its own origin over HTTP, with the same messages.

export interface ShellAnswer {
  ok: boolean;
  answer: unknown;
}

export interface ShellEvent {
  event: string;
  payload: unknown;
}

export interface Transport {
  label(): Promise<string>;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  onEvent(sink: (event: ShellEvent) => void): void;
}

interface InjectedBridge {
  label(): Promise<string>;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  onEvent(sink: (event: ShellEvent) => void): void;
}

declare global {
  interface Window {
    __quorvaleBridge?: InjectedBridge;
  }
}

const loopbackPrefix = "/__quorvale";

class LoopbackTransport implements Transport {
  private readonly labelPromise: Promise<string>;
  private sinks: ((event: ShellEvent) => void)[] = [];

  constructor() {
    this.labelPromise = this.post("hello", { page: location.pathname }).then((answer) => {
      const label = String((answer as { label: unknown }).label);
      const stream = new EventSource(`${loopbackPrefix}/events?window=${encodeURIComponent(label)}`);
      stream.onmessage = (message) => {
        const event = JSON.parse(message.data) as ShellEvent;
        for (const sink of this.sinks) sink(event);
      };
      return new Promise<string>((resolve) => {
        stream.onopen = () => resolve(label);
      });
    });
  }

  label(): Promise<string> {
    return this.labelPromise;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const label = await this.labelPromise;
    return this.post("invoke", { window: label, command, args });
  }

  onEvent(sink: (event: ShellEvent) => void): void {
    this.sinks.push(sink);
  }

  private async post(path: string, body: unknown): Promise<unknown> {
    const response = await fetch(`${loopbackPrefix}/${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(await response.text());
    const reply = (await response.json()) as ShellAnswer;
    if (!reply.ok) throw reply.answer;
    return reply.answer;
  }
}

let chosen: Transport | undefined;

export function transport(): Transport {
  chosen ??= window.__quorvaleBridge ?? new LoopbackTransport();
  return chosen;
}
