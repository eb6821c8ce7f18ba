import type { Access, PermissionKind, PermissionsStatus } from "@generated/types";

// The welcome window's steps and permission rows.

export const WELCOME_STEPS = ["welcome", "shortcuts", "access"] as const;
export const WELCOME_STEP_KEY = "quorvale.welcomeStep";
const LAST_STEP = WELCOME_STEPS.length - 1;

export interface PermissionRow {
  kind: PermissionKind;
  title: string;
  why: string;
  access: Access;
  state: string;
  // The button's text; none when granted.
  action: string | null;
}

export const ACCESS_LABELS: Record<Access, string> = { granted: "On", denied: "Off", notAsked: "Off" };

export type StepStorage = () => Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function readWelcomeStep(storage: StepStorage): number {
  try {
    const text = storage().getItem(WELCOME_STEP_KEY);
    const step = text === null ? 0 : Number(text);
    return Number.isInteger(step) && step >= 0 && step <= LAST_STEP ? step : 0;
  } catch {
    return 0;
  }
}

export function saveWelcomeStep(storage: StepStorage, step: number): void {
  try {
    if (step === 0) storage().removeItem(WELCOME_STEP_KEY);
    else storage().setItem(WELCOME_STEP_KEY, String(step));
  } catch {
    // A step that is not kept starts the next page load at the first step.
  }
}

export function clampStep(step: number): number {
  return Math.min(Math.max(step, 0), LAST_STEP);
}

// This desktop reports no screen-recording permission, so only the microphone has a row.
export function permissionRows(permissions: PermissionsStatus | null): PermissionRow[] {
  if (permissions === null) return [];
  const access = permissions.microphone;
  return [
    {
      kind: "microphone",
      title: "Microphone",
      why: "To hear you.",
      access,
      state: ACCESS_LABELS[access],
      action: access === "granted" ? null : "Open Settings",
    },
  ];
}

export function allGranted(permissions: PermissionsStatus | null): boolean {
  if (permissions === null) return false;
  return permissions.microphone === "granted" && (permissions.screenRecording ?? "granted") === "granted";
}
