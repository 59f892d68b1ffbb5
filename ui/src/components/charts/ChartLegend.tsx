// The legend under a line chart: one swatch and name per line.

export interface LegendEntry {
  label: string;
  color: string;
  dashed?: boolean;
}

export function ChartLegend({ entries }: { entries: LegendEntry[] }) {
  return (
    <ul className="chart-legend">
      {entries.map((entry) => (
        <li key={entry.label}>
          <span
            className={entry.dashed ? "chart-legend-swatch chart-legend-swatch-dashed" : "chart-legend-swatch"}
            style={{ borderColor: entry.color }}
            aria-hidden="true"
          />
          {entry.label}
        </li>
      ))}
    </ul>
  );
}
