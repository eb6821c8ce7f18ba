// Times, dates from recording folder names, counts and sizes as the pages show them.

export function recordingKey(project: string, folder: string): string {
  return `${project}/${folder}`;
}

const two = (value: number) => String(value).padStart(2, "0");

export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000)) || 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${two(m)}:${two(sec)}` : `${two(m)}:${two(sec)}`;
}

export function formatDuration(ms: number | null | undefined): string {
  return ms === null || ms === undefined ? "—" : formatElapsed(ms);
}

const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
// YYYYMMDD-HHMM with an optional clash suffix of digits.
const folderStamp = /^(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(?:-\d+)?$/;

interface FolderStamp {
  year: string;
  month: string;
  day: number;
  hour: string;
  minute: string;
}

function readStamp(name: string): FolderStamp | null {
  const match = folderStamp.exec(name);
  if (!match) return null;
  const [, year, month, day, hour, minute] = match as unknown as [string, string, string, string, string, string];
  const monthNumber = Number(month);
  const dayNumber = Number(day);
  if (monthNumber < 1 || monthNumber > 12 || dayNumber < 1 || dayNumber > 31) return null;
  return { year, month: months[monthNumber - 1]!, day: dayNumber, hour, minute };
}

export function formatFolderDate(name: string): string {
  const stamp = readStamp(name);
  if (!stamp) return name;
  return `${stamp.day} ${stamp.month} ${stamp.year} ${stamp.hour}:${stamp.minute}`;
}

export function formatFolderDateShort(name: string, year: number = new Date().getFullYear()): string {
  const stamp = readStamp(name);
  if (!stamp) return name;
  const shownYear = Number(stamp.year) === year ? "" : ` ${stamp.year}`;
  return `${stamp.day} ${stamp.month}${shownYear}, ${stamp.hour}:${stamp.minute}`;
}

export function plural(count: number, word: string, pluralForm: string = `${word}s`): string {
  return `${count} ${count === 1 ? word : pluralForm}`;
}

const KiB = 1024;
const MiB = 1024 * 1024;

// 1024-based, no unit above MB.
export function formatSize(bytes: number): string {
  if (bytes < MiB) return `${Math.max(1, Math.round(bytes / KiB))} KB`;
  const m = bytes / MiB;
  return m < 10 ? `${m.toFixed(1)} MB` : `${Math.round(m)} MB`;
}

// The core's messages end without a full stop; shown as a sentence of the page, they take one.
export function asSentence(text: string): string {
  const trimmed = text.trimEnd();
  return trimmed === "" || /[.!?…]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}
