// The view of the window "main": it holds the shown snapshot, keeps it fresh and picks the
// frame (loading view, permission gate or the application frame with its pages and dialogs).
// State changes show at once and are undone when the core refuses them; names and membership
// change only once the core has confirmed.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke, listenEvent, loadSnapshot } from "../../bridge/bridge.ts";
import { isInsideApp } from "../../bridge/nativeBridge.ts";
import { errorText } from "../../errors.ts";
import { ToastView } from "../../toast/ToastView.tsx";
import { useToast } from "../../toast/useToast.ts";
import type { GroupSettingsPatch, SettingsPatch } from "../../types/commands.ts";
import type { AppSnapshot, GroupMember, JoinRequest, LayoutNode, NearbyDevice, NearbyGroup, NearbyGroupClaim } from "../../types/records.ts";
import { ApprovalCard } from "../approval/ApprovalCard.tsx";
import { ConfirmDialog } from "./dialogs/ConfirmDialog.tsx";
import { NameGroupDialog } from "./dialogs/NameGroupDialog.tsx";
import { RenameDialog } from "./dialogs/RenameDialog.tsx";
import { LoadingView } from "./LoadingView.tsx";
import { GroupPage } from "./pages/GroupPage.tsx";
import { NearbyPage } from "./pages/NearbyPage.tsx";
import { PermissionPage, type PermissionActions } from "./pages/PermissionPage.tsx";
import { SettingsPage, type SettingsActions } from "./pages/SettingsPage.tsx";
import { Sidebar, type MainPage } from "./Sidebar.tsx";
import {
  isStillMember,
  onlineCount,
  sameOnScreen,
  withDeviceName,
  withGroupName,
  withGroupSettings,
  withLayout,
  withoutGroup,
  withoutMember,
  withSettingsPatch,
} from "./snapshotChanges.ts";
import { requestExpiryMs, snapshotNotices } from "./snapshotNotices.ts";
import { startSnapshotRefresh } from "./snapshotRefresh.ts";
import { TopBar } from "./TopBar.tsx";

