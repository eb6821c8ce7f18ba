import { describe, expect, test } from "vitest";
import { Latest, Lifetime } from "../src/api/latest";

describe("the latest request", () => {
  test("only the newest token is fresh, until the requests are dropped or the lifetime ends", () => {
    const lifetime = new Lifetime();
    const latest = new Latest(lifetime);
    const older = latest.begin();
    const newer = latest.begin();
    expect([older.stale, newer.stale]).toEqual([true, false]);
    latest.drop();
    expect(newer.stale).toBe(true);
    const last = latest.begin();
    expect(last.stale).toBe(false);
    lifetime.end();
    expect([last.stale, latest.begin().stale]).toEqual([true, true]);
  });
});
