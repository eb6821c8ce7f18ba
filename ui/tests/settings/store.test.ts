import type { PipelineSettingsInput, Settings, WhisperStatus } from "@generated/types";
import { afterEach, describe, expect, test, vi } from "vitest";
import { toast } from "../../src/controls/Segmented/toast.svelte";
import { deferred, FakeSettingsCore, model, settingsRecord, settle, updateRecord } from "./fake_settings";

afterEach(() => {
  vi.useRealTimers();
  toast.clear();
});

async function started(core = new FakeSettingsCore(), address?: string) {
  const store = core.store(address);
  await store.init();
  return { core, store };
}

describe("start and lifetime", () => {
  test.each([
    ["?tab=keys", "models"],
    ["?tab=network", "network"],
    ["?tab=about", "about"],
    ["?tab=billing", "general"],
    ["?tab=", "general"],
    ["", "general"],
  ])("the address %j opens %s", async (query, tab) => {
    const { store } = await started(undefined, `http://page.invalid/settings.html${query}`);
    expect(store.tab).toBe(tab);
  });

  test("subscribes to its five events before it reads anything, and stops them when disposed", async () => {
    const core = new FakeSettingsCore();
    let subscribedFirst = true;
    core.answer({
      getSettings: () => {
        subscribedFirst &&= core.listening("settings-tab") === 1 && core.listening("update-status") === 1;
        return settingsRecord();
      },
    });
    const { store } = await started(core);
    expect(subscribedFirst).toBe(true);
    const loads = new Set(core.calls.map(([name]) => name));
    expect(loads.size).toBe(14);
    store.dispose();
    await settle();
    expect(core.stopped).toBe(5);
    expect(store.disposed).toBe(true);
  });

  test('"settings-tab" switches the pane; the recording flag follows "recording-status"', async () => {
    const { core, store } = await started();
    core.emit("settings-tab", "shortcuts");
    expect(store.tab).toBe("shortcuts");
    core.emit("recording-status", { recording: true });
    expect(store.recording).toBe(true);
  });

  test("only the settings and key loads reach the banner; a later good settings load clears it", async () => {
    const core = new FakeSettingsCore();
    core.answer({
      getSettings: () => {
        throw { code: "io_error", message: "settings.json is unreadable" };
      },
      shortcutStatus: () => {
        throw { code: "io_error", message: "no" };
      },
      appInfo: () => {
        throw "broken";
      },
    });
    const { store } = await started(core);
    expect(store.loadError).toEqual({ code: "io_error", message: "settings.json is unreadable" });
    expect(store.shortcut.value).toBeNull();
    expect(store.info).toBeNull();
    core.answer({ getSettings: () => settingsRecord() });
    await store.reload();
    expect(store.loadError).toBeNull();
  });
});

describe("transcription-model status loads", () => {
  test("an overtaken load is dropped, whatever order the answers come in", async () => {
    const core = new FakeSettingsCore();
    const { store } = await started(core);
    const first = deferred<WhisperStatus>();
    const second = deferred<WhisperStatus>();
    const answers = [first, second];
    core.answer({ whisperStatus: () => answers.shift()!.promise });
    const older = store.loadWhisper();
    const newer = store.loadWhisper();
    second.resolve(model({ state: "downloading", received: 10 }));
    await newer;
    first.resolve(model({ state: "missing" }));
    await older;
    expect(store.whisper?.state).toBe("downloading");
  });

  test("a load in flight when the model becomes ready does not undo it", async () => {
    const core = new FakeSettingsCore();
    const { store } = await started(core);
    const late = deferred<WhisperStatus>();
    core.answer({ whisperStatus: () => late.promise });
    const loading = store.loadWhisper();
    core.emit("whisper-download", { state: "ready", received: 875_000_000, total: 875_000_000 });
    late.resolve(model({ state: "missing" }));
    await loading;
    expect(store.whisper).toEqual(model({ state: "ready", received: 875_000_000 }));
  });

  test("a failed load keeps the status and marks the failure until a load answers", async () => {
    const { core, store } = await started();
    core.answer({
      whisperStatus: () => {
        throw { code: "io_error", message: "x" };
      },
    });
    await store.loadWhisper();
    expect(store.whisperStatusError).toBe(true);
    expect(store.whisper?.state).toBe("missing");
    core.answer({ whisperStatus: () => model() });
    await store.loadWhisper();
    expect(store.whisperStatusError).toBe(false);
  });
});

