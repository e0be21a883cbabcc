export type GlyphSize = "sm" | "md" | "lg";

interface DeviceGlyphProps {
  platform: string;
  size?: GlyphSize;
  online?: boolean;
  paused?: boolean;
}

// The platform's icon with a status dot. The icons are placeholders until the views get theirs.
export function DeviceGlyph({ platform, size = "md", online = true, paused = false }: DeviceGlyphProps) {
  const status = paused ? "Paused" : online ? "Online" : "Offline";
  const classes = ["device-glyph", `device-glyph--${size}`, online ? "is-online" : "is-offline", paused ? "is-paused" : ""];
  return (
    <span className={classes.filter(Boolean).join(" ")} data-platform={platform}>
      <svg className="device-glyph__icon" viewBox="0 0 24 24" aria-hidden="true">
        <rect x="3" y="5" width="18" height="12" rx="2" fill="none" stroke="currentColor" strokeWidth="1.6" />
        <path d="M8 20 H16" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
      </svg>
      <span className="device-glyph__dot" role="img" aria-label={status} />
    </span>
  );
}
