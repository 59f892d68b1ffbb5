// The shell's keyboard shortcuts. Escape always closes the overlay (even
// while typing); every other key is left alone inside a text field, so that
// typing "?" or Ctrl+Shift+I there does what the field does.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

export interface ShortcutEntry {
  keys: string;
  description: string;
}

const ROUTE_BY_LETTER: Record<string, string> = {
  n: "/backtest/new",
  i: "/import",
  h: "/history",
};

const NON_TEXT_INPUTS = new Set(["button", "checkbox", "color", "file", "image", "radio", "range", "reset", "submit"]);

export function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type);
  return target.isContentEditable;
}

export function useShortcuts() {
  const navigate = useNavigate();
  const { t, i18n } = useTranslation();
  const [showHelp, setShowHelp] = useState(false);

  const toggleHelp = useCallback(() => setShowHelp((shown) => !shown), []);
  const dismissHelp = useCallback(() => setShowHelp(false), []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setShowHelp(false);
        return;
      }
      if (isTextTarget(event.target)) return;
      if ((event.ctrlKey || event.metaKey) && event.shiftKey) {
        const route = ROUTE_BY_LETTER[event.key.toLowerCase()];
        if (route) {
          event.preventDefault();
          navigate(route);
        }
        return;
      }
      if (event.key === "?") {
        event.preventDefault();
        setShowHelp((shown) => !shown);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [navigate]);

  const shortcuts: ShortcutEntry[] = useMemo(
    () => [
      { keys: "Ctrl/Cmd + Shift + N", description: t("shortcuts.newBacktest") },
      { keys: "Ctrl/Cmd + Shift + I", description: t("shortcuts.dataImport") },
      { keys: "Ctrl/Cmd + Shift + H", description: t("shortcuts.history") },
      { keys: "?", description: t("shortcuts.showShortcuts") },
      { keys: "Esc", description: t("shortcuts.closeDialog") },
    ],
    // The descriptions follow the language.
    [t, i18n.language],
  );

  return { showHelp, shortcuts, toggleHelp, dismissHelp };
}
