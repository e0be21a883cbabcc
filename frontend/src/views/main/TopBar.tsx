import { DeviceGlyph } from "../../components/DeviceGlyph.tsx";
import { platformLabel } from "../../components/platformLabel.ts";
import type { AppSnapshot } from "../../types/records.ts";

interface TopBarProps {
  snapshot: AppSnapshot;
  onOpenPermissions(): void;
}

export function TopBar({ snapshot, onOpenPermissions }: TopBarProps) {
  const { device, settings, runtime, capabilities } = snapshot;
  const macAccessNeeded = capabilities.some(
    (capability) =>
      (capability.id === "inputCapture" || capability.id === "inputInjection") && capability.status === "permission-needed",
  );
  return (
    <header className="top-bar">
      <div className="top-bar__network">
        <span>Local network</span>
        <span className={runtime.discoveryActive ? "live-mark is-live" : "live-mark"}>
          {runtime.discoveryActive ? "Online" : "Starting"}
        </span>
      </div>
      {macAccessNeeded ? (
        <button type="button" className="chip" onClick={onOpenPermissions}>
          Mac access
        </button>
      ) : null}
      <div className="top-bar__device" aria-label={`Rename ${device.name}`}>
        <DeviceGlyph platform={device.platform} size="sm" paused={settings.sharingPaused} />
        <span className="top-bar__device-text">
          <span className="top-bar__device-name">{device.name}</span>
          <span className="top-bar__device-state">{settings.sharingPaused ? "Paused" : platformLabel(device.platform)}</span>
        </span>
      </div>
    </header>
  );
}
