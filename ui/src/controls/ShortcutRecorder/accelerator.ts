// Accelerators are key names joined by "+", such as "CommandOrControl+Shift+Space"; the core parses them.

export type KeyPress = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

const modifierKeys = new Set(["Meta", "Control", "Alt", "Shift", "OS"]);
const keyNames: Record<string, string> = {
  " ": "Space",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Escape: "Esc",
};

// One key press as an accelerator, or nothing: a modifier alone, or a key without Ctrl, Alt or Shift.
// The super key is not a modifier here.
export function acceleratorFromEvent(event: KeyPress): string | undefined {
  if (modifierKeys.has(event.key)) return undefined;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("CommandOrControl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (parts.length === 0) return undefined;
  let key = keyNames[event.key] ?? event.key;
  // Letters and digits by their place on the keyboard, whatever the layout and Shift make of them.
  const letter = /^Key([A-Z])$/.exec(event.code);
  const digit = /^Digit([0-9])$/.exec(event.code);
  if (letter) key = letter[1]!;
  else if (digit) key = digit[1]!;
  else if (key.length === 1) key = key.toUpperCase();
  return [...parts, key].join("+");
}

const controlNames = new Set(["commandorcontrol", "cmdorctrl", "control", "ctrl"]);

export function acceleratorText(accelerator: string): string {
  return accelerator
    .split("+")
    .map((part) => part.trim())
    .map((part) => (controlNames.has(part.toLowerCase()) ? "Ctrl" : part))
    .join("+");
}

// The key caps of an accelerator; each but the last keeps its "+".
export function acceleratorKeys(accelerator: string): string[] {
  const caps = acceleratorText(accelerator).split("+");
  return caps.map((cap, index) => (index < caps.length - 1 ? `${cap}+` : cap));
}

// A message as the page shows it: every accelerator in it in the recorder's form ("Ctrl+Shift+S").
export function acceleratorsInText(message: string): string {
  return message.replace(/[A-Za-z0-9]+(?:\+[A-Za-z0-9]+)+/g, (found) =>
    found.split("+").some((part) => controlNames.has(part.toLowerCase())) ? acceleratorText(found) : found,
  );
}
