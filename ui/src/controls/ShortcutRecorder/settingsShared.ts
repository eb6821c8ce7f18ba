import { audioExtensions } from "../../api/pickers";

// Constants and small functions that the settings window's panes share.

export const defaultOllamaBaseUrl = "http://localhost:11434";
export const defaultOllamaModel = "llama3.2";

// The import help lists the same types that the page offers for import.
export const audioImportExtensions = audioExtensions;

export interface DownloadProgress {
  received: number;
  total: number;
}

// Decimal units, as model sizes are given.
export function formatDownloadSize(bytes: number): string {
  if (bytes >= 1_000_000_000) return `${(bytes / 1e9).toFixed(1)} GB`;
  return `${Math.max(1, Math.round(bytes / 1e6))} MB`;
}

export function downloadPercent(progress: DownloadProgress): number {
  if (!(progress.total > 0)) return 0;
  return Math.min(100, Math.floor((progress.received * 100) / progress.total));
}

export function downloadProgressText(progress: DownloadProgress): string {
  const received = formatDownloadSize(progress.received);
  const total = formatDownloadSize(progress.total);
  const unit = (size: string) => size.slice(size.lastIndexOf(" "));
  const shownReceived = unit(received) === unit(total) ? received.slice(0, received.lastIndexOf(" ")) : received;
  return `${downloadPercent(progress)} % · ${shownReceived} of ${total}`;
}

export function parseEndpoint(text: string): { scheme: string; host: string } | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return { scheme: url.protocol, host: url.hostname.replace(/^\[(.*)\]$/, "$1") };
}

const loopbackV4 = /^127(\.\d{1,3}){3}$/;

// An Ollama address that sends transcripts unencrypted to another machine.
export function isPlainRemoteHttp(text: string): boolean {
  const endpoint = parseEndpoint(text.trim());
  if (!endpoint || endpoint.scheme !== "http:") return false;
  const host = endpoint.host.toLowerCase();
  return !(host === "localhost" || host === "::1" || loopbackV4.test(host));
}

export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return cut < 0 ? path : path.slice(0, cut);
}

// A drive, "\Users\" and one folder name; or, on this desktop, "/home/" and one folder name. The drive
// form is kept so folders typed or stored in that form still show shortened.
const windowsHome = /^[A-Za-z]:\\Users\\[^\\/]+(?=$|[\\/])/;
const linuxHome = /^\/home\/[^/]+(?=$|\/)/;

export function displayPath(path: string, cloudRoot: string | null): string {
  if (cloudRoot && (path === cloudRoot || path.startsWith(`${cloudRoot}/`) || path.startsWith(`${cloudRoot}\\`))) {
    const rest = path
      .slice(cloudRoot.length)
      .split(/[\\/]/)
      .filter((part) => part !== "");
    return ["iCloud Drive", ...rest].join(" › ");
  }
  const home = windowsHome.exec(path) ?? linuxHome.exec(path);
  if (home) return `~${path.slice(home[0].length)}`;
  return path;
}
