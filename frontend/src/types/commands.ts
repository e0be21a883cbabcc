// The commands the page sends to the core, with their argument objects, and the events it
// receives. The core also knows commands that only the native side sends (showing and hiding
// windows, ending a remote view); they are deliberately not listed, so the page cannot send them.

import type {
  AppSettings,
  AppSnapshot,
  CapabilityId,
  ClipboardPulseEvent,
  ConnectionPulseEvent,
  LayoutNode,
  RemoteCursorEvent,
  VideoFrameEvent,
} from "./records.ts";

// The settings keys the page changes; a patch holds only the changed ones.
export type SettingsPatch = Partial<
  Pick<
    AppSettings,
    "sharingPaused" | "showClipboardPulse" | "remoteViewEnabled" | "autoFullscreenRemoteView" | "videoQuality" | "runAtStartup"
  >
>;

export interface GroupSettingsPatch {
  internetFallbackEnabled?: boolean;
  internetVideoEnabled?: boolean;
}

type NoArguments = Record<never, never>;

export interface CommandArguments {
  get_snapshot: NoArguments;
  request_join: { peerId: string; groupId?: string };
  respond_to_join: { requestId: string; approved: boolean };
  rename_group: { name: string };
  rename_device: { name: string };
  disconnect_group: NoArguments;
  update_layout: { layout: LayoutNode[] };
  update_settings: { patch: SettingsPatch };
  update_group_settings: { patch: GroupSettingsPatch };
  remove_group_member: { deviceId: string };
  request_capability: { capabilityId: CapabilityId };
  recheck_permissions: NoArguments;
  // The pulse events the page has received since it loaded.
  edge_pulse_ready: { pulses: number };
  get_latest_video_frame: NoArguments;
  exit_app: NoArguments;
}

export type CommandName = keyof CommandArguments;

// Only the snapshot has a result the page reads; the others resolve with whatever the core
// answers (nothing of interest) or reject with the core's error message.
export interface CommandResults {
  get_snapshot: AppSnapshot;
  // The newest frame the native side holds for the open remote view, or null.
  get_latest_video_frame: VideoFrameEvent | null;
}
export type CommandResult<C extends CommandName> = C extends keyof CommandResults ? CommandResults[C] : unknown;

// Event keys in the page and the names the core emits them under.
export const eventNames = {
  snapshot: "velmora://snapshot",
  clipboardPulse: "velmora://clipboard-pulse",
  connectionPulse: "velmora://connection-pulse",
  videoFrame: "velmora://video-frame",
  cursor: "velmora://cursor",
} as const;

export interface EventPayloads {
  snapshot: AppSnapshot;
  clipboardPulse: ClipboardPulseEvent;
  connectionPulse: ConnectionPulseEvent;
  videoFrame: VideoFrameEvent;
  cursor: RemoteCursorEvent;
}

export type EventKey = keyof EventPayloads;
