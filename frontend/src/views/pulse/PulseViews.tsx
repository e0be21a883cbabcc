import { ImageIcon, RichTextIcon, TextIcon } from "../../components/icons.tsx";
import type { ClipboardPulseEvent, ConnectionPulseEvent, ScreenEdge } from "../../types/records.ts";

export type ClipboardKind = "image" | "rich-text" | "text";

export function clipboardKind(formats: readonly string[]): ClipboardKind {
  if (formats.some((format) => format.includes("image"))) return "image";
  if (formats.some((format) => format.includes("html") || format.includes("rtf"))) return "rich-text";
  return "text";
}

export function edgeSides(direction: ScreenEdge): string[] {
  return direction.split("-");
}

const isCorner = (direction: ScreenEdge) => direction.includes("-");

function KindIcon({ kind }: { kind: ClipboardKind }) {
  if (kind === "image") return <ImageIcon className="clipboard-pulse__icon" label="Image" />;
  if (kind === "rich-text") return <RichTextIcon className="clipboard-pulse__icon" label="Rich text" />;
  return <TextIcon className="clipboard-pulse__icon" label="Text" />;
}

export function ClipboardPulseView({ pulse }: { pulse: ClipboardPulseEvent }) {
  const kind = clipboardKind(pulse.formats);
  const shape = isCorner(pulse.direction) ? "disc" : "bar";
  return (
    <div className="pulse-layer clipboard-pulse" data-direction={pulse.direction} data-kind={kind}>
      <div className={`clipboard-pulse__glow clipboard-pulse__glow--${shape} is-${pulse.direction}`}>
        {shape === "bar" ? (
          <>
            <span className="clipboard-pulse__halo clipboard-pulse__halo--wide" />
            <span className="clipboard-pulse__halo clipboard-pulse__halo--near" />
          </>
        ) : null}
        <span className="clipboard-pulse__core" />
      </div>
      <p className="clipboard-pulse__notice">
        <KindIcon kind={kind} />
        <span>
          Clipboard from <strong>{pulse.originName}</strong>
        </span>
      </p>
    </div>
  );
}

export function ConnectionPulseView({ pulse }: { pulse: ConnectionPulseEvent }) {
  return (
    <div
      className="pulse-layer connection-pulse"
      data-direction={pulse.direction}
      data-peer-name={pulse.peerName}
      aria-hidden="true"
    >
      {edgeSides(pulse.direction).map((side) => (
        <span key={side} className={`connection-pulse__bar is-${side}`} />
      ))}
    </div>
  );
}
