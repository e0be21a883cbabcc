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
  const [answered, setAnswered] = useState(false);
  const [given, setGiven] = useState<"approve" | "deny" | null>(null);
  const shown = useRef(false);
  const answering = useRef(false);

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

  // Once the core took the answer the card goes away and the core closes the window; a failed
  // answer leaves the card as it was.
  const answer = async (approved: boolean) => {
    if (request === null || answering.current) return;
    answering.current = true;
    // Forming a group takes a connection to the other computer: the card says so at once.
    setGiven(approved ? "approve" : "deny");
    try {
      await invoke("respond_to_join", { requestId: request.id, approved });
      if (shown.current) setAnswered(true);
    } catch {
      // The card stays; the user may answer again.
    } finally {
      answering.current = false;
      if (shown.current) setGiven(null);
    }
  };

  return (
    <div className="approval-window">
      <ApprovalCard
        request={answered ? null : request}
        form="floating"
        onApprove={() => void answer(true)}
        onDeny={() => void answer(false)}
        answering={given}
      />
    </div>
  );
}