describe("the pipeline save queue", () => {
  test("saves run one at a time in call order, and saving holds until the last has settled", async () => {
    const core = new FakeSettingsCore();
    const { store } = await started(core);
    const answers: ReturnType<typeof deferred<Settings>>[] = [];
    let running = 0;
    let most = 0;
    core.answer({
      setPipelineSettings: (input: PipelineSettingsInput) => {
        running += 1;
        most = Math.max(most, running);
        const answer = deferred<Settings>();
        answers.push(answer);
        return answer.promise.finally(() => (running -= 1)).then(() => settingsRecord(input));
      },
    });
    const first = store.chooseProvider("openai");
    const second = store.chooseProvider("ollama");
    expect(store.pipeline.busy).toBe(true);
    await settle();
    expect(answers).toHaveLength(1);
    answers[0]!.resolve(settingsRecord());
    await first;
    expect(store.pipeline.busy).toBe(true);
    await settle();
    answers[1]!.resolve(settingsRecord());
    await second;
    expect(most).toBe(1);
    expect(core.callsOf("setPipelineSettings").map(([input]) => (input as PipelineSettingsInput).transformProvider))
      .toEqual(["openai", "ollama"]);
    expect(store.pipeline.busy).toBe(false);
    expect(store.settings?.transformProvider).toBe("ollama");
  });

  test("an input given as a function reads the settings the save before it left", async () => {
    const { core, store } = await started();
    void store.savePipeline({ ...store.saved(), transformProvider: "openai" });
    await store.savePipeline(() => ({ ...store.saved(), transcription: "openai" }));
    const [, [second]] = core.callsOf("setPipelineSettings") as [[PipelineSettingsInput], [PipelineSettingsInput]];
    expect(second.transformProvider).toBe("openai");
  });

  test.each([
    ["an Ollama code, even with the engine changed", "invalid_ollama_model", { transcription: "whisper" }, "ollama"],
    ["an Ollama address", "invalid_ollama_url", { transformProvider: "ollama" }, "ollama"],
    ["a changed engine", "io_error", { transcription: "whisper" }, "engine"],
    ["a whisper code with the engine unchanged", "whisper_model_missing", {}, "engine"],
    ["a writer code", "writer_model_missing", { transformProvider: "local" }, "provider"],
    ["anything else", "missing_api_key", { transformProvider: "openai" }, "provider"],
  ] as const)("a refusal for %s goes to %s", async (_, code, change, field) => {
    const { core, store } = await started();
    const before = store.settings;
    core.answer({
      setPipelineSettings: () => {
        throw { code, message: `refused: ${code}` };
      },
    });
    await store.savePipeline({ ...store.saved(), ...change });
    expect(store.pipeline.error).toEqual({ field, error: { code, message: `refused: ${code}` } });
    expect(store.settings).toBe(before);
    expect(store.pipeline.busy).toBe(false);
    core.answer({ setPipelineSettings: () => settingsRecord() });
    await store.savePipeline(store.saved());
    expect(store.pipeline.error).toBeNull();
  });
});

