import { useEffect, useId, useState } from "react";
import { DialogFrame } from "./DialogFrame.tsx";

interface RenameDialogProps {
  title: string;
  fieldLabel: string;
  preset: string;
  onSave(name: string): void;
  onClose(): void;
}

// Save stays disabled for an unchanged name, yet Enter sends any non-empty one.
export function RenameDialog({ title, fieldLabel, preset, onSave, onClose }: RenameDialogProps) {
  const [text, setText] = useState(preset);
  const titleId = useId();
  const fieldId = useId();
  useEffect(() => setText(preset), [preset]);
  const trimmed = text.trim();

  return (
    <DialogFrame titleId={titleId} onDismiss={onClose}>
      <form
        className="dialog__form"
        onSubmit={(event) => {
          event.preventDefault();
          if (trimmed) onSave(trimmed);
        }}
      >
        <h2 id={titleId} className="dialog__title">
          {title}
        </h2>
        <label className="field" htmlFor={fieldId}>
          <span className="field__label">{fieldLabel}</span>
          <input
            id={fieldId}
            className="field__input"
            value={text}
            maxLength={48}
            autoFocus
            autoComplete="off"
            spellCheck={false}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              // A form does not submit on Enter while its Save button is disabled.
              if (event.key !== "Enter") return;
              event.preventDefault();
              if (trimmed) onSave(trimmed);
            }}
          />
        </label>
        <div className="dialog__buttons">
          <button type="button" className="button button--secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="button" disabled={!trimmed || trimmed === preset}>
            Save
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
