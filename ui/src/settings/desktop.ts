import type { ProxyOrigin } from "@generated/types";
import { fileManagerName } from "../api/platform";

// The texts that name this desktop's own places: its file manager and where its proxy is set.

export function revealLabel(): string {
  return `Show in ${fileManagerName()}`;
}

export function proxySettingsPlace(): string {
  return "the desktop's network settings";
}

export function systemName(): string {
  return "the desktop";
}

export function checkingSystemProxy(): string {
  return "Checking the desktop's proxy settings…";
}

// Every origin the record names has its label, though this desktop's reader answers "desktop".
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
  return "with a cloud drive syncing it to this folder";
}

export function noSystemProxyLine(): string {
  return `No proxy is set in ${proxySettingsPlace()}, so Quorvale connects directly`;
}

export function proxyScriptLine(): string {
  return `The desktop uses an automatic proxy configuration script, which Quorvale can't read. If requests fail, choose Manual and enter the proxy's address.`;
}

export function proxyAutoDetectLine(): string {
  return `The desktop is set to find a proxy automatically, which Quorvale can't do. If you are behind a proxy, choose Manual and enter its address.`;
}
