import { describe, expect, test } from "vitest";
import { deferred } from "../fake_layer";
import { OwnSlot, SavedField } from "../../src/settings/savedField.svelte";

describe("a saved field", () => {
  test.each([
    ["a row that shows it saves", {}, [true, null], [false, null, "new"], [false, "refused", "old"]],
    ["a row that does not keeps its last error until a save succeeds", { busy: false }, [false, "earlier"], [false, null, "new"], [false, "refused", "old"]],
    ["a quiet row may clear its error first", { busy: false, clears: "first" }, [false, null], [false, null, "new"], [false, "refused", "old"]],
    ["a row whose note other steps share leaves it to them", { clears: "never" }, [true, "earlier"], [false, "earlier", "new"], [false, "refused", "old"]],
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

  test("a row is busy until its last save has settled; fields may share an error and name it by a type", async () => {
    const field = SavedField.own("old");
    const [first, second] = [deferred<string>(), deferred<string>()];
    const saves = [field.run(() => first.promise), field.run(() => second.promise)];
    first.resolve("one");
    await saves[0];
    expect(field.busy).toBe(true);
    second.reject({ code: "io_error", message: "refused" });
    await saves[1];
    expect([field.busy, field.value, field.error]).toEqual([false, "one", "refused"]);

    const note = new OwnSlot<string | null>(null);
    const [switchRow, linkRow] = [new SavedField(new OwnSlot(false), note), new SavedField(new OwnSlot(0), note)];
    await switchRow.run(() => Promise.reject({ code: "io_error", message: "not saved" }));
    expect(linkRow.error).toBe("not saved");

    const typed = SavedField.own<number, { field: string; code: string }>(0);
    await typed.run(() => Promise.reject({ code: "invalid_api_key", message: "no" }), {
      describe: (error) => ({ field: "key", code: error.code }),
    });
    expect(typed.error).toEqual({ field: "key", code: "invalid_api_key" });
  });
});
