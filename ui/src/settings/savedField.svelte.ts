import { toAppError, type AppError } from "../api/errors";

// Where a field's value lives: its own, or one shared with other fields (the saved settings, which several
// rows change).
export interface Slot<T> {
  value: T;
}

export class OwnSlot<T> implements Slot<T> {
  value: T;

  constructor(initial: T) {
    this.value = $state(initial);
  }
}

export interface RunOptions {
  // Whether the row shows that it is saving; a row that does not keeps its last error until a save succeeds.
  busy?: boolean;
  // Clears the error when the save starts rather than when it succeeds.
  clearFirst?: boolean;
  // The error text a failure shows; by default its message.
  describe?: (error: AppError) => string | null;
}

// One setting as a row of the settings window shows it: its value, the error of its last save and whether
// a save is under way. Every save goes through `run`; the busy flag clears on success and failure alike.
export class SavedField<T> {
  error = $state<string | null>(null);
  busy = $state(false);

  constructor(private readonly slot: Slot<T>) {}

  static own<T>(initial: T): SavedField<T> {
    return new SavedField(new OwnSlot(initial));
  }

  get value(): T {
    return this.slot.value;
  }

  set value(next: T) {
    this.slot.value = next;
  }

  // Saves, and takes the answer as the value. Answers whether the save went through; a function that
  // throws before it answers counts as a failed save.
  async run(save: () => Promise<T>, options: RunOptions = {}): Promise<boolean> {
    const { busy = true, clearFirst = busy, describe = (error: AppError) => error.message } = options;
    if (busy) this.busy = true;
    if (clearFirst) this.error = null;
    try {
      this.value = await Promise.resolve().then(save);
      if (!clearFirst) this.error = null;
      return true;
    } catch (failure) {
      this.error = describe(toAppError(failure));
      return false;
    } finally {
      if (busy) this.busy = false;
    }
  }

  // A step of the row other than a save (the folder picker, say): its failure shows where the save's would,
  // and it answers undefined.
  async attempt<R>(step: () => Promise<R>): Promise<R | undefined> {
    try {
      return await Promise.resolve().then(step);
    } catch (failure) {
      this.error = toAppError(failure).message;
      return undefined;
    }
  }
}
