// The sidebar's icons: one path each on a 24-unit view box, drawn in the
// current text colour and hidden from assistive technology.
export type NavIconName = "dashboard" | "import" | "instruments" | "dataSources" | "backtest" | "history" | "compare" | "settings";

const PATHS: Record<NavIconName, string> = {
  // Four tiles of a dashboard grid.
  dashboard: "M3 3h8v8H3V3zm10 0h8v5h-8V3zM3 13h8v8H3v-8zm10-3h8v11h-8V10z",
  // An arrow down into a tray.
  import: "M11 3h2v9.17l3.59-3.58L18 10l-6 6-6-6 1.41-1.41L11 12.17V3zM4 18h16v3H4v-3z",
  // A bulleted list.
  instruments: "M4 5h2v2H4V5zm4 0h12v2H8V5zM4 11h2v2H4v-2zm4 0h12v2H8v-2zm-4 6h2v2H4v-2zm4 0h12v2H8v-2z",
  // Three stacked drives.
  dataSources:
    "M4 3h16v5H4V3zm2 2v1h2V5H6zM4 10h16v5H4v-5zm2 2v1h2v-1H6zm-2 5h16v5H4v-5zm2 2v1h2v-1H6z",
  // A play triangle.
  backtest: "M7 4l13 8-13 8V4z",
  // A clock face with an arrow round it.
  history:
    "M13 3a9 9 0 0 0-9 9H1l4 4 4-4H6a7 7 0 1 1 2.05 4.95l-1.42 1.42A9 9 0 1 0 13 3zm-1 5v5l4.25 2.52.77-1.28L13.5 12.2V8H12z",
  // Two brackets facing each other.
  compare: "M8 4H4v16h4v-2H6V6h2V4zm8 0v2h2v12h-2v2h4V4h-4z",
  // A gear.
  settings:
    "M19.14 12.94a7.07 7.07 0 0 0 0-1.88l2.03-1.58-1.92-3.32-2.39.96a7.03 7.03 0 0 0-1.62-.94L14.88 3.5h-3.84l-.36 2.68c-.58.24-1.12.55-1.62.94l-2.39-.96-1.92 3.32 2.03 1.58a7.07 7.07 0 0 0 0 1.88l-2.03 1.58 1.92 3.32 2.39-.96c.5.39 1.04.7 1.62.94l.36 2.68h3.84l.36-2.68c.58-.24 1.12-.55 1.62-.94l2.39.96 1.92-3.32-2.03-1.58zM12.96 15.5a3.5 3.5 0 1 1 0-7 3.5 3.5 0 0 1 0 7z",
};

export function NavIcon({ name }: { name: NavIconName }) {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      <path d={PATHS[name]} />
    </svg>
  );
}
