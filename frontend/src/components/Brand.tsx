export function Brand({ compact = false }: { compact?: boolean }) {
  return (
    <div className={compact ? "brand brand--compact" : "brand"}>
      <svg className="brand__mark" viewBox="0 0 32 32" role="img" aria-label="Velmora">
        <defs>
          <linearGradient id="brand-gradient" x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" stopColor="#8b7bff" />
            <stop offset="1" stopColor="#3ad7e8" />
          </linearGradient>
        </defs>
        <rect x="1" y="1" width="30" height="30" rx="9" fill="url(#brand-gradient)" />
        <path d="M9 10 L16 23 L23 10" fill="none" stroke="#080a12" strokeWidth="3" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
      {compact ? null : <span className="brand__name">Velmora</span>}
    </div>
  );
}
