import type {
  ApiKeyStatus,
  AppInfo,
  HotCornerConfig,
  HotCornerStatus,
  Language,
  Link,
  PipelineSettingsInput,
  Provider,
  ProxyCheck,
  ProxyInput,
  ProxyMode,
  ProxyStatus,
  RecordingType,
  ScreenshotLinks,
  ScreenshotPlacement,
  Settings,
  ShortcutStatus,
  TransformProvider,
  TranscriptionEngine,
  UpdateStatus,
  WhisperDownloadEvent,
  WhisperStatus,
} from "@generated/types";
import { toAppError, type AppError } from "../api/errors";
import { normalizeSettingsTab, type SettingsTab } from "../api/events";
import type { PageCommands, PageEvents } from "../api/layer";
import type { pickFolder } from "../api/pickers";
import type { holdKeyboard } from "../window/window";
import { Subscriptions } from "../api/subscriptions";
import { acceleratorsInText } from "../controls/ShortcutRecorder/accelerator";
import { defaultOllamaBaseUrl, defaultOllamaModel } from "../controls/ShortcutRecorder/settingsShared";
import { toast } from "../controls/Segmented/toast.svelte";
import { Latest } from "../api/latest";
import { OwnSlot, SavedField } from "./savedField.svelte";
import { failedUpdateStep, type UpdateStep } from "./about";

// What the store is given: the page functions it calls, the folder picker, the window's keyboard hold and the
// events it follows; tests pass fakes.
export type SettingsCommands = Pick<
  PageCommands & { pickFolder: typeof pickFolder; holdKeyboard: typeof holdKeyboard },
  | "getSettings"
  | "recordingStatus"
  | "apiKeyStatus"
  | "shortcutStatus"
  | "screenshotShortcutStatus"
  | "hotCornerStatus"
  | "autostartStatus"
  | "appInfo"
  | "languages"
  | "updateStatus"
  | "whisperStatus"
  | "writerStatus"
  | "suggestedWatchFolder"
  | "proxyStatus"
  | "setAutostart"
  | "setRoot"
  | "revealTemplates"
  | "setWatch"
  | "revealWatchFolder"
  | "setOfferDownloads"
  | "setProxy"
  | "testProxy"
  | "setPipelineSettings"
  | "downloadWhisperModel"
  | "downloadWriterModel"
  | "setLanguage"
  | "setScreenshotPrefs"
  | "setApiKey"
  | "clearApiKey"
  | "setShortcut"
  | "setScreenshotShortcut"
  | "setHotCorner"
  | "holdKeyboard"
  | "openLink"
  | "checkForUpdate"
  | "downloadUpdate"
  | "installUpdate"
  | "setAutoUpdate"
  | "pickFolder"
  | "licenses"
  | "saveSbom"
  | "openSbomOnline"
>;

export type SettingsEvents = Pick<
  PageEvents,
  | "listenSettingsTab"
  | "listenWhisperDownload"
  | "listenWriterDownload"
  | "listenRecordingStatus"
  | "listenUpdateStatus"
>;

export type DownloadProgress = WhisperDownloadEvent;
export type RejectedField = "engine" | "provider" | "ollama";
export interface Rejected {
  field: RejectedField;
  error: AppError;
}

type ShortcutName = "quick" | "screenshot";
// What asked the keys: a status read, or a save or clear.
type KeyCall = "read" | "change";
type PipelineInput = PipelineSettingsInput | (() => PipelineSettingsInput);

const message = (failure: unknown) => toAppError(failure).message;

// Every answer is awaited through this, so a function that throws before it answers counts as a failure.
function attempt<T>(call: () => Promise<T>): Promise<T> {
  return Promise.resolve().then(call);
}

// The row a refused pipeline save belongs to: Ollama's fields for its own codes, else the engine's when the
// engine changed or the local engine refused, else the writer's.
function rejectedField(error: AppError, engineChanged: boolean): RejectedField {
  if (error.code.startsWith("invalid_ollama_")) return "ollama";
  return engineChanged || error.code.startsWith("whisper_") ? "engine" : "provider";
}

