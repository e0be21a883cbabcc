import type { ReactNode } from "react";

interface SwitchProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(value: boolean): void;
}

export function Switch({ label, checked, disabled = false, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={checked ? "switch is-on" : "switch"}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="switch__thumb" />
    </button>
  );
}

interface SettingRowProps {
  icon: ReactNode;
  title: string;
  detail?: string;
  disabled?: boolean;
  // A switch row reports the inverted value; any other control stands in `control`.
  checked?: boolean;
  onChange?(value: boolean): void;
  control?: ReactNode;
}

export function SettingRow({ icon, title, detail, disabled = false, checked, onChange, control }: SettingRowProps) {
  return (
    <div className={disabled ? "setting-row is-disabled" : "setting-row"}>
      <span className="setting-row__icon">{icon}</span>
      <span className="setting-row__text">
        <span className="setting-row__title">{title}</span>
        {detail ? <span className="setting-row__detail">{detail}</span> : null}
      </span>
      <span className="setting-row__control">
        {control ??
          (onChange ? <Switch label={title} checked={checked ?? false} disabled={disabled} onChange={onChange} /> : null)}
      </span>
    </div>
  );
}
