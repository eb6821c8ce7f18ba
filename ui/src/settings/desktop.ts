import type { ProxyOrigin } from "@generated/types";
import { fileManagerName, platform } from "../api/platform";

// The texts that name this desktop's own places: its file manager and where its proxy is set.
const windows = () => platform() === "windows";

export function revealLabel(): string {
  return `Show in ${fileManagerName()}`;
}

export function proxySettingsPlace(): string {
  return windows() ? "Settings › Network & internet › Proxy" : "the desktop's network settings";
}

export function systemName(): string {
  return windows() ? "Windows" : "the desktop";
}

export function checkingSystemProxy(): string {
  return windows() ? "Checking the Windows proxy settings…" : "Checking the desktop's proxy settings…";
}

export function proxyOriginLabel(origin: ProxyOrigin | null): string {
  switch (origin) {
    case "windows":
      return "Windows proxy settings";
    case "macos":
      return "macOS proxy settings";
    case "desktop":
      return "the desktop's proxy settings";
    default:
      return "the HTTPS_PROXY environment variable";
  }
}

// How a voice memo from the iPhone reaches a folder on this computer that no cloud drive of Apple's syncs.
export function syncedFolderHint(): string {
  return windows() ? "with iCloud for Windows or OneDrive syncing it to this folder" : "with a cloud drive syncing it to this folder";
}

export function noSystemProxyLine(): string {
  return `No proxy is set in ${proxySettingsPlace()}, so Quorvale connects directly`;
}

export function proxyScriptLine(): string {
  const subject = windows() ? "Windows uses" : "The desktop uses";
  return `${subject} an automatic proxy configuration script, which Quorvale can't read. If requests fail, choose Manual and enter the proxy's address.`;
}

export function proxyAutoDetectLine(): string {
  const subject = windows() ? "Windows is" : "The desktop is";
  return `${subject} set to find a proxy automatically, which Quorvale can't do. If you are behind a proxy, choose Manual and enter its address.`;
}