describe("the local models", () => {
  const readyEvent = { state: "ready", received: 875_000_000, total: 875_000_000, errorCode: null, errorMessage: null };

  test("choosing the local engine while its model is missing opens the prompt and saves nothing", async () => {
    const { core, store } = await started();
    await store.chooseEngine("whisper");
    expect(store.prompt).toBe(true);
    expect(store.pendingWhisper).toBe(true);
    expect(core.callsOf("setPipelineSettings")).toHaveLength(0);
    store.dismissPrompt();
    expect([store.prompt, store.pendingWhisper, store.download]).toEqual([false, false, null]);
  });

  test.each(["the event first", "the answer first"])(
    "after a download the engine is saved exactly once, with %s",
    async (order) => {
      const core = new FakeSettingsCore();
      const answer = deferred<WhisperStatus>();
      core.answer({ downloadWhisperModel: () => answer.promise });
      const { store } = await started(core);
      await store.chooseEngine("whisper");
      const downloading = store.downloadModel();
      expect(store.download).toEqual({
        state: "downloading",
        received: 0,
        total: 875_000_000,
        errorCode: null,
        errorMessage: null,
      });
      core.emit("whisper-download", { ...readyEvent, state: "downloading", received: 400_000_000 });
      expect(store.download?.received).toBe(400_000_000);
      if (order === "the event first") {
        core.emit("whisper-download", readyEvent);
        await settle();
        answer.resolve(model({ state: "ready", received: 875_000_000 }));
      } else {
        answer.resolve(model({ state: "ready", received: 875_000_000 }));
        await downloading;
        core.emit("whisper-download", readyEvent);
      }
      await downloading;
      await settle();
      expect(core.callsOf("setPipelineSettings")).toEqual([
        [{ transcription: "whisper", transformProvider: "claude", ollamaBaseUrl: "http://localhost:11434", ollamaModel: "llama3.2" }],
      ]);
      expect(store.settings?.transcription).toBe("whisper");
      expect([store.prompt, store.pendingWhisper, store.download]).toEqual([false, false, null]);
      expect(store.whisper?.state).toBe("ready");
    },
  );

  test.each(["the event first", "the answer first"])(
    "the local writer is saved exactly once, with %s",
    async (order) => {
      const core = new FakeSettingsCore();
      const answer = deferred<WhisperStatus>();
      core.answer({ downloadWriterModel: () => answer.promise });
      const { store } = await started(core);
      await store.chooseProvider("local");
      expect(store.writerPrompt).toBe(true);
      const downloading = store.downloadWriter();
      const ready = model({ size: 1_280_000_000, state: "ready", received: 1_280_000_000 });
      if (order === "the event first") {
        core.emit("writer-download", { ...readyEvent, received: 1_280_000_000, total: 1_280_000_000 });
        await settle();
        answer.resolve(ready);
      } else {
        answer.resolve(ready);
        await downloading;
        core.emit("writer-download", { ...readyEvent, received: 1_280_000_000, total: 1_280_000_000 });
      }
      await downloading;
      await settle();
      const saves = core.callsOf("setPipelineSettings") as [PipelineSettingsInput][];
      expect(saves.map(([input]) => input.transformProvider)).toEqual(["local"]);
      expect([store.writerPrompt, store.writerDownload]).toEqual([false, null]);
    },
  );

  test("a busy download leaves the progress to the events; another failure shows in the prompt", async () => {
    const { core, store } = await started();
    core.answer({
      downloadWhisperModel: () => {
        throw { code: "model_download_busy", message: "The model is already downloading" };
      },
    });
    const downloading = store.downloadModel();
    core.emit("whisper-download", { ...readyEvent, state: "downloading", received: 5 });
    await downloading;
    expect(store.download).toMatchObject({ state: "downloading", received: 5 });
    core.answer({
      downloadWhisperModel: () => {
        throw { code: "model_checksum_mismatch", message: "The download is damaged" };
      },
    });
    await store.downloadModel();
    expect(store.download).toEqual({
      state: "failed",
      received: 0,
      total: 875_000_000,
      errorCode: "model_checksum_mismatch",
      errorMessage: "The download is damaged",
    });
  });

  test("a model that is ready already is saved at once", async () => {
    const core = new FakeSettingsCore();
    core.answer({ whisperStatus: () => model({ state: "ready", received: 875_000_000 }) });
    const { store } = await started(core);
    await store.chooseEngine("whisper");
    expect(store.prompt).toBe(false);
    expect(store.settings?.transcription).toBe("whisper");
  });
});

