import type { SnipArea, SnipSession } from "@generated/types";
import { tick } from "svelte";
import type { PageCommands, PageEvents } from "../api/layer";
import { Subscriptions } from "../api/subscriptions";
import { dragRect, labelInside, movedEnough, normaliseArea, sizeLabel, WHOLE_SCREEN, type Point, type Rect } from "./area";

export type SnipCommands = Pick<PageCommands, "snipSession" | "snipReady" | "snipFinish"> & {
  assetAddress: (path: string) => string;
};
export type SnipEvents = Pick<PageEvents, "listenSnipOpen">;

// Resolves once the document's state as it is now has been drawn: a frame's callbacks run before that
// frame is drawn, and WebKit may draw it after its callbacks' tasks, so the second frame's callbacks wait
// for the first frame and a task queued then for the second.
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

// The snip overlay: one frozen screen per session, an area dragged out on it, the answer tied to the
// session's id so that nothing late counts for a newer freeze.
export class SnipStore {
  session: SnipSession | null = $state.raw(null);
  imageAddress = $state("");
  // The picture shows only once it is decoded for the latest session, so that a window shown early never
  // shows an earlier session's frozen screen. It stays after a finish, until the core hides the window.
  pictureShown = $state(false);
  // A session that names no picture has its frozen screen drawn by the shell under the page, which is then
  // transparent over it: nothing to load or decode before the overlay can show.
  pictureBeneath = $state(false);
  pressPoint: Point | null = $state.raw(null);
  pointerPoint: Point | null = $state.raw(null);
  viewport = $state.raw({ w: 0, h: 0 });
  // Device pixels per CSS pixel.
  pixelRatio = $state(1);
  natural = $state.raw({ w: 0, h: 0 });
  // The frozen screen's size in screen pixels; the shell draws one beneath at the window's size.
  readonly pictureSize = $derived(
    this.pictureBeneath
      ? { w: Math.round(this.viewport.w * this.pixelRatio), h: Math.round(this.viewport.h * this.pixelRatio) }
      : this.natural,
  );

  readonly dragging: boolean = $derived(
    this.pressPoint !== null && this.pointerPoint !== null && movedEnough(this.pressPoint, this.pointerPoint),
  );
  readonly rect: Rect | null = $derived(
    this.dragging ? dragRect(this.pressPoint!, this.pointerPoint!, this.viewport.w, this.viewport.h) : null,
  );
  readonly size: string = $derived(
    this.rect ? sizeLabel(this.rect, this.viewport.w, this.viewport.h, this.pictureSize.w, this.pictureSize.h) : "",
  );
  readonly sizeInside: boolean = $derived(this.rect !== null && labelInside(this.rect, this.viewport.h));

  private readonly subscriptions = new Subscriptions();

  constructor(
    private readonly commands: SnipCommands,
    private readonly events: SnipEvents,
    private readonly painted: () => Promise<void> = afterPaint,
  ) {}

  async init(): Promise<void> {
    this.subscriptions.on(this.events.listenSnipOpen, (session) => this.show(session));
    await this.subscriptions.ready().catch(() => undefined);
    // The page may load after the session was announced.
    try {
      const session = await this.commands.snipSession();
      if (session) this.show(session);
    } catch {
      // The next "snip-open" brings the session.
    }
  }

  dispose(): void {
    this.subscriptions.dispose();
  }

  show(session: SnipSession): void {
    if (this.session?.id === session.id) return;
    this.pressPoint = this.pointerPoint = null;
    this.session = session;
    this.pictureShown = false;
    this.pictureBeneath = session.path === "";
    if (this.pictureBeneath) {
      this.imageAddress = "";
      void this.announceDrawn(session.id);
    } else {
      this.imageAddress = this.commands.assetAddress(session.path);
    }
  }

  // The frozen screen is on display: the core may bring the window onto the screen now. It keeps the
  // window off the screen until then, but shown, so that the page draws; so the window's first frame on
  // the screen holds this session's picture, never an earlier one's, nor none. The image decodes in the
  // frame that first shows it (it asks for a decode in step with drawing), so that frame holds the picture
  // and no separate decode is awaited before it: that wait cost a frame's time of its own.
  async imageLoaded(image: HTMLImageElement): Promise<void> {
    const id = this.session?.id;
    // A load reported for a picture the element no longer shows (a newer session's is still coming) counts
    // for nothing: the newer one reports its own.
    if (id === undefined || !image.complete) return;
    this.natural = { w: image.naturalWidth, h: image.naturalHeight };
    this.pictureShown = true;
    await this.announceDrawn(id);
  }

  private async announceDrawn(id: number): Promise<void> {
    await tick();
    await this.painted();
    if (this.session?.id === id) await this.commands.snipReady(id).catch(() => undefined);
  }

  // The window is hidden: with no session held, the picture goes, so that a window brought onto the
  // screen before the next session's picture is drawn (the core's wait ran out) shows none, never this one.
  hidden(): void {
    if (!this.session) this.pictureShown = false;
  }

  resize(w: number, h: number, pixelRatio = 1): void {
    this.viewport = { w, h };
    this.pixelRatio = pixelRatio;
  }

  // Answers whether the overlay takes the pointer for a drag.
  press(button: number, point: Point): boolean {
    if (!this.session) return false;
    if (button === 2) {
      this.finish(null);
    } else if (button === 0) {
      this.pressPoint = this.pointerPoint = point;
      return true;
    }
    return false;
  }

  move(point: Point): void {
    if (this.session) this.pointerPoint = point;
  }

  release(button: number, point: Point): void {
    if (!this.session || button !== 0 || this.pressPoint === null) return;
    this.finish(normaliseArea(this.pressPoint, point, this.viewport.w, this.viewport.h));
  }

  // Answers whether the key was the overlay's.
  key(name: string): boolean {
    if (!this.session) return false;
    if (name === "Escape") this.finish(null);
    else if (name === "Enter") this.finish(WHOLE_SCREEN);
    else return false;
    return true;
  }

  finish(area: SnipArea | null): void {
    const id = this.session?.id;
    if (id === undefined) return;
    this.session = null;
    this.pressPoint = this.pointerPoint = null;
    void this.commands.snipFinish(id, area).catch(() => undefined);
  }
}
