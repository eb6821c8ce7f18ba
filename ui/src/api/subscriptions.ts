import type { Stop, Subscription } from "./events";

type Listen<A extends unknown[]> = (callback: (...payload: A) => void) => Subscription;

// The event subscriptions of one store or component. After `dispose` no callback runs, and a subscription
// that settles late is stopped as soon as it settles.
export class Subscriptions {
  private stops: Stop[] = [];
  private pending: Promise<void>[] = [];
  private ended = false;

  get disposed(): boolean {
    return this.ended;
  }

  on<A extends unknown[]>(listen: Listen<A>, callback: (...payload: A) => void): void {
    const subscription = listen((...payload) => {
      if (!this.ended) callback(...payload);
    });
    this.pending.push(
      subscription.then((stop) => {
        if (this.ended) void stop().catch(() => undefined);
        else this.stops.push(stop);
      }),
    );
  }

  // Settles once every subscription so far is registered; the first refusal rejects.
  async ready(): Promise<void> {
    const settled = await Promise.allSettled(this.pending);
    const refused = settled.find((outcome) => outcome.status === "rejected");
    if (refused) throw refused.reason;
  }

  dispose(): void {
    this.ended = true;
    const stops = this.stops;
    this.stops = [];
    for (const stop of stops) void stop().catch(() => undefined);
  }
}
