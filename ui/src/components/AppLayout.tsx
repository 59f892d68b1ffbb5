// The application's frame: sidebar, theme and language toggles, shortcuts,
// and the content area. The content stays empty until the onboarding check
// answers, so that no page runs a command before then.
import { useEffect, useLayoutEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { NavLink, Outlet, useNavigate } from "react-router";
import { commandApi } from "../api/commandApi";
import { checkForUpdate, type UpdateInfo } from "../api/platform";
import { useShortcuts } from "../hooks/useShortcuts";
import { switchLanguage, type MessageId } from "../i18n";
import { applyTheme, initialTheme, type Theme } from "../lib/theme";
import { NavIcon, type NavIconName } from "./NavIcon";
import { ShortcutOverlay } from "./ShortcutOverlay";
import { UpdateDialog } from "./UpdateDialog";

export interface NavItem {
  to: string;
  labelKey: MessageId;
  icon: NavIconName;
  end?: boolean;
}

export const NAV_DATA_ITEMS: NavItem[] = [
  { to: "/", labelKey: "nav.dashboard", icon: "dashboard", end: true },
  { to: "/import", labelKey: "nav.import", icon: "import" },
  { to: "/instruments", labelKey: "nav.instruments", icon: "instruments" },
  { to: "/data-sources", labelKey: "nav.dataSources", icon: "dataSources" },
];

export const NAV_BACKTEST_ITEMS: NavItem[] = [
  { to: "/backtest/new", labelKey: "nav.backtest", icon: "backtest" },
  { to: "/history", labelKey: "nav.history", icon: "history" },
  { to: "/compare", labelKey: "nav.compare", icon: "compare" },
];

export const NAV_SETTINGS_ITEMS: NavItem[] = [{ to: "/settings", labelKey: "nav.settings", icon: "settings" }];

export function AppLayout() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [theme, setTheme] = useState<Theme>(initialTheme);
  const [contentShown, setContentShown] = useState(false);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const { showHelp, shortcuts, dismissHelp } = useShortcuts();

  useLayoutEffect(() => applyTheme(theme), [theme]);

  useEffect(() => {
    let mounted = true;
    commandApi.checkOnboarding().then(
      (completed) => {
        if (!mounted) return;
        if (completed === false) {
          // Replace, so the back step cannot return to the empty shell.
          navigate("/onboarding", { replace: true });
          return;
        }
        setContentShown(true);
        checkForUpdate().then(
          (found) => {
            if (mounted && found) setUpdate(found);
          },
          () => {
            // A failed update check shows nothing.
          },
        );
      },
      () => {
        // The pages are shown as if onboarding were complete, with no update check.
        if (mounted) setContentShown(true);
      },
    );
    return () => {
      mounted = false;
    };
    // Once per mounting of the shell.
  }, []);

  const closeSidebar = () => setSidebarOpen(false);
  const renderLinks = (items: NavItem[]) => (
    <ul className="nav-list">
      {items.map((item) => (
        <li key={item.to}>
          <NavLink
            to={item.to}
            end={item.end}
            className={({ isActive }) => (isActive ? "nav-link active" : "nav-link")}
            onClick={closeSidebar}
          >
            <NavIcon name={item.icon} />
            <span>{t(item.labelKey)}</span>
          </NavLink>
        </li>
      ))}
    </ul>
  );

  const japanese = i18n.language === "ja";

  return (
    <div className="app-layout">
      <button
        type="button"
        className="hamburger"
        aria-expanded={sidebarOpen}
        onClick={() => setSidebarOpen((open) => !open)}
      >
        ☰
      </button>
      {sidebarOpen && <div className="sidebar-backdrop" onClick={closeSidebar} />}
      <nav className={sidebarOpen ? "sidebar open" : "sidebar"}>
        <div className="sidebar-header">
          <div className="sidebar-title">{t("app.name")}</div>
          <div className="sidebar-subtitle">{t("app.subtitle")}</div>
        </div>
        <div className="nav-section">
          <div className="nav-section-label">{t("nav.sectionData")}</div>
          {renderLinks(NAV_DATA_ITEMS)}
        </div>
        <div className="nav-section">
          <div className="nav-section-label">{t("nav.sectionBacktest")}</div>
          {renderLinks(NAV_BACKTEST_ITEMS)}
        </div>
        <div className="nav-section nav-section-settings">{renderLinks(NAV_SETTINGS_ITEMS)}</div>
      </nav>
      <main className="content">{contentShown && <Outlet />}</main>
      <button
        type="button"
        className="lang-toggle"
        aria-label={t("common.switchLanguage")}
        onClick={() => switchLanguage(japanese ? "en" : "ja")}
      >
        {japanese ? "EN" : "日本語"}
      </button>
      <button
        type="button"
        className="theme-toggle"
        aria-label={t(theme === "light" ? "theme.toDark" : "theme.toLight")}
        onClick={() => setTheme((current) => (current === "light" ? "dark" : "light"))}
      >
        {theme === "light" ? "🌙" : "☀️"}
      </button>
      {showHelp && <ShortcutOverlay shortcuts={shortcuts} onClose={dismissHelp} />}
      {update && <UpdateDialog update={update} onClose={() => setUpdate(null)} />}
    </div>
  );
}
