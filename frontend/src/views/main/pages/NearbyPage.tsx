import { DeviceGlyph } from "../../../components/DeviceGlyph.tsx";
import { PageHeader } from "../../../components/PageHeader.tsx";
import { platformLabel } from "../../../components/platformLabel.ts";
import type { AppSnapshot } from "../../../types/records.ts";

// Nearby groups first, then the computers that belong to no group.
export function NearbyPage({ snapshot }: { snapshot: AppSnapshot }) {
  const computers = snapshot.nearbyDevices.filter((device) => !device.groupId);
  const empty = snapshot.nearbyGroups.length === 0 && computers.length === 0;
  return (
    <section className="nearby-page">
      <PageHeader
        title="Nearby"
        description="Choose a computer or group to send an approval request."
        actions={<span className="status-mark">Scanning</span>}
      />
      {empty ? (
        <div className="empty-state">
          <p className="empty-state__title">Listening for Velmora</p>
          <p className="empty-state__text">
            Open the app on another computer connected to this network. It will appear here automatically.
          </p>
        </div>
      ) : (
        <ul className="card-list">
          {snapshot.nearbyGroups.map((group) => (
            <li key={`group-${group.id}`} className="nearby-card nearby-card--group">
              <span className="nearby-card__name">{group.name}</span>
              <span className="nearby-card__detail">{group.onlineMembers} online · {group.memberNames.slice(0, 2).join(", ")}</span>
            </li>
          ))}
          {computers.map((device) => (
            <li key={`device-${device.id}`} className="nearby-card nearby-card--device">
              <DeviceGlyph platform={device.platform} size="lg" />
              <span className="nearby-card__name">{device.name}</span>
              <span className="nearby-card__detail">{platformLabel(device.platform)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
