import { flushSync, mount, unmount } from "svelte";
import { afterEach, describe, expect, test, vi } from "vitest";
import ConfirmDialog from "../../src/main/ConfirmDialog.svelte";
import type { DialogSpec } from "../../src/main/dialog";
import { deferred } from "./fake_core";

// The dialog bound to a spec as the window binds it to the store's field.
function open(spec: DialogSpec) {
  const state = { spec: spec as DialogSpec | null };
  const component = mount(ConfirmDialog, {
    target: document.body,
    props: {
      get spec() {
        return state.spec;
      },
      set spec(next: DialogSpec | null) {
        state.spec = next;
      },
    },
  });
  flushSync();
  mounted = component;
  return state;
}

let mounted: Record<string, unknown> | null = null;
afterEach(() => {
  if (mounted) void unmount(mounted);
  mounted = null;
  document.body.replaceChildren();
});

const $ = <T extends Element>(selector: string) => document.querySelector<T>(selector);

async function pressOk(): Promise<void> {
  $<HTMLButtonElement>("#dialog-ok")!.click();
  await vi.waitFor(() => undefined);
  flushSync();
}

describe("the confirmation dialog", () => {
  test.each([
    ["without an input, OK gets empty text", {}, ""],
    ["with an input, OK gets its trimmed text", { input: "  Alpha  " }, "Alpha"],
    ["with a choice, OK gets the chosen value", { select: { label: "Language", items: [{ value: "de", label: "German" }], value: "de" } }, "de"],
  ])("%s and closes", async (_, parts, expected) => {
    const onOk = vi.fn();
    const state = open({ title: "T", ok: "OK", onOk, ...parts });
    await pressOk();
    expect(onOk).toHaveBeenCalledWith(expected);
    await vi.waitFor(() => expect(state.spec).toBe(null));
  });

  // Enter on the focused button answers the dialog, with no Tab first.
  test.each([
    ["a notice focuses OK", { noCancel: true }, "dialog-ok"],
    ["a question focuses OK", {}, "dialog-ok"],
    ["a destructive question focuses Cancel", { danger: true }, "dialog-cancel"],
    ["a field takes the focus itself", { input: "Alpha" }, "dialog-input"],
  ])("%s when it opens", async (_, parts, focused) => {
    open({ title: "T", ok: "OK", onOk: () => undefined, ...parts });
    await vi.waitFor(() => expect(document.activeElement?.id).toBe(focused));
  });

  test("an emptied input ignores OK and Enter", async () => {
    const onOk = vi.fn();
    open({ title: "Rename project", ok: "Rename", input: "Alpha", onOk });
    const input = $<HTMLInputElement>("#dialog-input")!;
    input.value = "   ";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await pressOk();
    expect(onOk).not.toHaveBeenCalled();
  });

  test("a failing action shows its message in place and the dialog stays for another try", async () => {
    const state = open({
      title: "Rename project",
      ok: "Rename",
      input: "Alpha",
      onOk: () => Promise.reject({ code: "project_exists", message: "A project with that name exists" }),
    });
    await pressOk();
    await vi.waitFor(() => expect($("#dialog-error")?.textContent).toBe("A project with that name exists"));
    expect(state.spec).not.toBe(null);
    expect($<HTMLButtonElement>("#dialog-ok")!.disabled).toBe(false);
  });

  test("Escape while the action runs closes at once, and the action still completes", async () => {
    const done = deferred<void>();
    let completed = false;
    const state = open({
      title: "Delete project?",
      ok: "Move to Trash",
      danger: true,
      onOk: async () => {
        await done.promise;
        completed = true;
      },
    });
    await pressOk();
    expect($<HTMLButtonElement>("#dialog-ok")!.disabled).toBe(true);
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    flushSync();
    expect(state.spec).toBe(null);
    done.resolve();
    await vi.waitFor(() => expect(completed).toBe(true));
    expect(state.spec).toBe(null);
  });

  test("a notice has no Cancel; the path shows the home folder as ~ with the full path as its tooltip", () => {
    open({
      title: "Project is recording",
      ok: "OK",
      noCancel: true,
      subject: { name: "Work" },
      path: "/home/ana/Documents/Quorvale/Work",
      onOk: () => undefined,
    });
    expect($("#dialog-cancel")).toBe(null);
    expect($("#dialog-path")?.textContent).toBe("~/Documents/Quorvale/Work");
    expect($("#dialog-path")?.getAttribute("title")).toBe("/home/ana/Documents/Quorvale/Work");
    expect($("#dialog-subject")?.getAttribute("title")).toBe("Work");
  });
});
