import { describe, expect, test } from "vitest";
import { deferred } from "../fake_layer";
import { OwnSlot, SavedField } from "../../src/settings/savedField.svelte";

describe("a saved field", () => {
  test.each([
    ["a row that shows it saves", {}, [true, null], [false, null, "new"], [false, "refused", "old"]],
    ["a row that does not keeps its last error until a save succeeds", { busy: false }, [false, "earlier"], [false, null, "new"], [false, "refused", "old"]],
    ["a quiet row may clear its error first", { busy: false, clearFirst: true }, [false, null], [false, null, "new"], [false, "refused", "old"]],
  ] as const)("%s", async (_, options, during, saved, refused) => {
    for (const [outcome, after] of [["saved", saved], ["refused", refused]] as const) {
      const field = SavedField.own("old");
      field.error = "earlier";
      const answer = deferred<string>();
      const running = field.run(() => answer.promise, options);
      expect([field.busy, field.error]).toEqual(during);
      if (outcome === "saved") answer.resolve("new");
      else answer.reject({ code: "io_error", message: "refused" });
      expect(await running).toBe(outcome === "saved");
      expect([field.busy, field.error, field.value]).toEqual(after);
    }
  });

  test("a save that throws before it answers is a refusal, and fields over one slot share its value", async () => {
    const slot = new OwnSlot("old");
    const [first, second] = [new SavedField(slot), new SavedField(slot)];
    const saved = await first.run(() => {
      throw new Error("no core");
    });
    expect([saved, first.busy, first.error, second.error]).toEqual([false, false, "no core", null]);
    expect(await second.run(async () => "new", { describe: () => "unused" })).toBe(true);
    expect([first.value, slot.value]).toEqual(["new", "new"]);
    expect(await second.attempt(async () => 7)).toBe(7);
    expect(await second.attempt(() => Promise.reject({ code: "unknown", message: "no picker" }))).toBeUndefined();
    expect([second.error, second.value]).toEqual(["no picker", "new"]);
  });
});
