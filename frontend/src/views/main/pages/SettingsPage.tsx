import { DeviceGlyph } from "../../../components/DeviceGlyph.tsx";
import {
  BoltIcon,
  ClipboardIcon,
  EyeIcon,
  GlobeIcon,
  LogoutIcon,
  PauseIcon,
  PowerIcon,
  ShieldIcon,
} from "../../../components/icons.tsx";
import { PageHeader } from "../../../components/PageHeader.tsx";
import { SettingRow } from "../../../components/SettingRow.tsx";
import type { GroupSettingsPatch, SettingsPatch } from "../../../types/commands.ts";
import type { AppSnapshot, CapabilityId, GroupMember, VideoQuality } from "../../../types/records.ts";
import { internetTexts, memberLine, missingSharingCapability, relayInUseLine, relayMark } from "./settingsTexts.ts";

export interface SettingsActions {
  changeSettings(patch: SettingsPatch): void;
  changeGroupSettings(patch: GroupSettingsPatch): void;
  chooseMemberToRemove(member: GroupMember): void;
  leaveGroup(): void;
  exitApp(): void;
  requestCapability(capabilityId: CapabilityId): void;
}

const qualities: readonly { value: VideoQuality; label: string }[] = [
  { value: "fastest", label: "Data saver" },
  { value: "balanced", label: "Balanced" },
  { value: "sharp", label: "Sharp" },
];

function QualityChoice({ value, disabled, onChange }: { value: VideoQuality; disabled: boolean; onChange(value: VideoQuality): void }) {
  return (
    <div className="segmented" role="radiogroup" aria-label="Preview quality" aria-disabled={disabled}>
      {qualities.map((quality) => (
        <button
          key={quality.value}
          type="button"
          role="radio"
          aria-checked={quality.value === value}
          className={quality.value === value ? "segmented__option is-selected" : "segmented__option"}
          disabled={disabled}
          onClick={() => onChange(quality.value)}
        >
          {quality.label}
        </button>
      ))}
    </div>
  );
}

export function SettingsPage({ snapshot, actions }: { snapshot: AppSnapshot; actions: SettingsActions }) {
  const { settings, group, device, runtime } = snapshot;
  const internet = internetTexts(snapshot);
  const others = group?.members.filter((member) => member.id !== device.id) ?? [];
  const missing = missingSharingCapability(snapshot);

  return (
    <section className="page settings-page">
      <PageHeader title="Settings" />

      <section className="settings-section" aria-labelledby="settings-sharing">
        <h2 id="settings-sharing" className="settings-section__title">
          Sharing
        </h2>
        <div className="panel settings-list">
          <SettingRow
            icon={<PauseIcon />}
            title="Pause input sharing"
            checked={settings.sharingPaused}
            onChange={(value) => actions.changeSettings({ sharingPaused: value })}
          />
          <SettingRow
            icon={<ClipboardIcon />}
            title="Clipboard edge glow"
            checked={settings.showClipboardPulse}
            onChange={(value) => actions.changeSettings({ showClipboardPulse: value })}
          />
          <SettingRow
            icon={<EyeIcon />}
            title="Full-screen remote preview"
            detail="Show the other computer here when your pointer moves onto it. Enable on the computer where you want the preview to appear."
            checked={settings.remoteViewEnabled}
            onChange={(value) => actions.changeSettings({ remoteViewEnabled: value, autoFullscreenRemoteView: value })}
          />
          <SettingRow
            icon={<BoltIcon />}
            title="Preview quality"
            detail="Balanced keeps text readable while limiting LAN data."
            disabled={!settings.remoteViewEnabled}
            control={
              <QualityChoice
                value={settings.videoQuality}
                disabled={!settings.remoteViewEnabled}
                onChange={(value) => actions.changeSettings({ videoQuality: value })}
              />
            }
          />
        </div>
      </section>

      <section className="settings-section" aria-labelledby="settings-internet">
        <h2 id="settings-internet" className="settings-section__title">
          Internet fallback
          <span className={`relay-mark relay-mark--${runtime.relayStatus}`}>{relayMark(runtime.relayStatus)}</span>
        </h2>
        <div className="panel settings-list">
          <SettingRow
            icon={<GlobeIcon />}
            title="Use Internet fallback"
            detail={internet.fallbackDetail}
            disabled={!group}
            checked={internet.fallbackOn}
            onChange={(value) =>
              actions.changeGroupSettings(
                value ? { internetFallbackEnabled: true } : { internetFallbackEnabled: false, internetVideoEnabled: false },
              )
            }
          />
          <SettingRow
            icon={<EyeIcon />}
            title="Allow preview over the Internet"
            detail={internet.videoDetail}
            disabled={!group || !internet.fallbackOn}
            checked={internet.videoOn}
            onChange={(value) => actions.changeGroupSettings({ internetVideoEnabled: value })}
          />
        </div>
        <p className="settings-section__note">{relayInUseLine(snapshot.settings.relayUrl)}</p>
      </section>

      {group && others.length > 0 ? (
        <section className="settings-section" aria-labelledby="settings-members">
          <h2 id="settings-members" className="settings-section__title">
            Computers in this group
          </h2>
          <ul className="panel settings-list">
            {others.map((member) => (
              <li key={member.id} className="member-row">
                <DeviceGlyph platform={member.platform} size="sm" online={member.online} paused={member.online && member.paused} />
                <span className="member-row__text">
                  <span className="member-row__name">{member.name}</span>
                  <span className="member-row__detail">{memberLine(member, runtime.peerConnectionPaths[member.id])}</span>
                </span>
                <button type="button" className="button button--ghost button--small" onClick={() => actions.chooseMemberToRemove(member)}>
                  Remove from group
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}

      <section className="settings-section" aria-labelledby="settings-app">
        <h2 id="settings-app" className="settings-section__title">
          App
        </h2>
        <div className="panel settings-list">
          <SettingRow
            icon={<PowerIcon />}
            title="Run at startup"
            checked={settings.runAtStartup}
            onChange={(value) => actions.changeSettings({ runAtStartup: value })}
          />
          <SettingRow
            icon={<LogoutIcon />}
            title="Exit Velmora"
            detail="Stops sharing with the other computers until Velmora is started again."
            control={
              <button type="button" className="button button--secondary button--small" onClick={actions.exitApp}>
                Exit
              </button>
            }
          />
        </div>
      </section>

      {missing ? (
        <div className="notice" role="note">
          <span className="notice__icon">
            <ShieldIcon />
          </span>
          <span className="notice__text">
            <span className="notice__title">System access needed</span>
            <span className="notice__detail">Allow Velmora in Privacy & Security.</span>
          </span>
          <button type="button" className="button button--small" onClick={() => actions.requestCapability(missing.id)}>
            Open settings
          </button>
        </div>
      ) : null}

      {group ? (
        <section className="danger-zone" aria-labelledby="settings-leave">
          <span className="danger-zone__icon">
            <LogoutIcon />
          </span>
          <span className="danger-zone__text">
            <h2 id="settings-leave" className="danger-zone__title">
              Leave computer group
            </h2>
            <p className="danger-zone__detail">Disconnect this computer from {group.name}.</p>
          </span>
          <button type="button" className="button button--danger button--small" onClick={actions.leaveGroup}>
            Leave group
          </button>
        </section>
      ) : null}
    </section>
  );
}
