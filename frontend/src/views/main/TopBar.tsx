import { DeviceGlyph } from "../../components/DeviceGlyph.tsx";
import { ShieldIcon, UsersIcon } from "../../components/icons.tsx";
import { platformLabel } from "../../components/platformLabel.ts";
import type { AppSnapshot, JoinRequest } from "../../types/records.ts";
import { requestChipText } from "./snapshotChanges.ts";

interface TopBarProps {
  snapshot: AppSnapshot;
  onOpenPermissions(): void;
  onOpenRequest(request: JoinRequest): void;
  onRenameDevice(): void;
}

export function TopBar({ snapshot, onOpenPermissions, onOpenRequest, onRenameDevice }: TopBarProps) {
  const { device, settings, runtime, capabilities, pendingRequests } = snapshot;
  const macAccessNeeded = capabilities.some(
    (capability) =>
      (capability.id === "inputCapture" || capability.id === "inputInjection") && capability.status === "permission-needed",
  );
  const requestText = requestChipText(pendingRequests.length);
  const firstRequest = pendingRequests[0];
  return (
    <header className="top-bar">
      <div className="top-bar__network">
        <span className="top-bar__network-name">Local network</span>
        <span className={runtime.discoveryActive ? "live-mark is-live" : "live-mark"}>
          {runtime.discoveryActive ? "Online" : "Starting"}
        </span>
      </div>
      <div className="top-bar__chips">
        {macAccessNeeded ? (
          <button type="button" className="chip chip--warning" onClick={onOpenPermissions}>
            <ShieldIcon />
            Mac access
          </button>
        ) : null}
        {requestText && firstRequest ? (
          <button type="button" className="chip chip--request" onClick={() => onOpenRequest(firstRequest)}>
            <UsersIcon />
            {requestText}
          </button>
        ) : null}
      </div>
      <button type="button" className="top-bar__device" aria-label={`Rename ${device.name}`} onClick={onRenameDevice}>
        <DeviceGlyph platform={device.platform} size="sm" paused={settings.sharingPaused} />
        <span className="top-bar__device-text">
          <span className="top-bar__device-name">{device.name}</span>
          <span className="top-bar__device-state">{settings.sharingPaused ? "Paused" : platformLabel(device.platform)}</span>
        </span>
      </button>
    </header>
  );
}
