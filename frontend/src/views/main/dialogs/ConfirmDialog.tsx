import { useId, useState } from "react";
import { WarningIcon } from "../../../components/icons.tsx";
import { DialogFrame } from "./DialogFrame.tsx";

interface ConfirmDialogProps {
  title: string;
  text: string;
  confirmLabel: string;
  onConfirm(): Promise<void>;
  onClose(): void;
}

// Asks before a step that cannot be undone; Cancel holds the focus, so a stray Enter does nothing.
export function ConfirmDialog({ title, text, confirmLabel, onConfirm, onClose }: ConfirmDialogProps) {
  const [running, setRunning] = useState(false);
  const titleId = useId();
  return (
    <DialogFrame titleId={titleId} className="dialog--confirm" onDismiss={onClose}>
      <div className="dialog__form">
        <span className="dialog__danger-mark">
          <WarningIcon />
        </span>
        <h2 id={titleId} className="dialog__title">
          {title}
        </h2>
        <p className="dialog__text">{text}</p>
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
            {confirmLabel}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
