import {
  connectCommands,
  licenses as licenseText,
  openSettings as openSettingsTab,
  revealTemplates as revealProjectTemplates,
} from "@generated/page_commands";
import { toAppError } from "./errors";
import { invoke } from "../window/invoke";

// The page functions of the program's commands, generated from the catalogue: each answers its data or
// throws an AppError; the four commands the core answers itself are forwarded as they come. Written here
// are only the three that do more than their command.
connectCommands({ invoke, toAppError });

export * from "@generated/page_commands";

// The licence document: JSON text from the core, parsed; none when the core has none.
export async function licenses(): Promise<unknown> {
  const text = await licenseText();
  return text ? (JSON.parse(text) as unknown) : null;
}

// These two send null for a left-out argument rather than leaving the key out.
export function revealTemplates(project: string | null = null): Promise<null> {
  return revealProjectTemplates(project);
}

export function openSettings(tab: string | null = null): Promise<null> {
  return openSettingsTab(tab);
}
