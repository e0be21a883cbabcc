import { Brand } from "../../components/Brand.tsx";
import { DeviceGlyph } from "../../components/DeviceGlyph.tsx";
import { platformLabel } from "../../components/platformLabel.ts";
import type { JoinRequest } from "../../types/records.ts";

interface ApprovalCardProps {
  request: JoinRequest | null;
  onApprove(): void;
  onDeny(): void;
  form: "floating" | "modal";
}

export function requestedAction(request: JoinRequest): string {
  return request.requestedGroupName ? `join ${request.requestedGroupName}` : "form a new group";
}

export function ApprovalCard({ request, onApprove, onDeny, form }: ApprovalCardProps) {
  if (request === null) return null;
  const device = request.fromDevice;
  return (
    <article className={`approval-card approval-card--${form}`} aria-label="Connection request">
      {form === "floating" ? <Brand compact /> : null}
      <DeviceGlyph platform={device.platform} size="lg" />
      <p className="approval-card__eyebrow">Connection request</p>
      <h1 className="approval-card__name">{device.name}</h1>
      <p className="approval-card__text">
        {platformLabel(device.platform)} wants to {requestedAction(request)}.
      </p>
      <div className="approval-card__buttons">
        <button type="button" className="button button--secondary" onClick={onDeny}>
          Deny
        </button>
        <button type="button" className="button" onClick={onApprove}>
          Approve
        </button>
      </div>
    </article>
  );
}
