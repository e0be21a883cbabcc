import { AppleIcon, LinuxIcon, MonitorIcon } from "./icons.tsx";

export type GlyphSize = "sm" | "md" | "lg";

interface DeviceGlyphProps {
  platform: string;
  size?: GlyphSize;
  online?: boolean;
  paused?: boolean;
}

function PlatformIcon({ platform }: { platform: string }) {
  if (platform === "macos") return <AppleIcon className="device-glyph__icon" />;
  if (platform === "linux") return <LinuxIcon className="device-glyph__icon" />;
  return <MonitorIcon className="device-glyph__icon" />;
}

// The platform's icon with a status dot that names the computer's state.
export function DeviceGlyph({ platform, size = "md", online = true, paused = false }: DeviceGlyphProps) {
  const status = paused ? "Paused" : online ? "Online" : "Offline";
  const classes = ["device-glyph", `device-glyph--${size}`, online ? "is-online" : "is-offline", paused ? "is-paused" : ""];
  return (
    <span className={classes.filter(Boolean).join(" ")} data-platform={platform}>
      <PlatformIcon platform={platform} />
      <span className="device-glyph__dot" role="img" aria-label={status} />
    </span>
  );
}
