import { useEffect, useId, useState } from "react";
import { Brand } from "../../../components/Brand.tsx";
import { RefreshIcon } from "../../../components/icons.tsx";
import { DialogFrame } from "./DialogFrame.tsx";

export const suggestedGroupNames = [
  "Quiet Orbit",
  "Velvet Relay",
  "Pixel Passage",
  "Northern Loop",
  "Soft Current",
  "Blue Shortcut",
] as const;

export function anotherName(current: string, random: () => number = Math.random): string {
  const choices = suggestedGroupNames.filter((name) => name !== current);
  return choices[Math.floor(random() * choices.length)] ?? choices[0]!;
}

// Shown while the new group has no name of the user's; it stays until a name is given.
export function NameGroupDialog({ groupName, onSubmit }: { groupName: string | null; onSubmit(name: string): void }) {
  const preset = groupName ?? "Quiet Orbit";
  const [text, setText] = useState(preset);
  const titleId = useId();
  const fieldId = useId();
  useEffect(() => setText(preset), [preset]);
  const trimmed = text.trim();

  return (
    <DialogFrame titleId={titleId} className="dialog--name-group">
      <form
        className="dialog__form"
        onSubmit={(event) => {
          event.preventDefault();
          if (trimmed) onSubmit(trimmed);
        }}
      >
        <div className="dialog__hero">
          <Brand compact />
          <p className="dialog__eyebrow">Your velmora is ready</p>
        </div>
        <h2 id={titleId} className="dialog__title">
          Name this group
        </h2>
        <p className="dialog__text">This name appears on nearby computers looking to join.</p>
        <label className="field" htmlFor={fieldId}>
          <span className="field__label">Group name</span>
          <span className="field__row">
            <input
              id={fieldId}
              className="field__input"
              value={text}
              maxLength={48}
              autoFocus
              autoComplete="off"
              spellCheck={false}
              onChange={(event) => setText(event.target.value)}
            />
            <button
              type="button"
              className="icon-button"
              aria-label="Generate another name"
              title="Generate another name"
              onClick={() => setText(anotherName(text))}
            >
              <RefreshIcon />
            </button>
          </span>
        </label>
        <div className="dialog__buttons">
          <button type="submit" className="button button--wide" disabled={!trimmed}>
            Continue
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
