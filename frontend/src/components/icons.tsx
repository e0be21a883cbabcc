// The page's icons: small inline vector drawings on a 24-unit grid, stroked in the current
// text colour so each place colours them with CSS. Decorative unless a label is given.

import type { ReactNode } from "react";

interface IconProps {
  className?: string;
  label?: string;
}

function icon(body: ReactNode, filled = false) {
  return function Icon({ className, label }: IconProps) {
    return (
      <svg
        className={className ? `icon ${className}` : "icon"}
        viewBox="0 0 24 24"
        fill={filled ? "currentColor" : "none"}
        stroke={filled ? "none" : "currentColor"}
        strokeWidth="1.7"
        strokeLinecap="round"
        strokeLinejoin="round"
        role={label ? "img" : undefined}
        aria-label={label}
        aria-hidden={label ? undefined : true}
        focusable="false"
      >
        {body}
      </svg>
    );
  };
}

export const HomeIcon = icon(
  <>
    <rect x="3" y="4.5" width="11" height="8" rx="1.6" />
    <rect x="10" y="11.5" width="11" height="8" rx="1.6" />
    <path d="M6.5 16h2M15.5 8h2" />
  </>,
);

export const SettingsIcon = icon(
  <>
    <path d="M4 7h9M17 7h3M4 17h3M11 17h9" />
    <circle cx="15" cy="7" r="2.2" />
    <circle cx="9" cy="17" r="2.2" />
  </>,
);

export const ShieldIcon = icon(
  <>
    <path d="M12 3.2 5 6v5.4c0 4.3 3 7.6 7 9.4 4-1.8 7-5.1 7-9.4V6l-7-2.8Z" />
    <path d="m9 12 2.2 2.2L15.4 10" />
  </>,
);

export const MonitorIcon = icon(
  <>
    <rect x="3" y="4" width="18" height="12.5" rx="2" />
    <path d="M9 20.5h6M12 16.5v4" />
  </>,
);

export const LaptopIcon = icon(
  <>
    <rect x="5" y="5" width="14" height="10" rx="1.6" />
    <path d="M2.5 18.5h19l-1.6-3.5H4.1Z" />
  </>,
);

export const AppleIcon = icon(
  <path d="M15.6 3.2c.1 1.2-.3 2.4-1.1 3.2-.8.9-1.9 1.4-3 1.3-.1-1.2.4-2.4 1.1-3.2.8-.8 2-1.3 3-1.3Zm3.5 14c-.5 1.1-.8 1.6-1.4 2.6-.9 1.4-2.2 3.1-3.8 3.1-1.4 0-1.8-.9-3.7-.9s-2.4.9-3.8.9c-1.6 0-2.8-1.6-3.7-3-2.5-3.9-2.8-8.5-1.2-10.9 1.1-1.7 2.9-2.7 4.6-2.7 1.7 0 2.8.9 4.2.9 1.4 0 2.2-.9 4.2-.9 1.5 0 3.1.8 4.2 2.2-3.7 2-3.1 7.3.4 8.7Z" />,
  true,
);

export const LinuxIcon = icon(
  <>
    <path d="M12 3c-2.2 0-3.4 1.9-3.4 4.3 0 1.5-.4 2.6-1.4 3.9C5.9 12.9 5 14.6 5 16.4c0 .6.1 1.1.3 1.6" />
    <path d="M12 3c2.2 0 3.4 1.9 3.4 4.3 0 1.5.4 2.6 1.4 3.9 1.3 1.7 2.2 3.4 2.2 5.2 0 .6-.1 1.1-.3 1.6" />
    <path d="M9.5 20.5c-1.6.6-3.6.3-4.2-.9-.5-1 .2-1.6.1-2.6 0-.7 1.2-.8 1.8-.4.9.6 1.6 1.7 2.3 2.6.4.6.5 1 0 1.3ZM14.5 20.5c1.6.6 3.6.3 4.2-.9.5-1-.2-1.6-.1-2.6 0-.7-1.2-.8-1.8-.4-.9.6-1.6 1.7-2.3 2.6-.4.6-.5 1 0 1.3Z" />
    <path d="M9.5 20.4h5" />
    <path d="M10.6 8.6h.01M13.4 8.6h.01" strokeWidth="2.2" />
    <path d="m10.8 10.4 1.2.8 1.2-.8" />
  </>,
);

