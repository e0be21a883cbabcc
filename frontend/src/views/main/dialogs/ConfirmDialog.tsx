import { useId, useState } from "react";
import { WarningIcon } from "../../../components/icons.tsx";
import { DialogFrame } from "./DialogFrame.tsx";

interface ConfirmDialogProps {
  memberName: string;
  groupName: string;
  onConfirm(): Promise<void>;
  onClose(): void;
}

export function ConfirmDialog({ memberName, groupName, onConfirm, onClose }: ConfirmDialogProps) {
  const [running, setRunning] = useState(false);
  const titleId = useId();
  return (
    <DialogFrame titleId={titleId} className="dialog--confirm" onDismiss={onClose}>
      <div className="dialog__form">
        <span className="dialog__danger-mark">
          <WarningIcon />
        </span>
        <h2 id={titleId} className="dialog__title">
          Remove {memberName}?
        </h2>
        <p className="dialog__text">
          {memberName} will be removed from every computer in {groupName}. It can return only by asking to join again on
          your local network.
        </p>
        <div className="dialog__buttons">
          <button type="button" className="button button--secondary" autoFocus onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="button button--danger"
            disabled={running}
            onClick={async () => {
              setRunning(true);
              try {
                await onConfirm();
              } finally {
                setRunning(false);
              }
            }}
          >
            Remove from group
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
