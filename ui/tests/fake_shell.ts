import type { ShellEvent } from "../src/window/bridge";

// The window shell's side of the bridge, for pages under test: every call is recorded and answered by the
// test's handler, and events are pushed to the page's sinks.
export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export class FakeShell {
  calls: Call[] = [];
  handler: (call: Call) => unknown = () => null;
  private sinks: ((event: ShellEvent) => void)[] = [];

  install(): void {
    Object.defineProperty(window, "__quorvaleBridge", {
      configurable: true,
      value: {
        label: async () => "main",
        invoke: async (command: string, args: Record<string, unknown>) => {
          const call = { command, args };
          this.calls.push(call);
          return this.handler(call);
        },
        onEvent: (sink: (event: ShellEvent) => void) => this.sinks.push(sink),
      },
    });
  }

  emit(event: string, payload: unknown): void {
    for (const sink of this.sinks) sink({ event, payload });
  }

  // Answers program commands by name; a function is called with the arguments, and its throw is a rejection.
  answer(answers: Record<string, unknown>): void {
    this.handler = ({ command, args }) => {
      if (command.startsWith("event.")) return null;
      if (!(command in answers)) throw `unknown command ${command}`;
      const answer = answers[command];
      return typeof answer === "function" ? (answer as (args: unknown) => unknown)(args) : answer;
    };
  }

  callsOf(command: string): Call[] {
    return this.calls.filter((call) => call.command === command);
  }
}

// One shell per test file: the page's transport is chosen once.
export const shell = new FakeShell();
shell.install();
