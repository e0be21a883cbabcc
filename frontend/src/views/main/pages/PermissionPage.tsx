import { useState } from "react";
import { Brand } from "../../../components/Brand.tsx";
import { CheckIcon, RefreshIcon } from "../../../components/icons.tsx";
import { PageHeader } from "../../../components/PageHeader.tsx";
import { errorText } from "../../../errors.ts";
import type { AppSnapshot, CapabilityId } from "../../../types/records.ts";
import {
  alertLine,
  lockedHint,
  permissionButton,
  permissionLines,
  permissionName,
  permissionState,
  platformName,
  progressLine,
  setupName,
} from "./permissionTexts.ts";
import { requiredCapabilities } from "./requiredCapabilities.ts";

export interface PermissionActions {
  requestCapability(capabilityId: CapabilityId): Promise<void>;
  // Rejects with the failure, which this page shows on its own alert line.
  recheckPermissions(): Promise<void>;
}

interface PermissionPageProps {
  snapshot: AppSnapshot;
  // The locked form is the gate the main window shows while permissions are incomplete.
  locked: boolean;
  actions: PermissionActions;
}

export function PermissionPage({ snapshot, locked, actions }: PermissionPageProps) {
  const [busy, setBusy] = useState<CapabilityId | "refresh" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const platform = snapshot.device.platform;
  const items = requiredCapabilities(snapshot);
  const firstMissing = items.find((item) => item.status !== "ready");
  const alert = alertLine(snapshot, error);
  const readyCount = items.filter((item) => item.status === "ready").length;

  const run = async (item: CapabilityId | "refresh", action: () => Promise<void>) => {
    setBusy(item);
    setError(null);
    try {
      await action();
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className={locked ? "page permission-page permission-page--locked" : "page permission-page"}>
      <div className="permission-page__inner">
        {locked ? (
          <div className="permission-page__brand">
            <Brand />
          </div>
        ) : null}
        <PageHeader
          title={locked ? "Set up system access" : "Permissions"}
          description={locked ? "Allow access to continue." : undefined}
        />
        <div className="permission-progress">
          <span className="permission-progress__count">{progressLine(items)}</span>
          <span className="permission-progress__device">
            {platformName(platform)} · {snapshot.device.name}
          </span>
          <span className="permission-progress__bar" aria-hidden="true">
            <span style={{ width: `${items.length ? (readyCount / items.length) * 100 : 0}%` }} />
          </span>
        </div>
        <ol className="panel permission-list" aria-label="Required permissions">
          {items.map((capability, index) => {
            const ready = capability.status === "ready";
            return (
              <li
                key={capability.id}
                className={ready ? "permission-item is-ready" : "permission-item"}
                data-capability={capability.id}
              >
                <span className="permission-item__number" aria-hidden="true">
                  {ready ? <CheckIcon /> : index + 1}
                </span>
                <span className="permission-item__text">
                  <span className="permission-item__name">{permissionName(platform, capability)}</span>
                  {permissionLines(platform, capability).map((line) => (
                    <span key={line} className="permission-item__detail">
                      {line}
                    </span>
                  ))}
                </span>
                {ready ? (
                  <span className="permission-item__state is-ready">Ready</span>
                ) : (
                  <span className="permission-item__actions">
                    <span className="permission-item__state">{permissionState(capability)}</span>
                    <button
                      type="button"
                      className="button button--secondary button--small"
                      disabled={busy !== null}
                      onClick={() => run(capability.id, () => actions.requestCapability(capability.id))}
                    >
                      {busy === capability.id ? <span className="spinner spinner--small" aria-hidden="true" /> : null}
                      {permissionButton(platform, capability)}
                    </button>
                  </span>
                )}
              </li>
            );
          })}
        </ol>
        {alert ? (
          <p className="permission-page__alert" role="alert">
            {alert}
          </p>
        ) : null}
        <footer className="permission-page__footer">
          {locked ? <p className="permission-page__hint">{lockedHint(platform)}</p> : null}
          <div className="permission-page__buttons">
            <button
              type="button"
              className="button button--secondary"
              disabled={busy !== null}
              onClick={() => run("refresh", () => actions.recheckPermissions())}
            >
              {busy === "refresh" ? <span className="spinner spinner--small" aria-hidden="true" /> : <RefreshIcon />}
              Check again
            </button>
            {firstMissing ? (
              <button
                type="button"
                className="button"
                disabled={busy !== null}
                onClick={() => run(firstMissing.id, () => actions.requestCapability(firstMissing.id))}
              >
                Set up {setupName(platform, firstMissing)}
              </button>
            ) : null}
          </div>
        </footer>
      </div>
    </section>
  );
}
