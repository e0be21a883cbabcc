import { useEffect, useId, useRef, useState } from "react";
import { Brand } from "../../components/Brand.tsx";
import { DeviceGlyph } from "../../components/DeviceGlyph.tsx";
import { LockIcon } from "../../components/icons.tsx";
import { platformLabel } from "../../components/platformLabel.ts";
import type { JoinRequest } from "../../types/records.ts";
import { requestExpiryMs } from "../main/snapshotNotices.ts";
import { countdownText, secondsLeft } from "./requestCountdown.ts";

interface ApprovalCardProps {
  request: JoinRequest | null;
  onApprove(): void;
  onDeny(): void;
  form: "floating" | "modal";
  // The answer given and not yet taken by the core: the card says what is happening meanwhile.
  answering?: "approve" | "deny" | null;
}

export function answeringText(request: Pick<JoinRequest, "requestedGroupName">, answer: "approve" | "deny"): string {
  if (answer === "deny") return "Declining…";
  return request.requestedGroupName ? "Adding it to the group…" : "Forming the group…";
}

export function requestedAction(request: Pick<JoinRequest, "requestedGroupName">): string {
  return request.requestedGroupName ? `join ${request.requestedGroupName}` : "form a new group";
}

// The seconds `request` has left, counted down once a second while it is shown; null when its
// expiry cannot be read.
function useSecondsLeft(request: JoinRequest | null): number | null {
  const expiresAt = request === null ? null : requestExpiryMs(request);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (expiresAt === null) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const tick = () => {
      const at = Date.now();
      setNow(at);
      // Woken just after the next whole second of the count, and not after it reached 0.
      if (at < expiresAt) timer = setTimeout(tick, ((expiresAt - at) % 1000) + 5);
    };
    tick();
    return () => clearTimeout(timer);
  }, [expiresAt]);
  return expiresAt === null ? null : secondsLeft(expiresAt, now);
}

// The card takes the focus itself, never Approve: the window opens while the user may be
// typing, and a stray Enter must not let a stranger in.
export function ApprovalCard({ request, onApprove, onDeny, form, answering = null }: ApprovalCardProps) {
  const card = useRef<HTMLElement>(null);
  const titleId = useId();
  const seconds = useSecondsLeft(request);
  useEffect(() => {
    if (request) card.current?.focus();
  }, [request]);
  if (request === null) return null;
  const device = request.fromDevice;
  const body = (
    <article
      ref={card}
      tabIndex={-1}
      className={`approval-card approval-card--${form}`}
      role={form === "modal" ? "dialog" : "region"}
      aria-modal={form === "modal" ? true : undefined}
      aria-labelledby={titleId}
    >
      {form === "floating" ? (
        <div className="approval-card__brand">
          <Brand compact />
        </div>
      ) : null}
      <div className="approval-card__glyph">
        <DeviceGlyph platform={device.platform} size="lg" />
      </div>
      <p className="approval-card__eyebrow">Connection request · {platformLabel(device.platform)}</p>
      <h1 id={titleId} className="approval-card__name">
        {device.name}
      </h1>
      <p className="approval-card__text">
        {/* The computer's own name: the platform alone does not say which computer asks. */}
        {device.name} wants to {requestedAction(request)}.
      </p>
      <p className="approval-card__meta">
        <span className="approval-card__secure">
          <LockIcon />
          Encrypted local connection
        </span>
        <span className="approval-card__expiry">
          Expires shortly
          {seconds === null ? null : (
            <span className="approval-card__countdown" role="timer" aria-label={seconds === 1 ? "1 second left" : `${seconds} seconds left`}>
              {` · ${countdownText(seconds)}`}
            </span>
          )}
        </span>
      </p>
      {answering ? (
        <p className="approval-card__progress" role="status">
          {answeringText(request, answering)}
        </p>
      ) : (
        <div className="approval-card__buttons">
          <button type="button" className="button button--secondary" onClick={onDeny}>
            Deny
          </button>
          <button type="button" className="button" onClick={onApprove}>
            Approve
          </button>
        </div>
      )}
    </article>
  );
  // The modal's backdrop takes presses and does nothing with them.
  return form === "modal" ? <div className="dialog-backdrop approval-backdrop">{body}</div> : body;
}