export const PencilIcon = icon(
  <>
    <path d="M4 20h4L19 9a2.8 2.8 0 0 0-4-4L4 16v4Z" />
    <path d="m13.5 6.5 4 4" />
  </>,
);

export const CloseIcon = icon(<path d="M6 6l12 12M18 6 6 18" />);

export const CheckIcon = icon(<path d="m5 12.5 4.2 4.2L19 7" />);

export const RefreshIcon = icon(
  <>
    <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3" />
    <path d="M19.5 4.5v4h-4" />
  </>,
);

export const RadarIcon = icon(
  <>
    <circle cx="12" cy="12" r="8.5" />
    <circle cx="12" cy="12" r="4.5" />
    <path d="M12 12 18 6" />
  </>,
);

export const LockIcon = icon(
  <>
    <rect x="5" y="10.5" width="14" height="10" rx="2.2" />
    <path d="M8.5 10.5V8a3.5 3.5 0 0 1 7 0v2.5" />
  </>,
);

export const GlobeIcon = icon(
  <>
    <circle cx="12" cy="12" r="8.5" />
    <path d="M3.5 12h17M12 3.5c2.3 2.4 3.4 5.2 3.4 8.5s-1.1 6.1-3.4 8.5c-2.3-2.4-3.4-5.2-3.4-8.5S9.7 5.9 12 3.5Z" />
  </>,
);

export const PauseIcon = icon(<path d="M9 6v12M15 6v12" />);

export const ClipboardIcon = icon(
  <>
    <rect x="5.5" y="4.5" width="13" height="16" rx="2" />
    <path d="M9 4.5V3.5h6v1M9 10h6M9 14h4" />
  </>,
);

export const EyeIcon = icon(
  <>
    <path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12Z" />
    <circle cx="12" cy="12" r="2.8" />
  </>,
);

export const PowerIcon = icon(
  <>
    <path d="M12 3.5v8" />
    <path d="M7 6.5a7.5 7.5 0 1 0 10 0" />
  </>,
);

export const UsersIcon = icon(
  <>
    <circle cx="9" cy="8.5" r="3.2" />
    <path d="M3.5 19.5c.6-3 2.8-4.8 5.5-4.8s4.9 1.8 5.5 4.8" />
    <path d="M15.5 5.6a3.2 3.2 0 0 1 0 5.8M17.5 14.9c1.6.7 2.7 2.2 3 4.6" />
  </>,
);

export const WarningIcon = icon(
  <>
    <path d="M12 4 2.8 19.5h18.4L12 4Z" />
    <path d="M12 10v4.2M12 17h.01" />
  </>,
);

export const LogoutIcon = icon(
  <>
    <path d="M14 4.5H6.5a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2H14" />
    <path d="M10 12h10M16.5 8.5 20 12l-3.5 3.5" />
  </>,
);

export const TextIcon = icon(<path d="M5 7h14M5 12h14M5 17h9" />);

export const RichTextIcon = icon(
  <>
    <path d="M5 18 9.5 6 14 18M6.6 14h5.8" />
    <path d="M16 10h4M16 14h4M16 18h4" />
  </>,
);

export const ImageIcon = icon(
  <>
    <rect x="3.5" y="4.5" width="17" height="15" rx="2" />
    <circle cx="9" cy="10" r="1.8" />
    <path d="m20.5 16-4.5-4.5-8 8" />
  </>,
);

export const BoltIcon = icon(<path d="M13 2.8 5.5 13.2h6L10.8 21l7.7-10.4h-6L13 2.8Z" />);

export const GridIcon = icon(
  <>
    <rect x="4" y="4" width="6.5" height="6.5" rx="1.4" />
    <rect x="13.5" y="4" width="6.5" height="6.5" rx="1.4" />
    <rect x="4" y="13.5" width="6.5" height="6.5" rx="1.4" />
    <rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.4" />
  </>,
);
