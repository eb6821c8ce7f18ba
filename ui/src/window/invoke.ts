import { transport } from "./bridge";

// One call through the window shell: a program command (snake_case) or one of the shell's own (with a dot).
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport().invoke(command, args) as Promise<T>;
}

export function windowLabel(): Promise<string> {
  return transport().label();
}

// The address under which the page may load a local file the core has admitted: the shell's "asset"
// scheme inside the program, the loopback host's own path outside it.
export function assetAddress(path: string): string {
  const escaped = path.split("/").map(encodeURIComponent).join("/");
  return window.__quorvaleBridge ? `asset://localhost${escaped}` : `/__quorvale/asset${escaped}`;
}
