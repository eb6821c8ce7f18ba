// What the main window's confirmation dialog shows and does; the store holds one at a time.
export interface DialogSpec {
  title: string;
  body?: string[];
  subject?: { name: string; detail?: string | undefined };
  list?: { label: string; items: string[] } | undefined;
  path?: string | undefined;
  // Its presence makes the dialog ask for a text.
  input?: string;
  inputLabel?: string;
  select?: { label: string; items: { value: string; label: string }[]; value: string };
  ok: string;
  noCancel?: boolean;
  danger?: boolean;
  // The chosen select value, else the trimmed input text (empty without an input).
  onOk: (value: string) => void | Promise<void>;
}
