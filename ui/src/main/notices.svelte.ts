import { toAppError, type AppError } from "../api/errors";
import type { DialogSpec } from "./dialog";

// How long a toast that offers to undo stays.
export const undoToastMs = 6000;

function isSystemAudioError(error: AppError | null): boolean {
  return error !== null && error.code.startsWith("system_audio_");
}

// What the main window tells the user outside any one part: the error banner and the open dialog.
export class Notices {
  error = $state.raw<AppError | null>(null);
  dialog = $state.raw<DialogSpec | null>(null);

  fail(failure: unknown): void {
    this.error = toAppError(failure);
  }

  report(error: AppError): void {
    this.error = error;
  }

  dismissError(): void {
    this.error = null;
  }

  // A system-audio error stays up until the recording it belongs to ends.
  clearErrorUnlessSystemAudio(): void {
    if (!isSystemAudioError(this.error)) this.error = null;
  }

  clearSystemAudioError(): void {
    if (isSystemAudioError(this.error)) this.error = null;
  }

  // Runs a command whose only answer worth showing is its failure.
  async attempt(run: () => Promise<unknown>): Promise<void> {
    try {
      await run();
    } catch (failure) {
      this.fail(failure);
    }
  }

  ask(dialog: DialogSpec): void {
    this.dialog = dialog;
  }
}
