import { PencilIcon } from "../../../components/icons.tsx";
import { PageHeader } from "../../../components/PageHeader.tsx";
import type { AppSnapshot, GroupState, LayoutNode } from "../../../types/records.ts";
import { LayoutEditor } from "../layout/LayoutEditor.tsx";
import { groupDescription } from "../snapshotChanges.ts";

interface GroupPageProps {
  snapshot: AppSnapshot;
  group: GroupState;
  onRenameGroup(): void;
  onLayoutChange(layout: LayoutNode[]): void;
}

export function GroupPage({ snapshot, group, onRenameGroup, onLayoutChange }: GroupPageProps) {
  return (
    <section className="page group-page">
      <PageHeader
        title={group.name}
        control={
          <button type="button" className="icon-button icon-button--small" aria-label={`Rename ${group.name}`} onClick={onRenameGroup}>
            <PencilIcon />
          </button>
        }
        description={groupDescription(group)}
      />
      <div className="panel layout-panel">
        <LayoutEditor
          device={snapshot.device}
          members={group.members}
          layout={group.layout}
          paths={snapshot.runtime.peerConnectionPaths}
          onChange={onLayoutChange}
        />
      </div>
    </section>
  );
}
