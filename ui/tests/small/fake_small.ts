import type { RecordingStatus } from "@generated/types";
import type { PageCommands, PageEvents } from "../../src/api/layer";
import { FakeCommandLayer } from "../fake_layer";

export { deferred } from "../fake_layer";

type Commands = PageCommands & { assetAddress: (path: string) => string; holdKeyboard: (held: boolean) => Promise<void> };

// The four small windows' command layer and events under test.
export class FakeSmallCore extends FakeCommandLayer<Commands> {
  readonly events = {
    listenQuickPopupOpen: (callback) => this.listen("quick-popup-open", callback as never),
    listenRecordingStatus: (callback) => this.listen("recording-status", callback as never),
    listenScreenshotTaken: (callback) => this.listen("screenshot-taken", callback as never),
    listenSnipOpen: (callback) => this.listen("snip-open", callback as never),
  } as Pick<PageEvents, "listenQuickPopupOpen" | "listenRecordingStatus" | "listenScreenshotTaken" | "listenSnipOpen">;

  // The order of subscriptions and commands.
  readonly order: string[] = [];

  protected override listen(event: string, callback: (payload: unknown) => void) {
    this.order.push(event);
    return super.listen(event, callback);
  }

  asked(): string[] {
    return [...this.order, ...this.calls.map(([name]) => name)];
  }
}

export const recording = (fields: Partial<RecordingStatus> = {}): RecordingStatus => ({
  recording: true,
  project: "Inbox",
  kind: "meeting",
  dir: "2026-01-01 10-00-00",
  elapsedMs: 0,
  capture: "micSystem",
  ...fields,
});

export const idle: RecordingStatus = { recording: false, project: null, kind: null, dir: null, elapsedMs: 0, capture: null };

export async function settle(): Promise<void> {
  for (let turn = 0; turn < 20; turn += 1) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
