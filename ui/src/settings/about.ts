import type { AppInfo, UpdateStatus } from "@generated/types";
import { asSentence, formatSize } from "../viewmodel/format";

// The update section's lines and the licence list, as the About pane shows them.

// Which step of updating a failed status ended: a status says only "failed", so the pane tells a failed
// check from a failed download by the state it left. Null where that is not known.
export type UpdateStep = "check" | "download";

export function failedUpdateStep(
  before: UpdateStatus | null,
  status: UpdateStatus,
  known: UpdateStep | null,
): UpdateStep | null {
  if (status.state !== "failed") return null;
  switch (before?.state) {
    case "checking":
      return "check";
    case "downloading":
      return "download";
    case "failed":
      return known;
    default:
      // Nothing is downloaded before a check has found a version.
      return status.version === null ? "check" : null;
  }
}

// The core says every failed step as a failed update; a failed check keeps the core's reason but says
// what failed as the pane's other lines do.
const updateFailure = "Could not update Quorvale: ";

function failedLine(error: string | null, step: UpdateStep | null): string {
  if (error === null) return "Could not check for updates.";
  if (step === "check" && error.startsWith(updateFailure)) {
    return asSentence(`Could not check for updates: ${error.slice(updateFailure.length)}`);
  }
  return asSentence(error);
}

export function updatePercent(update: UpdateStatus | null): number | null {
  if (!update || !update.total) return null;
  return Math.min(100, Math.round((update.received / update.total) * 100));
}

export function updateStatusLine(update: UpdateStatus | null, failedStep: UpdateStep | null = null): string {
  if (!update) return "";
  const version = update.version ?? "";
  switch (update.state) {
    case "idle":
      return "Not checked yet.";
    case "checking":
      return "Checking for updates…";
    case "upToDate":
      return "You have the newest version.";
    case "available":
      return `Quorvale ${version} is available.`;
    case "downloading": {
      const percent = updatePercent(update);
      return `Downloading Quorvale ${version}… ${percent !== null ? `${percent}%` : formatSize(update.received)}`;
    }
    case "ready":
      return `Quorvale ${version} is ready. It installs when you quit.`;
    case "failed":
      return failedLine(update.error, failedStep);
  }
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function updateDetailLine(
  info: AppInfo | null,
  update: UpdateStatus | null,
  checkedAt: Date | null,
  now: Date = new Date(),
  locale?: string,
): string {
  const version = info?.version ?? update?.current ?? null;
  let line = version !== null ? `Quorvale ${version}`.trim() : "";
  if (checkedAt) {
    const day = sameDay(checkedAt, now)
      ? "today"
      : checkedAt.toLocaleDateString(locale, { day: "numeric", month: "short" });
    const time = checkedAt.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
    line += ` · checked ${day} at ${time}`;
  }
  return line;
}

export interface LicenceComponent {
  kind: string;
  name: string;
  version: string;
  license: string;
  url?: string;
  texts: number[];
}

export interface LicenceList {
  version: string;
  platform: string;
  components: LicenceComponent[];
  texts: string[];
}

// The native core's own library packages carry this kind in the licence list.
export const nativeKind = "native";

export const licenceGroups = [
  { kind: "engine", title: "Engines", note: "Bundled with the app: writing and transcription on this computer." },
  { kind: "model", title: "Models", note: "Downloaded when you turn on writing or transcription on this computer." },
  { kind: nativeKind, title: "App", note: "The system libraries that the app's native core is built on." },
  { kind: "web", title: "Interface", note: "The packages that the app's windows are built with." },
] as const;

// The list as the core answers it; anything of another shape is no list.
export function readLicenceList(value: unknown): LicenceList | null {
  if (!value || typeof value !== "object") return null;
  const list = value as Partial<LicenceList>;
  if (!Array.isArray(list.components) || !Array.isArray(list.texts)) return null;
  return {
    version: String(list.version ?? ""),
    platform: String(list.platform ?? ""),
    texts: list.texts.map(String),
    components: list.components
      .filter((entry): entry is LicenceComponent => !!entry && typeof entry === "object")
      .map((entry) => ({
        kind: String(entry.kind ?? ""),
        name: String(entry.name ?? ""),
        version: String(entry.version ?? ""),
        license: String(entry.license ?? ""),
        ...(typeof entry.url === "string" && entry.url ? { url: entry.url } : {}),
        texts: Array.isArray(entry.texts) ? entry.texts.filter((index) => Number.isInteger(index)) : [],
      })),
  };
}

export function matchesLicenceFilter(component: LicenceComponent, filter: string): boolean {
  const text = filter.trim().toLowerCase();
  if (!text) return true;
  return component.name.toLowerCase().includes(text) || component.license.toLowerCase().includes(text);
}
