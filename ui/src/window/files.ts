// The address under which the page may load a local file the core has admitted (screenshots, the frozen
// screen): the shell's "asset" scheme inside the program's windows, the host's own asset path under the
// loopback test host.
export function localFileAddress(path: string): string {
  const escaped = path.split("/").map(encodeURIComponent).join("/");
  const rooted = escaped.startsWith("/") ? escaped : `/${escaped}`;
  return window.__quorvaleBridge !== undefined ? `asset://localhost${rooted}` : `/__quorvale/asset${rooted}`;
}
