import type { RecordingEntry } from "@generated/types";
import type { MenuItem } from "../../api/menus";
import { fileManagerName } from "../../api/platform";
import type { ViewerToolbar } from "../../viewmodel/detail";
import { kindLabel } from "../../viewmodel/labels";
import type { MainStore } from "../MainStore.svelte";
import type { Kind } from "../prefs.svelte";
import type { RowState } from "./rows";

const kinds: Kind[] = ["meeting", "brainstorm", "prompt"];

// A row's right-click menu: a live or working recording cannot be archived or deleted from it.
export function rowMenuItems(store: Pick<MainStore, "recordings">, entry: RecordingEntry, row: RowState): MenuItem[] {
  const busy = row.live || row.work !== null;
  const items: MenuItem[] = entry.archived
    ? [{ id: "unarchive", label: "Unarchive", action: () => void store.recordings.setRecordingArchived(entry.folder, false) }]
    : [{ id: "archive", label: "Archive", disabled: busy, action: () => void store.recordings.setRecordingArchived(entry.folder, true) }];
  items.push({
    id: "delete",
    label: "Delete Recording…",
    separatorBefore: true,
    danger: true,
    disabled: busy,
    action: () => void store.recordings.askDeleteRecording(entry.folder),
  });
  return items;
}

// The viewer's "More" menu for the selected recording.
export function recordingMenuItems(store: Pick<MainStore, "recordings" | "viewer" | "share">, toolbar: ViewerToolbar): MenuItem[] {
  const entry = store.recordings.selectedEntry;
  const folder = store.recordings.selected;
  if (entry === undefined || folder === null) return [];
  const processing = store.viewer.model.kind === "in-progress";
  const noShare = !store.share.canShare || store.share.sharing;
  const hasAudio = (entry.audioBytes ?? 0) > 0;
  const items: MenuItem[] = [
    { id: "copy-path", label: `Copy Path of ${toolbar.file}`, disabled: !toolbar.copyEnabled, action: () => void store.viewer.copy("path") },
    { id: "email", label: "Email…", separatorBefore: true, disabled: noShare, action: () => void store.share.openShareDialog("email") },
    { id: "export", label: "Export…", disabled: noShare, action: () => void store.share.openShareDialog("export") },
    {
      id: "retranscribe",
      label: "Transcribe Again…",
      separatorBefore: true,
      disabled: processing || !hasAudio,
      action: () => void store.recordings.askRetranscribe(folder),
    },
  ];
  for (const kind of kinds.filter((kind) => kind !== entry.kind)) {
    items.push({
      id: `rewrite-${kind}`,
      label: `Write Again as ${kindLabel(kind)}…`,
      disabled: processing || (!entry.hasTranscript && !hasAudio),
      action: () => store.recordings.askRewrite(folder, kind),
    });
  }
  items.push(
    entry.archived
      ? { id: "unarchive", label: "Unarchive", separatorBefore: true, accelerator: "CmdOrCtrl+E", action: () => void store.recordings.toggleSelectedArchived() }
      : {
          id: "archive",
          label: "Archive",
          separatorBefore: true,
          accelerator: "CmdOrCtrl+E",
          disabled: processing || store.viewer.model.kind === "recording",
          action: () => void store.recordings.toggleSelectedArchived(),
        },
    { id: "reveal", label: `Show in ${fileManagerName()}`, action: () => void store.recordings.revealRecording() },
    { id: "delete", label: "Delete Recording…", danger: true, disabled: processing, action: () => void store.recordings.askDeleteRecording(folder) },
  );
  return items;
}
