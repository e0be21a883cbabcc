import { Brand } from "../../components/Brand.tsx";

export type MainPage = "home" | "settings" | "permissions";

const pages: readonly { page: MainPage; label: string }[] = [
  { page: "home", label: "Velmora" },
  { page: "settings", label: "Settings" },
  { page: "permissions", label: "Permissions" },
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
        {pages.map((entry) => (
          <button
            key={entry.page}
            type="button"
            className={entry.page === page ? "sidebar__button is-active" : "sidebar__button"}
            aria-current={entry.page === page ? "page" : undefined}
            aria-label={entry.label}
            title={entry.label}
            onClick={() => onSelect(entry.page)}
          >
            <span className="sidebar__initial" aria-hidden="true">
              {entry.label.charAt(0)}
            </span>
            {entry.page === "home" && onlineCount > 0 ? <span className="sidebar__badge">{onlineCount}</span> : null}
          </button>
        ))}
      </nav>
    </aside>
  );
}
