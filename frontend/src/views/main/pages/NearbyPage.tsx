import { DeviceGlyph } from "../../../components/DeviceGlyph.tsx";
import { RadarIcon, UsersIcon } from "../../../components/icons.tsx";
import { PageHeader } from "../../../components/PageHeader.tsx";
import { platformLabel } from "../../../components/platformLabel.ts";
import type { AppSnapshot, NearbyDevice, NearbyGroup, NearbyGroupClaim } from "../../../types/records.ts";
import { nearbyGroupDetail } from "../snapshotChanges.ts";

interface NearbyPageProps {
  snapshot: AppSnapshot;
  busyPeerId: string | null;
  onJoinDevice(device: NearbyDevice): void;
  onJoinGroup(group: NearbyGroup, through?: NearbyGroupClaim): void;
}

function deviceDetail(device: NearbyDevice): string {
  const latency = device.latencyMs == null ? "" : ` · ${device.latencyMs} ms`;
  return `${platformLabel(device.platform)}${latency} · Ready`;
}

function claimDetail(claim: NearbyGroupClaim): string {
  const computers = claim.totalMembers === 1 ? "1 computer" : `${claim.totalMembers} computers`;
  return `${claim.groupName} · ${computers}`;
}

// Computers that disagree about one group: no card speaks for it, each computer is listed by
// its name and the person asks the one they know.
function ConflictingGroupCard({ group, busyPeerId, onJoinGroup }: { group: NearbyGroup; busyPeerId: string | null; onJoinGroup: NearbyPageProps["onJoinGroup"] }) {
  return (
    <div className="nearby-card nearby-card--group nearby-card--conflict" role="group" aria-label={group.name}>
      <span className="nearby-card__group-mark">
        <UsersIcon />
      </span>
      <span className="nearby-card__text">
        <span className="nearby-card__name">{group.name}</span>
        <span className="nearby-card__detail">Computers disagree about this group. Ask one you know by its name.</span>
        <ul className="nearby-card__claims">
          {group.conflictingClaims.map((claim) => {
            const busy = busyPeerId === claim.computerId;
            return (
              <li key={claim.computerId}>
                <button
                  type="button"
                  className={busy ? "nearby-claim is-busy" : "nearby-claim"}
                  disabled={busy}
                  aria-busy={busy}
                  onClick={() => onJoinGroup(group, claim)}
                >
                  <span className="nearby-card__name">{claim.computerName}</span>
                  <span className="nearby-card__detail">{claimDetail(claim)}</span>
                  {busy ? <span className="spinner spinner--small" aria-hidden="true" /> : <span className="nearby-card__action">Join</span>}
                </button>
              </li>
            );
          })}
        </ul>
      </span>
    </div>
  );
}

// Nearby groups first, then the computers that belong to no group.
export function NearbyPage({ snapshot, busyPeerId, onJoinDevice, onJoinGroup }: NearbyPageProps) {
  const computers = snapshot.nearbyDevices.filter((device) => !device.groupId);
  const empty = snapshot.nearbyGroups.length === 0 && computers.length === 0;
  return (
    <section className="page nearby-page">
      <PageHeader
        title="Nearby"
        description="Choose a computer or group to send an approval request."
        actions={
          <span className="status-mark is-scanning">
            <span className="status-mark__pulse" aria-hidden="true" />
            Scanning
          </span>
        }
      />
      {empty ? (
        <div className="empty-state">
          <span className="empty-state__radar" aria-hidden="true">
            <RadarIcon />
          </span>
          <p className="empty-state__title">Listening for Velmora</p>
          <p className="empty-state__text">
            Open the app on another computer connected to this network. It will appear here automatically.
          </p>
        </div>
      ) : (
        <ul className="card-list">
          {snapshot.nearbyGroups.map((group) => {
            if (group.conflictingClaims.length > 0) {
              return (
                <li key={`group-${group.id}`}>
                  <ConflictingGroupCard group={group} busyPeerId={busyPeerId} onJoinGroup={onJoinGroup} />
                </li>
              );
            }
            const busy = busyPeerId === group.representativeId;
            return (
              <li key={`group-${group.id}`}>
                <button
                  type="button"
                  className={busy ? "nearby-card nearby-card--group is-busy" : "nearby-card nearby-card--group"}
                  disabled={busy}
                  aria-busy={busy}
                  onClick={() => onJoinGroup(group)}
                >
                  <span className="nearby-card__group-mark">
                    <UsersIcon />
                  </span>
                  <span className="nearby-card__text">
                    <span className="nearby-card__name">{group.name}</span>
                    <span className="nearby-card__detail">{nearbyGroupDetail(group)}</span>
                  </span>
                  {busy ? <span className="spinner spinner--small" aria-hidden="true" /> : <span className="nearby-card__action">Join</span>}
                </button>
              </li>
            );
          })}
          {computers.map((device) => {
            const busy = busyPeerId === device.id;
            return (
              <li key={`device-${device.id}`}>
                <button
                  type="button"
                  className={busy ? "nearby-card nearby-card--device is-busy" : "nearby-card nearby-card--device"}
                  disabled={busy}
                  aria-busy={busy}
                  onClick={() => onJoinDevice(device)}
                >
                  <DeviceGlyph platform={device.platform} size="lg" online={device.online} />
                  <span className="nearby-card__text">
                    <span className="nearby-card__name">{device.name}</span>
                    <span className="nearby-card__detail">{deviceDetail(device)}</span>
                  </span>
                  {busy ? <span className="spinner spinner--small" aria-hidden="true" /> : <span className="nearby-card__action">Connect</span>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
