import type { ProxyCheck, ProxyMode, Settings } from "@generated/types";

// The proxy choice as saved, and the manual form's rule for when it holds something to save.

export interface ProxyChoice {
  mode: ProxyMode;
  url: string;
  username: string;
  bypass: string;
}

export interface ProxyForm extends ProxyChoice {
  password: string;
}

export function savedProxyChoice(settings: Settings | null): ProxyChoice {
  return {
    mode: settings?.proxyMode ?? "system",
    url: settings?.proxyUrl ?? "",
    username: settings?.proxyUsername ?? "",
    bypass: settings?.proxyBypass ?? "",
  };
}

export function sameChoice(a: ProxyChoice, b: ProxyChoice): boolean {
  return a.mode === b.mode && a.url === b.url && a.username === b.username && a.bypass === b.bypass;
}

export function formChanged(form: ProxyForm, saved: ProxyChoice): boolean {
  if (form.mode !== "manual") return false;
  return (
    saved.mode !== "manual" ||
    form.url.trim() !== saved.url ||
    form.username.trim() !== saved.username ||
    form.bypass.trim() !== saved.bypass ||
    form.password !== ""
  );
}

export function checkDetail(check: ProxyCheck): string {
  if (check.ok) return check.via ? `Reached through ${check.via}` : "Reached directly";
  if (!check.error) return "Failed";
  return check.error.charAt(0).toUpperCase() + check.error.slice(1);
}
