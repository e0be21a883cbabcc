import { PageHeader } from "../../../components/PageHeader.tsx";
import type { AppSnapshot } from "../../../types/records.ts";

// The settings page's sections (sharing, Internet fallback, members, app) go here.
export function SettingsPage({ snapshot }: { snapshot: AppSnapshot }) {
  return (
    <section className="settings-page">
      <PageHeader title="Settings" />
      <div className="panel">
        <p className="panel__text">Sharing is {snapshot.settings.sharingPaused ? "paused" : "on"}.</p>
      </div>
    </section>
  );
}
