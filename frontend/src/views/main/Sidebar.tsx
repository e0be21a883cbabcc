import type { ComponentType } from "react";
import { Brand } from "../../components/Brand.tsx";
import { HomeIcon, SettingsIcon, ShieldIcon } from "../../components/icons.tsx";

export type MainPage = "home" | "settings" | "permissions";

const pages: readonly { page: MainPage; label: string; Icon: ComponentType<{ className?: string }> }[] = [
  { page: "home", label: "Velmora", Icon: HomeIcon },
  { page: "settings", label: "Settings", Icon: SettingsIcon },
  { page: "permissions", label: "Permissions", Icon: ShieldIcon },
];

interface SidebarProps {
  page: MainPage;
  onlineCount: number;
  onSelect(page: MainPage): void;
}

export function Sidebar({ page, onlineCount, onSelect }: SidebarProps) {
  return (
    <aside className="sidebar">
      <Brand compact />
      <nav className="sidebar__nav" aria-label="Main navigation">
        {pages.map(({ page: entry, label, Icon }) => (
          <button
            key={entry}
            type="button"
            className={entry === page ? "sidebar__button is-active" : "sidebar__button"}
            aria-current={entry === page ? "page" : undefined}
            aria-label={label}
            title={label}
            onClick={() => onSelect(entry)}
          >
            <Icon className="sidebar__icon" />
            {entry === "home" && onlineCount > 0 ? (
              <span className="sidebar__badge" aria-hidden="true">
                {onlineCount}
              </span>
            ) : null}
          </button>
        ))}
      </nav>
    </aside>
  );
}
