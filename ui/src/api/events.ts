import { transport, type ShellEvent } from "../window/bridge";
import { connectEvents, type EventName, type Subscription } from "@generated/page_events";
import { toAppError } from "./errors";
import { invoke } from "../window/invoke";

// The listeners of the program's events are generated from the catalogue; written here are the shell's
// side of listening, the one listener that does more than hand its payload on, and the shell's own drag
// notifications.
export * from "@generated/page_events";

type Callback = (payload: unknown) => void;
const callbacks = new Map<number, { event: string; callback: Callback }>();
let nextHandler = 1;
let sinkInstalled = false;

function deliver(event: ShellEvent): void {
  for (const entry of [...callbacks.values()]) {
    if (entry.event === event.event) entry.callback(event.payload);
  }
}

// Events sent to this window or to all windows, each payload handed to the callback as it came.
function listenPayload(event: EventName | "drag-drop", callback: Callback): Subscription {
  if (!sinkInstalled) {
    transport().onEvent(deliver);
    sinkInstalled = true;
  }
  const handler = nextHandler++;
  callbacks.set(handler, { event, callback });
  return invoke("event.listen", { event, handler }).then(
    () => async () => {
      if (!callbacks.delete(handler)) return;
      await invoke("event.unlisten", { event, handler });
    },
    (failure: unknown) => {
      callbacks.delete(handler);
      throw failure;
    },
  );
}

export const SETTINGS_TABS = ["general", "models", "import", "shortcuts", "network", "about"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

// "keys" is the older name of the models tab.
export function normalizeSettingsTab(tab: unknown): SettingsTab | null {
  if (tab === "keys") return "models";
  return (SETTINGS_TABS as readonly unknown[]).includes(tab) ? (tab as SettingsTab) : null;
}

connectEvents({ listen: listenPayload, toAppError });

// Files dragged over the window, as the shell reports them (physical pixels; "leave" has no paths).
export interface DragDropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}
export function listenDragDrop(callback: (event: DragDropEvent) => void): Subscription {
  return listenPayload("drag-drop", (payload) => callback(payload as DragDropEvent));
}

export function listenSettingsTab(callback: (tab: SettingsTab) => void): Subscription {
  return listenPayload("settings-tab", (payload) => {
    const tab = normalizeSettingsTab(payload);
    if (tab !== null) callback(tab);
  });
}
