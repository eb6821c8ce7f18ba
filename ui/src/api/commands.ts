import { createCommands, type CommandResult } from "@generated/commands";
import { toAppError } from "./errors";
import { invoke } from "./invoke";

// The page functions of the program's commands. Each envelope method answers its data or throws an AppError;
// the four commands the core answers itself are forwarded as they come.
const commands = createCommands((command, args) => invoke(command, args));

async function unwrap<T>(call: Promise<CommandResult<T>>): Promise<T> {
  let result: CommandResult<T>;
  try {
    result = await call;
  } catch (failure) {
    throw toAppError(failure);
  }
  if (result.status === "error") throw toAppError(result.error);
  return result.data;
}

type Method = (...args: never[]) => Promise<CommandResult<unknown>>;
type Data<M> = M extends (...args: never[]) => Promise<CommandResult<infer T>> ? T : never;

function unwrapped<M extends Method>(method: M): (...args: Parameters<M>) => Promise<Data<M>> {
  return (...args) => unwrap(method(...args) as Promise<CommandResult<Data<M>>>);
}

// The licence document: JSON text from the core, parsed; none when the core has none.
export async function licenses(): Promise<unknown> {
  const text = await unwrap(commands.licenses());
  return text ? (JSON.parse(text) as unknown) : null;
}

// These two send null for a left-out argument rather than leaving the key out.
export function revealTemplates(project: string | null = null): Promise<null> {
  return unwrap(commands.revealTemplates(project));
}

export function openSettings(tab: string | null = null): Promise<null> {
  return unwrap(commands.openSettings(tab));
}

export const languages = commands.languages;
export const snipSession = commands.snipSession;
export const snipReady = commands.snipReady;
export const snipFinish = commands.snipFinish;

export const getSettings = unwrapped(commands.getSettings);
export const setLast = unwrapped(commands.setLast);
export const setRoot = unwrapped(commands.setRoot);
export const setPipelineSettings = unwrapped(commands.setPipelineSettings);
export const setScreenshotPrefs = unwrapped(commands.setScreenshotPrefs);
export const whisperStatus = unwrapped(commands.whisperStatus);
export const downloadWhisperModel = unwrapped(commands.downloadWhisperModel);
export const writerStatus = unwrapped(commands.writerStatus);
export const saveSbom = unwrapped(commands.saveSbom);
export const openSbomOnline = unwrapped(commands.openSbomOnline);
export const menuCommand = unwrapped(commands.menuCommand);
export const downloadWriterModel = unwrapped(commands.downloadWriterModel);
export const listProjects = unwrapped(commands.listProjects);
export const createProject = unwrapped(commands.createProject);
export const renameProject = unwrapped(commands.renameProject);
export const projectActivity = unwrapped(commands.projectActivity);
export const trashProject = unwrapped(commands.trashProject);
export const trashRecording = unwrapped(commands.trashRecording);
export const archivedProjects = unwrapped(commands.archivedProjects);
export const setProjectArchived = unwrapped(commands.setProjectArchived);
export const setRecordingArchived = unwrapped(commands.setRecordingArchived);
export const search = unwrapped(commands.search);
export const takeScreenshot = unwrapped(commands.takeScreenshot);
export const permissionsStatus = unwrapped(commands.permissionsStatus);
export const requestPermission = unwrapped(commands.requestPermission);
export const finishWelcome = unwrapped(commands.finishWelcome);
export const listScreenshots = unwrapped(commands.listScreenshots);
export const revealProject = unwrapped(commands.revealProject);
export const autostartStatus = unwrapped(commands.autostartStatus);
export const setAutostart = unwrapped(commands.setAutostart);
export const discardRecording = unwrapped(commands.discardRecording);
export const listRecordings = unwrapped(commands.listRecordings);
export const startRecording = unwrapped(commands.startRecording);
export const stopRecording = unwrapped(commands.stopRecording);
export const recordingStatus = unwrapped(commands.recordingStatus);
export const apiKeyStatus = unwrapped(commands.apiKeyStatus);
export const setApiKey = unwrapped(commands.setApiKey);
export const clearApiKey = unwrapped(commands.clearApiKey);
export const retryPipeline = unwrapped(commands.retryPipeline);
export const retranscribeRecording = unwrapped(commands.retranscribeRecording);
export const rewriteRecording = unwrapped(commands.rewriteRecording);
export const probeImport = unwrapped(commands.probeImport);
export const importRecordings = unwrapped(commands.importRecordings);
export const takeImportOffers = unwrapped(commands.takeImportOffers);
export const setWatch = unwrapped(commands.setWatch);
export const setOfferDownloads = unwrapped(commands.setOfferDownloads);
export const proxyStatus = unwrapped(commands.proxyStatus);
export const setProxy = unwrapped(commands.setProxy);
export const testProxy = unwrapped(commands.testProxy);
export const revealWatchFolder = unwrapped(commands.revealWatchFolder);
export const suggestedWatchFolder = unwrapped(commands.suggestedWatchFolder);
export const setLanguage = unwrapped(commands.setLanguage);
export const readRecordingFile = unwrapped(commands.readRecordingFile);
export const quickStart = unwrapped(commands.quickStart);
export const quickCancel = unwrapped(commands.quickCancel);
export const quickStop = unwrapped(commands.quickStop);
export const shortcutStatus = unwrapped(commands.shortcutStatus);
export const setShortcut = unwrapped(commands.setShortcut);
export const screenshotShortcutStatus = unwrapped(commands.screenshotShortcutStatus);
export const setScreenshotShortcut = unwrapped(commands.setScreenshotShortcut);
export const hotCornerStatus = unwrapped(commands.hotCornerStatus);
export const setHotCorner = unwrapped(commands.setHotCorner);
export const sharePreview = unwrapped(commands.sharePreview);
export const shareSheet = unwrapped(commands.shareSheet);
export const emailRecording = unwrapped(commands.emailRecording);
export const exportRecording = unwrapped(commands.exportRecording);
export const setShareDefaults = unwrapped(commands.setShareDefaults);
export const formattedHtml = unwrapped(commands.formattedHtml);
export const revealRecording = unwrapped(commands.revealRecording);
export const appInfo = unwrapped(commands.appInfo);
export const openLink = unwrapped(commands.openLink);
export const updateStatus = unwrapped(commands.updateStatus);
export const checkForUpdate = unwrapped(commands.checkForUpdate);
export const downloadUpdate = unwrapped(commands.downloadUpdate);
export const installUpdate = unwrapped(commands.installUpdate);
export const setAutoUpdate = unwrapped(commands.setAutoUpdate);