const readyCopy = (status: WhisperStatus | null): WhisperStatus | null =>
  status ? { ...status, state: "ready", received: status.size } : null;

// The settings window's state: every setting and status its panes show, kept up to date by the events
// while the window is open, and every change the user makes. Each row that saves is a SavedField, busy
// until its saves have settled, success and failure alike; the panes call no command except through it.
export class SettingsStore {
  tab = $state<SettingsTab>("general");
  loadError = $state<AppError | null>(null);
  // The rows that save into the settings share them as their value.
  private readonly savedSettings = new OwnSlot<Settings | null>(null);
  readonly root = new SavedField(this.savedSettings);
  readonly autostart = SavedField.own<boolean | null>(null);
  recording = $state(false);
  watchSuggestion = $state<string | null>(null);
  readonly watch = new SavedField(this.savedSettings);
  readonly proxy = SavedField.own<ProxyStatus | null>(null);
  proxyChecks = $state<ProxyCheck[] | null>(null);
  testingProxy = $state(false);
  whisper = $state<WhisperStatus | null>(null);
  whisperStatusError = $state(false);
  prompt = $state(false);
  pendingWhisper = $state(false);
  download = $state<DownloadProgress | null>(null);
  writer = $state<WhisperStatus | null>(null);
  writerPrompt = $state(false);
  writerDownload = $state<DownloadProgress | null>(null);
  // The transcription rows save the engine, the writer and Ollama's model together; a refusal names the
  // row it belongs to.
  readonly pipeline = new SavedField<Settings | null, Rejected>(this.savedSettings);
  readonly screenshots = new SavedField(this.savedSettings);
  languages = $state<Language[]>([]);
  readonly language = new SavedField(this.savedSettings);
  // Each key's row saves into the one key status; a refusal reaches the banner.
  private readonly keyStatus = new OwnSlot<ApiKeyStatus | null>(null);
  readonly keyRows: Record<Provider, SavedField<ApiKeyStatus | null, AppError>> = {
    openai: new SavedField(this.keyStatus),
    anthropic: new SavedField(this.keyStatus),
    openai_writing: new SavedField(this.keyStatus),
  };
  // A shortcut's error is the accelerators its refusal names.
  readonly shortcut = SavedField.own<ShortcutStatus | null>(null);
  readonly screenshotShortcut = SavedField.own<ShortcutStatus | null>(null);
  readonly hotCorner = SavedField.own<HotCornerStatus | null>(null);
  info = $state<AppInfo | null>(null);
  update = $state<UpdateStatus | null>(null);
  updateCheckedAt = $state<Date | null>(null);
  updateFailedStep = $state<UpdateStep | null>(null);
  // The update row's one note, for its checks, its links and the switch's saves alike.
  private readonly updateNote = new OwnSlot<string | null>(null);
  readonly autoUpdate = new SavedField(this.savedSettings, this.updateNote);

