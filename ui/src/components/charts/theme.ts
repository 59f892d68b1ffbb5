// Chart colours come from the stylesheet's theme variables, read when a
// chart is built; a change of theme rebuilds the charts.

import { useEffect, useState } from "react";

export function themeColor(variable: string, fallback: string): string {
  if (typeof document === "undefined") return fallback;
  const value = getComputedStyle(document.documentElement).getPropertyValue(variable).trim();
  return value || fallback;
}

// A "#rgb" or "#rrggbb" colour with an alpha; other colour forms as they are.
export function withAlpha(color: string, alpha: number): string {
  let hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color)?.[1];
  if (!hex) return color;
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const channel = (i: number) => parseInt(hex!.slice(i, i + 2), 16);
  return `rgba(${channel(0)}, ${channel(2)}, ${channel(4)}, ${alpha})`;
}

export interface ChartColors {
  accent: string;
  textSecondary: string;
  border: string;
  success: string;
  danger: string;
}

export function chartColors(): ChartColors {
  return {
    accent: themeColor("--accent", "#4a9eff"),
    textSecondary: themeColor("--text-secondary", "#6b7280"),
    border: themeColor("--border-color", "#e5e7eb"),
    success: themeColor("--success", "#22c55e"),
    danger: themeColor("--danger", "#ef4444"),
  };
}

// Counts changes of the document's theme attribute.
export function useThemeVersion(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    if (typeof MutationObserver === "undefined") return;
    const observer = new MutationObserver(() => setVersion((v) => v + 1));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  return version;
}
