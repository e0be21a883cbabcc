// The view of the window "main": it holds the shown snapshot, keeps it fresh and picks the
// frame (loading view, permission gate or the application frame with its pages and dialogs).

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke, listenEvent, loadSnapshot } from "../../bridge/bridge.ts";
import { isInsideApp } from "../../bridge/nativeBridge.ts";
import { errorText } from "../../errors.ts";
import { ToastView } from "../../toast/ToastView.tsx";
import { useToast } from "../../toast/useToast.ts";
import type { AppSnapshot, CapabilityId } from "../../types/records.ts";
import { LoadingView } from "./LoadingView.tsx";
import { GroupPage } from "./pages/GroupPage.tsx";
import { NearbyPage } from "./pages/NearbyPage.tsx";
import { PermissionPage } from "./pages/PermissionPage.tsx";
import { SettingsPage } from "./pages/SettingsPage.tsx";
import { Sidebar, type MainPage } from "./Sidebar.tsx";
import { startSnapshotRefresh } from "./snapshotRefresh.ts";
import { TopBar } from "./TopBar.tsx";

export interface MainActions {
  requestCapability(capabilityId: CapabilityId): Promise<void>;
  // Rejects with the failure, which the permission page shows on its own error line.
  recheckPermissions(): Promise<void>;
}

export function onlineCount(snapshot: AppSnapshot): number {
  return snapshot.group ? snapshot.group.members.filter((member) => member.online).length : snapshot.nearbyDevices.length;
}

export function MainApp() {
  const [snapshot, setSnapshot] = useState<AppSnapshot | null>(null);
  const [page, setPage] = useState<MainPage>("home");
  const { toast, showToast, dismissToast } = useToast();
  // Results of commands that finish after the view closed are dropped.
  const shown = useRef(false);

  useEffect(() => {
    shown.current = true;
    const stop = startSnapshotRefresh({
      insideApp: isInsideApp(),
      loadSnapshot,
      recheckPermissions: () => invoke("recheck_permissions"),
      listenSnapshot: (handler) => listenEvent("snapshot", handler),
      focusSource: window,
      onSnapshot: setSnapshot,
      onError: (message) => showToast(message, "error"),
    });
    return () => {
      shown.current = false;
      stop();
    };
  }, [showToast]);

  const reloadSnapshot = useCallback(async () => {
    const next = await loadSnapshot();
    if (shown.current) setSnapshot(next);
  }, []);

  const actions = useMemo<MainActions>(
    () => ({
      async requestCapability(capabilityId) {
        try {
          await invoke("request_capability", { capabilityId });
          await reloadSnapshot();
        } catch (reason) {
          if (shown.current) showToast(errorText(reason), "error");
        }
      },
      async recheckPermissions() {
        await invoke("recheck_permissions");
        await reloadSnapshot();
      },
    }),
    [reloadSnapshot, showToast],
  );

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
        <PermissionPage snapshot={snapshot} locked actions={actions} />
        {toastView}
      </>
    );
  }

  return (
    <div className="main-app">
      <Sidebar page={page} onlineCount={onlineCount(snapshot)} onSelect={setPage} />
      <div className="main-app__column">
        <TopBar snapshot={snapshot} onOpenPermissions={() => setPage("permissions")} />
        <main className="main-app__page">
          {page === "permissions" ? (
            <PermissionPage snapshot={snapshot} locked={false} actions={actions} />
          ) : page === "settings" ? (
            <SettingsPage snapshot={snapshot} />
          ) : snapshot.group ? (
            <GroupPage snapshot={snapshot} group={snapshot.group} />
          ) : (
            <NearbyPage snapshot={snapshot} />
          )}
        </main>
      </div>
      {/* The approval card, the group-naming, rename and removal dialogs stand here. */}
      {toastView}
    </div>
  );
}
