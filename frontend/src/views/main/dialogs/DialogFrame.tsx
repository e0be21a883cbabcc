import { useEffect, type ReactNode } from "react";
import { CloseIcon } from "../../../components/icons.tsx";

interface DialogFrameProps {
  titleId: string;
  className?: string;
  // Without it the dialog cannot be dismissed: no close button, Escape and the backdrop do nothing.
  onDismiss?: () => void;
  children: ReactNode;
}

export function DialogFrame({ titleId, className, onDismiss, children }: DialogFrameProps) {
  useEffect(() => {
    if (!onDismiss) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onDismiss();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onDismiss]);

  return (
    <div
      className="dialog-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onDismiss?.();
      }}
    >
      <div className={className ? `dialog ${className}` : "dialog"} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        {onDismiss ? (
          <button type="button" className="dialog__close icon-button" aria-label="Close" onClick={onDismiss}>
            <CloseIcon />
          </button>
        ) : null}
        {children}
      </div>
    </div>
  );
}
