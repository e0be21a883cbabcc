// The window "approval": the first pending join request, read once when the window opens.

import { useEffect, useRef, useState } from "react";
import { invoke, loadSnapshot } from "../../bridge/bridge.ts";
import { demoJoinRequest } from "../../bridge/demoData.ts";
import { isInsideApp } from "../../bridge/nativeBridge.ts";
import { frontendConfig } from "../../config.ts";
import type { JoinRequest } from "../../types/records.ts";
import { ApprovalCard } from "./ApprovalCard.tsx";

export function ApprovalWindowApp() {
  const [request, setRequest] = useState<JoinRequest | null>(null);
  const shown = useRef(false);

  useEffect(() => {
    shown.current = true;
    if (isInsideApp()) {
      loadSnapshot().then(
        (snapshot) => {
          if (shown.current) setRequest(snapshot.pendingRequests[0] ?? null);
        },
        () => undefined,
      );
    } else {
      setRequest(demoJoinRequest(Date.now(), frontendConfig.demoRequestLifetimeMs));
    }
    return () => {
      shown.current = false;
    };
  }, []);

  // The core closes this window once the answer is in; a failed answer leaves the card up.
  const answer = (approved: boolean) => {
    if (request === null) return;
    invoke("respond_to_join", { requestId: request.id, approved }).catch(() => undefined);
  };

  return (
    <div className="approval-window">
      <ApprovalCard request={request} form="floating" onApprove={() => answer(true)} onDeny={() => answer(false)} />
    </div>
  );
}