  private ended = false;
  // Whether a shortcut's refusal is a clash with the other shortcut, which a change of that one ends.
  private readonly clashes: Record<ShortcutName, boolean> = { quick: false, screenshot: false };
  // Whether the banner's error came from the keys: from reading them, which any later key status answers, or
  // from a save or clear, which only a later save or clear that works answers.
  private keyFault: KeyCall | null = null;
  private readonly subscriptions = new Subscriptions();
  // Only the newest transcription-model status load is kept.
  private readonly whisperLoads = new Latest();
  private saveChain: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly commands: SettingsCommands,
    private readonly events: SettingsEvents,
    // The page's own address, read for its "tab" parameter.
    private readonly address: () => string = () => globalThis.location?.href ?? "",
  ) {}

  get disposed(): boolean {
    return this.ended;
  }

  get settings(): Settings | null {
    return this.savedSettings.value;
  }

  set settings(settings: Settings | null) {
    this.savedSettings.value = settings;
  }

  get keys(): ApiKeyStatus | null {
    return this.keyStatus.value;
  }

  get updateError(): string | null {
    return this.updateNote.value;
  }

  set updateError(text: string | null) {
    this.updateNote.value = text;
  }

  async init(): Promise<void> {
    const asked = this.tabFromAddress();
    if (asked) this.tab = asked;
    const on = this.subscriptions;
    on.on(this.events.listenSettingsTab, (tab) => (this.tab = tab));
    on.on(this.events.listenWhisperDownload, (payload) => void this.onWhisperDownload(payload));
    on.on(this.events.listenWriterDownload, (payload) => void this.onWriterDownload(payload));
    on.on(this.events.listenRecordingStatus, (status) => (this.recording = status.recording));
    on.on(this.events.listenUpdateStatus, (status) => this.applyUpdate(status));
    await on.ready();
    await this.reload();
  }

  async reload(): Promise<void> {
    const c = this.commands;
    const ignore = () => undefined;
    await Promise.allSettled([
      attempt(() => c.getSettings()).then(
        (settings) => {
          this.settings = settings;
          if (!this.keyFault) this.loadError = null;
        },
        (failure) => {
          this.loadError = toAppError(failure);
          this.keyFault = null;
        },
      ),
      attempt(() => c.recordingStatus()).then((status) => (this.recording = status.recording), ignore),
      attempt(() => c.apiKeyStatus()).then(
        (keys) => {
          this.keyStatus.value = keys;
          this.keysAnswered("read");
        },
        (failure) => this.keysFailed(toAppError(failure), "read"),
      ),
      this.loadStatus(this.shortcut, () => c.shortcutStatus()),
      this.loadStatus(this.screenshotShortcut, () => c.screenshotShortcutStatus()),
      this.loadStatus(this.hotCorner, () => c.hotCornerStatus()),
      this.loadStatus(this.autostart, () => c.autostartStatus()),
      attempt(() => c.appInfo()).then((info) => (this.info = info), ignore),
      attempt(() => c.languages()).then((list) => (this.languages = list), ignore),
      attempt(() => c.updateStatus()).then((status) => this.applyUpdate(status), ignore),
      this.loadWhisper(),
      this.loadWriter(),
      this.loadWatchSuggestion(),
      this.loadProxy(),
    ]);
  }

  dispose(): void {
    this.ended = true;
    this.subscriptions.dispose();
    toast.clear();
  }

  // A status the core does not give reads as unknown.
  private async loadStatus<T>(field: SavedField<T | null>, load: () => Promise<T>): Promise<void> {
    field.value = await attempt(load).catch(() => null);
  }

  private tabFromAddress(): SettingsTab | null {
    try {
      return normalizeSettingsTab(new URL(this.address(), "http://page.invalid/").searchParams.get("tab"));
    } catch {
      return null;
    }
  }

  // General pane.

  // The switch shows the choice while it is saved, and what the desktop says after a refusal.
  async setAutostart(enabled: boolean): Promise<void> {
    this.autostart.value = enabled;
    if (await this.autostart.run(() => this.commands.setAutostart(enabled))) return;
    await this.loadStatus(this.autostart, () => this.commands.autostartStatus());
  }

  async chooseRoot(): Promise<void> {
    const root = this.settings?.root ?? null;
    const folder = await this.root.attempt(() => this.commands.pickFolder(root, "Choose the Quorvale folder"));
    if (folder && folder !== root) await this.setRoot(folder);
  }

  async setRoot(folder: string): Promise<void> {
    if (await this.root.run(() => this.commands.setRoot(folder))) toast.show("Folder changed");
  }

  async revealTemplates(): Promise<void> {
    try {
      await attempt(() => this.commands.revealTemplates());
    } catch (failure) {
      toast.show(message(failure));
    }
  }

  // Import pane.

  async loadWatchSuggestion(): Promise<void> {
    this.watchSuggestion = await attempt(() => this.commands.suggestedWatchFolder()).catch(() => null);
  }

  async chooseWatch(): Promise<void> {
    const folder = await this.watch.attempt(() =>
      this.commands.pickFolder(this.settings?.watchDir ?? null, "Choose the import folder"),
    );
    if (folder) await this.saveWatch(folder, true);
  }

  async setWatchOn(on: boolean): Promise<void> {
    const folder = this.settings?.watchDir ?? (on ? this.watchSuggestion : null);
    if (on && !folder) return this.chooseWatch();
    return this.saveWatch(folder ?? null, on);
  }

  useWatchFolder(folder: string): Promise<void> {
    return this.saveWatch(folder, true);
  }

  setWatchKind(kind: RecordingType): Promise<void> {
    return this.saveWatch(this.settings?.watchDir ?? null, this.settings?.watchOn ?? false, kind);
  }

  async revealWatch(): Promise<void> {
    await this.watch.attempt(() => this.commands.revealWatchFolder());
  }

  async setOfferDownloads(enabled: boolean): Promise<void> {
    await this.watch.run(() => this.commands.setOfferDownloads(enabled), { busy: false, clears: "first" });
  }

  private async saveWatch(folder: string | null, on: boolean, kind?: RecordingType): Promise<void> {
    const chosenKind = kind ?? this.settings?.watchKind ?? "meeting";
    await this.watch.run(() => this.commands.setWatch(folder, on, chosenKind));
  }

  // Network pane.

  async loadProxy(): Promise<void> {
    await this.loadStatus(this.proxy, () => this.commands.proxyStatus());
  }

  // The status follows the saved rules; the checks made under the old ones go.
  saveProxy(input: ProxyInput): Promise<boolean> {
    return this.proxy.run(async () => {
      this.settings = await this.commands.setProxy(input);
      this.proxyChecks = null;
      return attempt(() => this.commands.proxyStatus()).catch(() => null);
    });
  }

  setProxyMode(mode: ProxyMode): Promise<boolean> {
    const s = this.settings;
    return this.saveProxy({
      mode,
      url: s?.proxyUrl ?? "",
      username: s?.proxyUsername ?? "",
      password: null,
      bypass: s?.proxyBypass ?? "",
    });
  }

  async testProxy(): Promise<void> {
    this.testingProxy = true;
    this.proxyChecks = null;
    this.proxyChecks = (await this.proxy.attempt(() => this.commands.testProxy())) ?? null;
    this.testingProxy = false;
  }

  // Transcription pane.

  saved(): PipelineSettingsInput {
    const s = this.settings;
    return {
      transcription: s?.transcription ?? "openai",
      transformProvider: s?.transformProvider ?? "claude",
      ollamaBaseUrl: s?.ollamaBaseUrl ?? defaultOllamaBaseUrl,
      ollamaModel: s?.ollamaModel ?? defaultOllamaModel,
    };
  }

  // Saves run one after another in call order; an input given as a function is read when its turn comes,
  // so that it sees the settings the previous save left. The rows stay busy until the last has settled.
  savePipeline(input: PipelineInput): Promise<void> {
    const previous = this.saveChain;
    let engineChanged = false;
    const save = async () => {
      await previous;
      const value = typeof input === "function" ? input() : input;
      engineChanged = value.transcription !== (this.settings?.transcription ?? "openai");
      if (engineChanged) this.pendingWhisper = false;
      return this.commands.setPipelineSettings(value);
    };
    const step = this.pipeline.run(save, {
      clears: "on-success",
      describe: (error) => ({ field: rejectedField(error, engineChanged), error }),
    });
    this.saveChain = step;
    return step.then(() => undefined);
  }

  chooseEngine(engine: TranscriptionEngine): Promise<void> {
    if (engine === "whisper" && this.whisper?.state !== "ready") {
      this.prompt = true;
      this.pendingWhisper = true;
      return Promise.resolve();
    }
    return this.savePipeline({ ...this.saved(), transcription: engine });
  }

  dismissPrompt(): void {
    this.prompt = false;
    this.pendingWhisper = false;
    this.download = null;
  }

  async loadWhisper(): Promise<void> {
    const t = this.whisperLoads.begin();
    try {
      const status = await attempt(() => this.commands.whisperStatus());
      if (!t.stale) this.whisper = status;
      this.whisperStatusError = false;
    } catch {
      this.whisperStatusError = true;
    }
  }

  async downloadModel(): Promise<void> {
    const total = this.whisper?.size ?? 0;
    this.download = { state: "downloading", received: 0, total, errorCode: null, errorMessage: null };
    try {
      const status = await attempt(() => this.commands.downloadWhisperModel());
      this.whisper = status;
      if (status.state === "ready") await this.whisperReady();
    } catch (failure) {
      const error = toAppError(failure);
      // The running download reports through its events.
      if (error.code === "model_download_busy") return;
      this.download = { state: "failed", received: 0, total, errorCode: error.code, errorMessage: error.message };
    }
  }

  async loadWriter(): Promise<void> {
    this.writer = await attempt(() => this.commands.writerStatus()).catch(() => null);
  }

  chooseProvider(provider: TransformProvider, extra: Partial<PipelineSettingsInput> = {}): Promise<void> {
    if (provider === "local" && this.writer?.state !== "ready") {
      this.writerPrompt = true;
      return Promise.resolve();
    }
    this.writerPrompt = false;
    return this.savePipeline({ ...this.saved(), ...extra, transformProvider: provider });
  }

  dismissWriterPrompt(): void {
    this.writerPrompt = false;
    this.writerDownload = null;
  }

  async downloadWriter(): Promise<void> {
    const total = this.writer?.size ?? 0;
    this.writerDownload = { state: "downloading", received: 0, total, errorCode: null, errorMessage: null };
    try {
      const status = await attempt(() => this.commands.downloadWriterModel());
      this.writer = status;
      if (status.state === "ready") await this.writerReady();
    } catch (failure) {
      const error = toAppError(failure);
      if (error.code === "model_download_busy") return;
      this.writerDownload = {
        state: "failed",
        received: 0,
        total,
        errorCode: error.code,
        errorMessage: error.message,
      };
    }
  }

  async saveLanguage(language: string): Promise<void> {
    await this.language.run(() => this.commands.setLanguage(language), { busy: false });
  }

  async saveScreenshots(change: { placement?: ScreenshotPlacement; links?: ScreenshotLinks }): Promise<void> {
    const placement = change.placement ?? this.settings?.screenshotPlacement ?? "inline";
    const links = change.links ?? this.settings?.screenshotLinks ?? "name";
    await this.screenshots.run(() => this.commands.setScreenshotPrefs(placement, links), { busy: false });
  }

  async saveKey(provider: Provider, key: string): Promise<boolean> {
    const saved = await this.saveKeyRow(provider, () => this.commands.setApiKey(provider, key));
    if (saved) toast.show("Key saved");
    return saved;
  }

  async clearKey(provider: Provider): Promise<void> {
    await this.saveKeyRow(provider, () => this.commands.clearApiKey(provider));
  }

  private async saveKeyRow(provider: Provider, save: () => Promise<ApiKeyStatus>): Promise<boolean> {
    const row = this.keyRows[provider];
    const saved = await row.run(save, { describe: (error) => error });
    if (saved) this.keysAnswered("change");
    else if (row.error) this.keysFailed(row.error, "change");
    return saved;
  }

  // A status read, as on every focus of the window, says nothing about a save that failed: the key typed is
  // still not saved.
  private keysAnswered(by: KeyCall): void {
    if (this.keyFault === "read" || (this.keyFault === "change" && by === "change")) {
      this.loadError = null;
      this.keyFault = null;
    }
  }

  private keysFailed(error: AppError, by: KeyCall): void {
    this.loadError = error;
    this.keyFault = by;
  }

  // Shortcuts pane.

  saveShortcut(accelerator: string): Promise<void> {
    return this.saveAccelerator("quick", () => this.commands.setShortcut(accelerator));
  }

  saveScreenshotShortcut(accelerator: string): Promise<void> {
    return this.saveAccelerator("screenshot", () => this.commands.setScreenshotShortcut(accelerator));
  }

  // A refusal names the accelerators at fault; a clash with the other shortcut is over once that one moves.
  private async saveAccelerator(which: ShortcutName, save: () => Promise<ShortcutStatus>): Promise<void> {
    const other: ShortcutName = which === "quick" ? "screenshot" : "quick";
    const field = (name: ShortcutName) => (name === "quick" ? this.shortcut : this.screenshotShortcut);
    const saved = await field(which).run(save, {
      busy: false,
      describe: (error) => {
        this.clashes[which] = error.code === "shortcut_invalid";
        return acceleratorsInText(error.message);
      },
    });
    if (saved && this.clashes[other]) field(other).error = null;
  }

  // While a shortcut recorder listens, the window holds the keyboard; a refusal leaves the recorder as it
  // is, seeing what the desktop lets through.
  async holdKeyboard(held: boolean): Promise<void> {
    await attempt(() => this.commands.holdKeyboard(held)).catch(() => undefined);
  }

  async setHotCorner(config: HotCornerConfig): Promise<void> {
    await this.hotCorner.run(() => this.commands.setHotCorner(config), { busy: false });
  }

  // About pane.

  // A link that does not open says so in the update row's note.
  async openLink(link: Link): Promise<void> {
    try {
      await attempt(() => this.commands.openLink(link));
    } catch (failure) {
      this.updateError = message(failure);
    }
  }

  // The licence view and a key row's console link report their own failures; they only pass through here,
  // so that no part of the window reaches a command but through the store.
  licenseList(): Promise<unknown> {
    return attempt(() => this.commands.licenses());
  }

  saveSbom(): Promise<string | null> {
    return attempt(() => this.commands.saveSbom());
  }

  openSbomOnline(): Promise<unknown> {
    return attempt(() => this.commands.openSbomOnline());
  }

  async openKeyConsole(link: Link): Promise<void> {
    try {
      await attempt(() => this.commands.openLink(link));
    } catch (failure) {
      toast.show(message(failure));
    }
  }

  async checkForUpdate(): Promise<void> {
    const status = await this.updateAction(() => this.commands.checkForUpdate());
    if (status && (status.state === "upToDate" || status.state === "available")) this.updateCheckedAt = new Date();
  }

  async downloadUpdate(): Promise<void> {
    await this.updateAction(() => this.commands.downloadUpdate());
  }

  async installUpdate(): Promise<void> {
    await this.updateAction(async () => {
      await this.commands.installUpdate();
      return null;
    });
  }

  async setAutoUpdate(enabled: boolean): Promise<void> {
    await this.autoUpdate.run(() => this.commands.setAutoUpdate(enabled), { clears: "never" });
  }

  private async updateAction(action: () => Promise<UpdateStatus | null>): Promise<UpdateStatus | null> {
    this.updateError = null;
    try {
      const status = await attempt(action);
      if (status) this.applyUpdate(status);
      return status;
    } catch (failure) {
      const text = message(failure);
      // A failure the status line shows already is not said twice.
      this.updateError = this.update?.state === "failed" && this.update.error === text ? null : text;
      return null;
    }
  }

  private applyUpdate(status: UpdateStatus): void {
    if (status.state === "failed" && status.error === this.updateError) this.updateError = null;
    this.updateFailedStep = failedUpdateStep(this.update, status, this.updateFailedStep);
    if (this.update?.state === "checking" && (status.state === "upToDate" || status.state === "available")) {
      this.updateCheckedAt = new Date();
    }
    this.update = status;
  }

  // The model downloads: "ready", from the event or the command's answer, whichever comes first, closes
  // the prompt and saves the pending choice; the second finds nothing pending.

  private async onWhisperDownload(payload: WhisperDownloadEvent): Promise<void> {
    if (payload.state === "ready") await this.whisperReady();
    else this.download = payload;
  }

  private async onWriterDownload(payload: WhisperDownloadEvent): Promise<void> {
    if (payload.state === "ready") await this.writerReady();
    else this.writerDownload = payload;
  }

  private async whisperReady(): Promise<void> {
    this.download = null;
    this.prompt = false;
    // A status load still in flight must not overwrite what follows.
    this.whisperLoads.drop();
    this.whisper = readyCopy(this.whisper);
    if (this.pendingWhisper && this.settings) {
      this.pendingWhisper = false;
      await this.savePipeline(() => ({ ...this.saved(), transcription: "whisper" }));
    }
  }

  private async writerReady(): Promise<void> {
    this.writer = readyCopy(this.writer);
    this.writerDownload = null;
    if (this.writerPrompt && this.settings) {
      this.writerPrompt = false;
      await this.savePipeline(() => ({ ...this.saved(), transformProvider: "local" }));
    }
  }
}