describe("the general, key and update operations", () => {
  test("a refused start-at-login change shows its message and the switch takes the system's state", async () => {
    const core = new FakeSettingsCore();
    const { store } = await started(core);
    const answer = deferred<boolean>();
    core.answer({ setAutostart: () => answer.promise, autostartStatus: () => false });
    const changing = store.setAutostart(true);
    expect([store.autostart.value, store.autostart.busy]).toEqual([true, true]);
    answer.reject({ code: "io_error", message: "The autostart folder is read-only" });
    await changing;
    expect([store.autostart.value, store.autostart.busy, store.autostart.error]).toEqual([
      false,
      false,
      "The autostart folder is read-only",
    ]);
  });

  test("a cancelled folder picker changes nothing; a new folder is saved with a toast", async () => {
    const { core, store } = await started();
    core.answer({ pickFolder: () => null });
    await store.chooseRoot();
    expect(core.callsOf("pickFolder")).toEqual([["/home/ann/Quorvale", "Choose the Quorvale folder"]]);
    expect(core.callsOf("setRoot")).toHaveLength(0);
    core.answer({ pickFolder: () => "/home/ann/Notes", setRoot: (root: string) => settingsRecord({ root }) });
    await store.chooseRoot();
    expect(store.settings?.root).toBe("/home/ann/Notes");
    expect(toast.text).toBe("Folder changed");
  });

  test("a key save answers whether it worked; a refusal reaches the banner", async () => {
    const { core, store } = await started();
    core.answer({
      setApiKey: () => {
        throw { code: "invalid_api_key", message: "That does not look like an API key" };
      },
    });
    expect(await store.saveKey("openai", "sk bad")).toBe(false);
    expect(store.loadError?.message).toBe("That does not look like an API key");
    expect(store.keyRows.openai.busy).toBe(false);
  });

  test("a check that ends up to date while the window is open sets the checked time, from the answer or the event", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 16, 9, 30));
    const { core, store } = await started();
    core.answer({ checkForUpdate: () => updateRecord({ state: "upToDate" }) });
    await store.checkForUpdate();
    expect(store.updateCheckedAt?.getHours()).toBe(9);
    store.updateCheckedAt = null;
    core.emit("update-status", updateRecord({ state: "checking" }));
    core.emit("update-status", updateRecord({ state: "available", version: "1.1.0" }));
    expect(store.updateCheckedAt).not.toBeNull();
    store.updateCheckedAt = null;
    core.emit("update-status", updateRecord({ state: "upToDate" }));
    expect(store.updateCheckedAt).toBeNull();
  });

  test("the proxy save refreshes the status and drops the last test; a refusal answers false", async () => {
    const { core, store } = await started();
    store.proxyChecks = [{ service: "OpenAI", ok: true, via: null, error: null }];
    core.answer({ setProxy: () => settingsRecord({ proxyMode: "none" }) });
    expect(await store.setProxyMode("none")).toBe(true);
    expect(core.callsOf("setProxy")).toEqual([[{ mode: "none", url: "", username: "", password: null, bypass: "" }]]);
    expect(store.proxyChecks).toBeNull();
    expect(core.callsOf("proxyStatus")).toHaveLength(2);
    core.answer({
      setProxy: () => {
        throw { code: "invalid_proxy", message: "The proxy's port must be a number from 1 to 65535" };
      },
    });
    expect(await store.setProxyMode("manual")).toBe(false);
    expect([store.proxy.error, store.proxy.busy]).toEqual(["The proxy's port must be a number from 1 to 65535", false]);
  });

  test("turning the import folder on uses the suggestion, else asks for a folder", async () => {
    const core = new FakeSettingsCore();
    core.answer({
      suggestedWatchFolder: () => "/home/ann/iCloudDrive/Quorvale Import",
      setWatch: (dir: string | null, on: boolean, kind: string) =>
        settingsRecord({ watchDir: dir, watchOn: on, watchKind: kind as Settings["watchKind"] }),
      pickFolder: () => null,
    });
    const { store } = await started(core);
    await store.setWatchOn(true);
    expect(core.callsOf("setWatch")).toEqual([["/home/ann/iCloudDrive/Quorvale Import", true, "meeting"]]);
    store.settings = settingsRecord();
    store.watchSuggestion = null;
    await store.setWatchOn(true);
    expect(core.callsOf("pickFolder")).toEqual([[null, "Choose the import folder"]]);
    expect(core.callsOf("setWatch")).toHaveLength(1);
  });
});
