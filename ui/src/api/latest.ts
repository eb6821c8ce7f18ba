// The end of a store's life, shared by its parts: once ended, no late answer is applied.
export class Lifetime {
  private over = false;

  get ended(): boolean {
    return this.over;
  }

  end(): void {
    this.over = true;
  }
}

export interface RequestToken {
  // A later request began, the requests were dropped, or the lifetime ended.
  readonly stale: boolean;
}

// Requests that a newer one overtakes: only the answer to the latest `begin()` is applied.
//   const t = latest.begin(); const answer = await ask(); if (t.stale) return;
export class Latest {
  private current = 0;

  constructor(private readonly lifetime: Lifetime = new Lifetime()) {}

  begin(): RequestToken {
    const seq = ++this.current;
    const isStale = () => seq !== this.current || this.lifetime.ended;
    return {
      get stale() {
        return isStale();
      },
    };
  }

  // Drops the answer of whatever request is in flight.
  drop(): void {
    this.current++;
  }
}
