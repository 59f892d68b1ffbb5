// The colour theme: a stored choice, else the system preference. Every value
// that is set, the first one included, is stored at once, so the system
// preference counts only until the first start has stored a theme.
export type Theme = "light" | "dark";

export const THEME_STORAGE_KEY = "kovalo-theme";

export function resolveInitialTheme(stored: string | null | undefined, systemPrefersDark: boolean): Theme {
  if (stored === "dark" || stored === "light") return stored;
  return systemPrefersDark ? "dark" : "light";
}

export function initialTheme(): Theme {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    // Without storage the system preference decides.
  }
  const prefersDark =
    typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  return resolveInitialTheme(stored, prefersDark);
}

export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // The theme then lasts until the window closes.
  }
}
