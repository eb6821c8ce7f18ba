import { audioImportExtensions } from "../controls/ShortcutRecorder/settingsShared";
import { proxySettingsPlace, syncedFolderHint, systemName } from "./desktop";
import { helpText, option } from "./help";
import { exampleIntranetHost, exampleProxy } from "./hosts";

// The help texts of the panes' rows.

export const generalHelp = {
  folder: helpText(
    "Everything Quorvale makes lives here. Each project is a folder with one folder per recording: the audio, the transcript, the summary or prompt, and the screenshots.",
    "They are plain files, so you can open, back up or sync them like any others.",
  ),
  templates:
    "The instructions the model follows when it writes a meeting summary, a brainstorm or a prompt. These are the defaults. Each new project gets its own copy in its .templates folder and uses that instead, so edit a project's copy to change only that project, or these to change what new projects start with.",
};

export const transcriptionHelp = {
  engine: helpText(
    option(
      "OpenAI gpt-transcribe (cloud)",
      "Sends the audio to OpenAI, which transcribes it in the cloud. Needs an OpenAI API key; OpenAI bills your account for it.",
    ),
    option(
      "Local whisper.cpp (on this computer)",
      "Transcribes on this computer, so the audio never leaves it. Needs a one-time download of an AI model, checked before it is used.",
    ),
  ),
  language: helpText(
    option(
      "Detect automatically",
      "Finds the language once for each recording. If one comes out in the wrong language, choose the language here.",
    ),
    option(
      "A language",
      "Every recording is transcribed as this language. To redo a single recording in another language, use Transcribe Again in its ⋯ menu.",
    ),
  ),
  writing: helpText(
    "The model that turns the transcript into the meeting summary, brainstorm notes or prompt.",
    option("Claude (Anthropic)", "Runs in the cloud with your Anthropic API key."),
    option(
      "Claude Code (logged-in CLI)",
      "Uses the claude command-line tool you are logged in to on this computer; no API key needed.",
    ),
    option("OpenAI", "Runs in the cloud with your OpenAI API key."),
    option("Ollama (local server)", "Uses a model on an Ollama server you run yourself."),
    option(
      "Qwen3.5 2B (on this computer)",
      "Writes on this computer, so the transcript never leaves it; no account or key. Needs a one-time download of an AI model, checked before it is used.",
    ),
  ),
  placement: helpText(
    option(
      "Where they were taken",
      "Each screenshot cuts the audio where you release the selection, and its image goes between the two parts of the transcript.",
    ),
    option("At the end", "All images go after the last words of the transcript."),
  ),
  links: helpText(
    option(
      "File name only",
      'Links like ![shot-01m23s.png](shot-01m23s.png). They keep working when the folder is moved or synced, as long as the document stays next to its images, and they don\'t reveal your folder names. Copy adds a "Screenshot root:" line with the folder.',
    ),
    option(
      "Full file path",
      "Links with the whole path work from anywhere on this computer, but break when the folder moves.",
    ),
  ),
};

export function importHelp(cloudFolder: string | null) {
  return {
    autoImport: helpText(
      "Audio files saved to the import folder, from the iPhone, another app or another computer, are imported and written up on their own. A notification says when each one is found and when it is done.",
      option(
        "Audio files",
        `${audioImportExtensions.map((extension) => `.${extension}`).join(", ")}. AAC files, like most Voice Memos, are copied as they are; the rest are converted.`,
      ),
      "Turning this off keeps the folder for next time.",
    ),
    folder: helpText(
      "Each project has a subfolder here; put a file in a project's subfolder to import it into that project. Files directly in the folder go to Inbox. Imported files move to an Imported subfolder.",
      cloudFolder !== null
        ? `On the iPhone: in Voice Memos, tap Share › Save to Files › ${cloudFolder} › the project's folder.`
        : `On the iPhone, share a voice memo, choose Save to Files and pick the project's folder, ${syncedFolderHint()}.`,
    ),
    kind: "What files from the import folder are written up as. To write one up differently later, use Write Again as… in the recording's ⋯ menu.",
    downloads:
      "When new audio arrives in Downloads, a notification says so and Quorvale offers to import it, asking which project each recording goes to. Nothing is imported until you say so.",
  };
}

export const shortcutsHelp = {
  quickStart: helpText(
    "This shortcut opens the quick-start popup from any app, to start a recording right away.",
    "Click the field and press a new combination to change it. If another app already uses a combination, Quorvale says so.",
  ),
  hotCorner:
    "Opens quick start when you move the pointer into the chosen corner of the screen while holding the chosen key. Holding the key keeps it from opening by accident.",
  screenshot: helpText(
    "While recording, this shortcut freezes the screen; draw the area to keep. Tooltips and open menus stay in the shot, and the image goes into the transcript.",
    "It works only while recording, so the keys stay free for other apps the rest of the time.",
  ),
};

export const networkHelp = {
  proxy: helpText(
    "How Quorvale reaches OpenAI, Anthropic and its own downloads (updates and the speech model). Ollama and anything else on this computer are always reached directly.",
    option("System", `Uses the proxy set in ${proxySettingsPlace()}.`),
    option("No proxy", `Connects directly, whatever ${systemName()} is set to.`),
    option("Manual", "Uses the proxy you enter below, with a username and password if it needs them."),
  ),
  address: `The proxy's address and port, starting with http://, https:// or socks5:// (for example ${exampleProxy}).`,
  bypass: `Hosts and networks reached directly, separated by commas: names (${exampleIntranetHost}), wildcards (*.internal) or networks (10.0.0.0/8). localhost is never sent through the proxy.`,
  test: "Tries to reach OpenAI, Anthropic and Quorvale's download site the way recordings and updates will. Any answer, even one asking for an API key, means the way there works.",
};
