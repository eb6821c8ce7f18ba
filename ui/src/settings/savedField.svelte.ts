import { toAppError, type AppError } from "../api/errors";

// Where a field's value lives: its own, or one shared with other fields (the saved settings, which several
// rows change). A row's error may be shared the same way, with the other steps of its row.
export interface Slot<T> {
  value: T;
}

export class OwnSlot<T> implements Slot<T> {
  value: T;

  constructor(initial: T) {
    this.value = $state(initial);
  }
}

export interface RunOptions<E> {
  // Whether the row shows that it is saving; a row that does not keeps its last error until a save succeeds.
  busy?: boolean;
  // When the error goes: as the save starts, once it succeeds, or never (an error the row shares with other
  // steps, which clear it themselves).
  clears?: "first" | "on-success" | "never";
  // The error a failure shows; by default its message.
  describe?: (error: AppError) => E | null;
}

// The error as the row shows it by default: the failure's message.
const messageOf = (error: AppError) => error.message;

// One setting as a row of the settings window shows it: its value, the error of its last save (a text unless
// the row says otherwise) and whether a save is under way. Every save goes through `run`; the row is busy
// from the first save until the last one has settled, success and failure alike.
export class SavedField<T, E = string> {
  private saving = $state(0);

  constructor(
    private readonly slot: Slot<T>,
    private readonly errorSlot: Slot<E | null> = new OwnSlot<E | null>(null),
  ) {}

  static own<T, E = string>(initial: T): SavedField<T, E> {
    return new SavedField<T, E>(new OwnSlot(initial));
  }

  get value(): T {
    return this.slot.value;
  }

  set value(next: T) {
    this.slot.value = next;
  }

  get error(): E | null {
    return this.errorSlot.value;
  }

  set error(next: E | null) {
    this.errorSlot.value = next;
  }

  get busy(): boolean {
    return this.saving > 0;
  }

  // Saves, and takes the answer as the value. Answers whether the save went through; a function that
  // throws before it answers counts as a failed save. A row whose error is not a text says how to describe.
  async run(save: () => Promise<T>, options: RunOptions<E> = {}): Promise<boolean> {
    const { busy = true, clears = busy ? "first" : "on-success" } = options;
    const describe = options.describe ?? (messageOf as (error: AppError) => E);
    if (busy) this.saving += 1;
    if (clears === "first") this.error = null;
    try {
      this.value = await Promise.resolve().then(save);
      if (clears === "on-success") this.error = null;
      return true;
    } catch (failure) {
      this.error = describe(toAppError(failure));
      return false;
    } finally {
      if (busy) this.saving -= 1;
    }
  }

  // A step of the row other than a save (the folder picker, say): its failure shows where the save's would,
  // and it answers undefined.
  async attempt<R>(step: () => Promise<R>, describe = messageOf as (error: AppError) => E): Promise<R | undefined> {
    try {
      return await Promise.resolve().then(step);
    } catch (failure) {
      this.error = describe(toAppError(failure));
      return undefined;
    }
  }
}