export function MainApp() {
  const [snapshot, setSnapshotState] = useState<AppSnapshot | null>(null);
  const [page, setPage] = useState<MainPage>("home");
  const [busyPeerId, setBusyPeerId] = useState<string | null>(null);
  const [openRequest, setOpenRequest] = useState<JoinRequest | null>(null);
  // The answer given on the open request's card and not yet taken by the core.
  const [answering, setAnswering] = useState<"approve" | "deny" | null>(null);
  const answeringNow = useRef(false);
  const [renameGroupOpen, setRenameGroupOpen] = useState(false);
  const [renameDeviceOpen, setRenameDeviceOpen] = useState(false);
  const [memberToRemove, setMemberToRemove] = useState<GroupMember | null>(null);
  const [leaveOpen, setLeaveOpen] = useState(false);
  const { toast, showToast, dismissToast } = useToast();
  // Results of commands that finish after the view closed are dropped.
  const shown = useRef(false);
  // The snapshot as last set, for actions that run between renders.
  const current = useRef<AppSnapshot | null>(null);

  const setSnapshot = useCallback((next: AppSnapshot | ((previous: AppSnapshot) => AppSnapshot)) => {
    if (typeof next === "function") {
      if (current.current === null) return;
      current.current = next(current.current);
    } else {
      current.current = next;
    }
    setSnapshotState(current.current);
  }, []);

  useEffect(() => {
    shown.current = true;
    const stop = startSnapshotRefresh({
      insideApp: isInsideApp(),
      loadSnapshot,
      recheckPermissions: () => invoke("recheck_permissions"),
      listenSnapshot: (handler) => listenEvent("snapshot", handler),
      focusSource: window,
      visibilitySource: document,
      onSnapshot: (next) => {
        const notices = snapshotNotices(current.current, next);
        // Sightings and polls bring the same snapshot again and again: one that shows nothing
        // new is kept as the newest without drawing the view again.
        if (current.current !== null && sameOnScreen(current.current, next)) current.current = next;
        else setSnapshot(next);
        // One toast at a time: the newest says the most.
        const notice = notices.at(-1);
        if (notice) showToast(notice.message, notice.type);
      },
      onError: (message) => showToast(message, "error"),
    });
    return () => {
      shown.current = false;
      stop();
    };
  }, [setSnapshot, showToast]);

  // The member chosen for removal belongs to one group on one computer.
  const groupId = snapshot?.group?.id ?? null;
  const deviceId = snapshot?.device.id ?? null;
  useEffect(() => setMemberToRemove(null), [groupId, deviceId]);
  const removalOpen = snapshot !== null && isStillMember(snapshot, memberToRemove);
  useEffect(() => {
    if (memberToRemove !== null && snapshot !== null && !removalOpen) setMemberToRemove(null);
  }, [memberToRemove, snapshot, removalOpen]);

  // The open request's card goes once the request is answered elsewhere (the approval window,
  // another computer's answer) or expires; the core keeps no timer of its own for that.
  const pendingIds = snapshot?.pendingRequests.map((request) => request.id).join("\n") ?? null;
  useEffect(() => {
    if (openRequest === null || pendingIds === null) return;
    if (!pendingIds.split("\n").includes(openRequest.id)) {
      setOpenRequest(null);
      return;
    }
    const expiresAt = requestExpiryMs(openRequest);
    if (expiresAt === null) return;
    const timer = setTimeout(() => {
      setOpenRequest(null);
      showToast("This request has expired", "error");
    }, Math.max(0, expiresAt - Date.now()));
    return () => clearTimeout(timer);
  }, [openRequest, pendingIds, showToast]);

  const fail = useCallback(
    (reason: unknown) => {
      if (shown.current) showToast(errorText(reason), "error");
    },
    [showToast],
  );

  const reloadSnapshot = useCallback(async () => {
    const next = await loadSnapshot();
    if (shown.current) setSnapshot(next);
  }, [setSnapshot]);

  // Shows the change at once; when the core refuses, the earlier snapshot comes back, unless a
  // newer one from the core has replaced the changed one meanwhile.
  const optimistic = useCallback(
    async (change: (snapshot: AppSnapshot) => AppSnapshot, send: () => Promise<unknown>) => {
      const before = current.current;
      if (before === null) return;
      const changed = change(before);
      setSnapshot(changed);
      try {
        await send();
      } catch (reason) {
        if (!shown.current) return;
        if (current.current === changed) setSnapshot(before);
        fail(reason);
      }
    },
    [fail, setSnapshot],
  );

  const confirmed = useCallback(
    async (send: () => Promise<unknown>, after: () => void) => {
      try {
        await send();
        if (shown.current) after();
      } catch (reason) {
        fail(reason);
      }
    },
    [fail],
  );

  const join = useCallback(
    async (peerId: string, name: string, groupIdToJoin?: string) => {
      setBusyPeerId(peerId);
      try {
        await invoke("request_join", groupIdToJoin === undefined ? { peerId } : { peerId, groupId: groupIdToJoin });
        if (shown.current) showToast(`Request sent to ${name}`, "success");
      } catch (reason) {
        fail(reason);
      } finally {
        if (shown.current) setBusyPeerId(null);
      }
    },
    [fail, showToast],
  );

  const joinDevice = (device: NearbyDevice) => void join(device.id, device.name);
  // A group whose computers disagree is asked through the computer the person picked.
  const joinGroup = (group: NearbyGroup, through?: NearbyGroupClaim) =>
    void join(through?.computerId ?? group.representativeId, through?.groupName ?? group.name, group.id);

  // Forming a group takes a connection to the other computer: the card says so at once, and
  // takes no second answer meanwhile; the core's answer decides what follows.
  const answerRequest = (request: JoinRequest, approved: boolean) => {
    if (answeringNow.current) return;
    answeringNow.current = true;
    setAnswering(approved ? "approve" : "deny");
    void confirmed(
      () => invoke("respond_to_join", { requestId: request.id, approved }),
      () => {
        showToast(approved ? `${request.fromDevice.name} was approved` : "Request denied", "success");
        setOpenRequest(null);
      },
    ).finally(() => {
      answeringNow.current = false;
      if (shown.current) setAnswering(null);
    });
  };

  const changeSettings = (patch: SettingsPatch) =>
    void optimistic(
      (s) => withSettingsPatch(s, patch),
      () => invoke("update_settings", { patch }),
    );

  const changeGroupSettings = (patch: GroupSettingsPatch) =>
    void optimistic(
      (s) => withGroupSettings(s, patch, Date.now()),
      () => invoke("update_group_settings", { patch }),
    );

  const changeLayout = (layout: LayoutNode[]) =>
    void optimistic(
      (s) => withLayout(s, layout),
      () => invoke("update_layout", { layout }),
    );

  const nameGroup = (name: string) =>
    void confirmed(
      () => invoke("rename_group", { name }),
      () => {
        setSnapshot((s) => withGroupName(s, name, true));
        showToast(`Welcome to ${name}`, "success");
      },
    );

  const renameGroup = (name: string) =>
    void confirmed(
      () => invoke("rename_group", { name }),
      () => {
        setSnapshot((s) => withGroupName(s, name, false));
        setRenameGroupOpen(false);
        showToast(`Group renamed to ${name}`, "success");
      },
    );

  const renameDevice = (name: string) =>
    void confirmed(
      () => invoke("rename_device", { name }),
      () => {
        setSnapshot((s) => withDeviceName(s, name));
        setRenameDeviceOpen(false);
        showToast(`This computer is now ${name}`, "success");
      },
    );

  const leaveGroup = () => {
    if (current.current?.group) setLeaveOpen(true);
  };

  const confirmLeave = async () => {
    await confirmed(
      () => invoke("disconnect_group"),
      () => {
        setLeaveOpen(false);
        setSnapshot(withoutGroup);
        setPage("home");
        showToast("Disconnected from the group", "success");
      },
    );
  };

  const exitApp = () =>
    void invoke("exit_app").catch((reason: unknown) => fail(reason));

  const removeMember = async () => {
    const s = current.current;
    const member = memberToRemove;
    if (!s?.group || member === null || !isStillMember(s, member)) return;
    const groupName = s.group.name;
    await confirmed(
      () => invoke("remove_group_member", { deviceId: member.id }),
      () => {
        setSnapshot((latest) => withoutMember(latest, member, Date.now()));
        setMemberToRemove(null);
        showToast(`${member.name} was removed from ${groupName}`, "success");
      },
    );
  };

  const permissionActions = useMemo<PermissionActions>(
    () => ({
      async requestCapability(capabilityId) {
        try {
          await invoke("request_capability", { capabilityId });
          await reloadSnapshot();
        } catch (reason) {
          fail(reason);
        }
      },
      async recheckPermissions() {
        await invoke("recheck_permissions");
        await reloadSnapshot();
      },
    }),
    [fail, reloadSnapshot],
  );

  const settingsActions: SettingsActions = {
    changeSettings,
    changeGroupSettings,
    chooseMemberToRemove: setMemberToRemove,
    leaveGroup,
    exitApp,
    requestCapability: (capabilityId) => void permissionActions.requestCapability(capabilityId),
  };

  const toastView = <ToastView toast={toast} onDismiss={dismissToast} />;

  if (snapshot === null) {
    return (
      <>
        <LoadingView />
        {toastView}
      </>
    );
  }

  if (!snapshot.permissionsReady) {
    return (
      <>
        <PermissionPage snapshot={snapshot} locked actions={permissionActions} />
        {toastView}
      </>
    );
  }

  const group = snapshot.group ?? null;
  return (
    <div className="main-app">
      <Sidebar page={page} onlineCount={onlineCount(snapshot)} onSelect={setPage} />
      <div className="main-app__column">
        <TopBar
          snapshot={snapshot}
          onOpenPermissions={() => setPage("permissions")}
          onOpenRequest={setOpenRequest}
          onRenameDevice={() => setRenameDeviceOpen(true)}
        />
        <main className="main-app__page">
          {page === "permissions" ? (
            <PermissionPage snapshot={snapshot} locked={false} actions={permissionActions} />
          ) : page === "settings" ? (
            <SettingsPage snapshot={snapshot} actions={settingsActions} />
          ) : group ? (
            <GroupPage
              snapshot={snapshot}
              group={group}
              onRenameGroup={() => setRenameGroupOpen(true)}
              onLayoutChange={changeLayout}
            />
          ) : (
            <NearbyPage snapshot={snapshot} busyPeerId={busyPeerId} onJoinDevice={joinDevice} onJoinGroup={joinGroup} />
          )}
        </main>
      </div>
      <ApprovalCard
        request={openRequest}
        form="modal"
        onApprove={() => openRequest && answerRequest(openRequest, true)}
        onDeny={() => openRequest && answerRequest(openRequest, false)}
        answering={answering}
      />
      {snapshot.needsGroupName ? <NameGroupDialog groupName={group?.name ?? null} onSubmit={nameGroup} /> : null}
      {renameGroupOpen && group ? (
        <RenameDialog
          title="Rename group"
          fieldLabel="Group name"
          preset={group.name}
          onSave={renameGroup}
          onClose={() => setRenameGroupOpen(false)}
        />
      ) : null}
      {renameDeviceOpen ? (
        <RenameDialog
          title="Rename this computer"
          fieldLabel="Computer name"
          preset={snapshot.device.name}
          onSave={renameDevice}
          onClose={() => setRenameDeviceOpen(false)}
        />
      ) : null}
      {removalOpen && memberToRemove && group ? (
        <ConfirmDialog
          title={`Remove ${memberToRemove.name}?`}
          text={`${memberToRemove.name} will be removed from every computer in ${group.name}. It can return only by asking to join again on your local network.`}
          confirmLabel="Remove from group"
          onConfirm={removeMember}
          onClose={() => setMemberToRemove(null)}
        />
      ) : null}
      {leaveOpen && group ? (
        <ConfirmDialog
          title="Leave computer group"
          text={`Disconnect ${snapshot.device.name} from ${group.name}?`}
          confirmLabel="Leave group"
          onConfirm={confirmLeave}
          onClose={() => setLeaveOpen(false)}
        />
      ) : null}
      {toastView}
    </div>
  );
}
