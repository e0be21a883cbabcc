import { DeviceGlyph } from "../../../components/DeviceGlyph.tsx";
import { PageHeader } from "../../../components/PageHeader.tsx";
import type { AppSnapshot, GroupState } from "../../../types/records.ts";

// The group's header and its layout; the layout editor takes the panel's place.
export function GroupPage({ snapshot, group }: { snapshot: AppSnapshot; group: GroupState }) {
  const online = group.members.filter((member) => member.online).length;
  return (
    <section className="group-page">
      <PageHeader title={group.name} description={`${online} of ${group.members.length} computers online`} />
      <div className="panel layout-panel">
        <ul className="member-tiles">
          {group.members.map((member) => (
            <li
              key={member.id}
              className={member.id === snapshot.device.id ? "member-tile member-tile--self" : "member-tile"}
            >
              <DeviceGlyph platform={member.platform} online={member.online} paused={member.paused} />
              <span className="member-tile__name">{member.name}</span>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
