import { transport } from "./bridge";

// One call through the window shell: a program command (snake_case) or one of the shell's own (with a dot).
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport().invoke(command, args) as Promise<T>;
}

export function windowLabel(): Promise<string> {
  return transport().label();
}
