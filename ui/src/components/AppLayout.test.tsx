// The shell's order and timing with a scripted invoke: every command waits
// until the test answers it, so each step of the start can be looked at.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RouterProvider, createMemoryRouter } from "react-router";
import { switchLanguage } from "../i18n";

type Pending = { cmd: string; resolve: (value: unknown) => void; reject: (error: unknown) => void };
const pending: Pending[] = [];
const sent: string[] = [];

vi.mock("../api/invoke", () => ({
  invoke: (cmd: string) =>
    new Promise((resolve, reject) => {
      sent.push(cmd);
      pending.push({ cmd, resolve, reject });
    }),
  errorText: String,
}));

// The pages stand in as empty markers: the shell's own commands are the
// only ones sent, whatever the pages do.
const { stubPage } = vi.hoisted(() => ({
  stubPage: async (name: string) => {
    const { createElement } = await import("react");
    return { [name]: () => createElement("div", { "data-page": name }) };
  },
}));
vi.mock("../pages/DashboardPage", () => stubPage("DashboardPage"));
vi.mock("../pages/ImportPage", () => stubPage("ImportPage"));
vi.mock("../pages/InstrumentsPage", () => stubPage("InstrumentsPage"));
vi.mock("../pages/DataSourcesPage", () => stubPage("DataSourcesPage"));
vi.mock("../pages/BacktestSetupPage", () => stubPage("BacktestSetupPage"));
vi.mock("../pages/BacktestResultPage", () => stubPage("BacktestResultPage"));
vi.mock("../pages/HistoryPage", () => stubPage("HistoryPage"));
vi.mock("../pages/ComparePage", () => stubPage("ComparePage"));
vi.mock("../pages/SettingsPage", () => stubPage("SettingsPage"));
vi.mock("../pages/OnboardingPage", () => stubPage("OnboardingPage"));

const { routes } = await import("../App");

async function answer(cmd: string, value: unknown, fails = false) {
  const index = pending.findIndex((p) => p.cmd === cmd);
  if (index < 0) throw new Error(`${cmd} was not sent`);
  const [call] = pending.splice(index, 1);
  await act(async () => {
    if (fails) call.reject(value);
    else call.resolve(value);
  });
}

function renderAt(path: string) {
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  const view = render(<RouterProvider router={router} />);
  return { router, ...view };
}

function setSystemDark(dark: boolean) {
  window.matchMedia = vi.fn().mockImplementation((query: string) => ({
    matches: dark && query === "(prefers-color-scheme: dark)",
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

const page = (container: HTMLElement) => container.querySelector("[data-page]")?.getAttribute("data-page") ?? null;

beforeEach(() => {
  pending.length = 0;
  sent.length = 0;
  setSystemDark(false);
  switchLanguage("ja");
});

afterEach(() => {
  document.querySelectorAll("input.outside").forEach((el) => el.remove());
});

describe("entering the shell", () => {
  it("holds the content back until the onboarding check answers true, then checks for updates once", async () => {
    const { container } = renderAt("/");
    expect(sent).toEqual(["check_onboarding"]);
    expect(page(container)).toBeNull();
    expect(container.querySelector(".sidebar")).not.toBeNull();

    await answer("check_onboarding", true);
    expect(page(container)).toBe("DashboardPage");
    expect(sent).toEqual(["check_onboarding", "plugin:updater|check"]);
    await answer("plugin:updater|check", null);
    expect(container.querySelector(".modal-overlay")).toBeNull();
  });

  it("replaces the entry with /onboarding on false, so the back step stays there", async () => {
    const { router, container } = renderAt("/");
    await answer("check_onboarding", false);
    expect(router.state.location.pathname).toBe("/onboarding");
    expect(router.state.historyAction).toBe("REPLACE");
    expect(page(container)).toBe("OnboardingPage");
    await act(() => router.navigate(-1));
    expect(router.state.location.pathname).toBe("/onboarding");
    expect(sent).not.toContain("plugin:updater|check");
  });

  it("shows the pages without an update check when the onboarding check fails", async () => {
    const { container } = renderAt("/history");
    await answer("check_onboarding", "database is locked", true);
    expect(page(container)).toBe("HistoryPage");
    expect(sent).toEqual(["check_onboarding"]);
  });

  it("opens the update prompt for a found update and shows nothing when the check fails", async () => {
    const first = renderAt("/");
    await answer("check_onboarding", true);
    await answer("plugin:updater|check", { available: true, version: "1.2.0", body: "", rid: 1 });
    expect(first.container.querySelector(".modal-overlay")?.textContent).toContain("1.2.0");
    first.unmount();

    const second = renderAt("/");
    await answer("check_onboarding", true);
    await answer("plugin:updater|check", "network unreachable", true);
    expect(second.container.querySelector(".modal-overlay")).toBeNull();
    expect(second.container.querySelector(".alert")).toBeNull();
    expect(page(second.container)).toBe("DashboardPage");
  });

  it("sends an unknown path to the start page", async () => {
    const { router, container } = renderAt("/no/such/page");
    await answer("check_onboarding", true);
    expect(router.state.location.pathname).toBe("/");
    expect(page(container)).toBe("DashboardPage");
  });
});

describe("shortcuts", () => {
  async function shownShell(path = "/") {
    const view = renderAt(path);
    await answer("check_onboarding", true);
    await answer("plugin:updater|check", null);
    return view;
  }

  it("toggles the overlay with ?, lists five rows, and closes it with Escape or a click outside", async () => {
    const { container } = await shownShell();
    fireEvent.keyDown(window, { key: "?", shiftKey: true });
    const overlay = container.querySelector(".shortcut-overlay")!;
    expect(overlay.querySelectorAll("tr")).toHaveLength(5);
    expect(overlay.textContent).toContain("Ctrl/Cmd + Shift + I");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(container.querySelector(".shortcut-overlay")).toBeNull();

    fireEvent.keyDown(window, { key: "?" });
    fireEvent.click(container.querySelector(".shortcut-dialog")!);
    expect(container.querySelector(".shortcut-overlay")).not.toBeNull();
    fireEvent.click(container.querySelector(".shortcut-overlay")!);
    expect(container.querySelector(".shortcut-overlay")).toBeNull();
  });

  it("navigates with Ctrl or Cmd + Shift + N, I, H and marks the link active", async () => {
    const { router, container } = await shownShell();
    const dashboardLink = () => container.querySelector('a[href="/"]')!;
    expect(dashboardLink().classList.contains("active")).toBe(true);

    fireEvent.keyDown(window, { key: "I", ctrlKey: true, shiftKey: true });
    expect(router.state.location.pathname).toBe("/import");
    expect(container.querySelector('a[href="/import"]')!.classList.contains("active")).toBe(true);
    expect(dashboardLink().classList.contains("active")).toBe(false);

    fireEvent.keyDown(window, { key: "h", metaKey: true, shiftKey: true });
    expect(router.state.location.pathname).toBe("/history");
    fireEvent.keyDown(window, { key: "N", ctrlKey: true, shiftKey: true });
    expect(router.state.location.pathname).toBe("/backtest/new");
    fireEvent.keyDown(window, { key: "X", ctrlKey: true, shiftKey: true });
    fireEvent.keyDown(window, { key: "I", ctrlKey: true });
    expect(router.state.location.pathname).toBe("/backtest/new");
  });

  it("ignores shortcuts inside a text field, while Escape there still closes the overlay", async () => {
    const { router, container } = await shownShell();
    const field = document.createElement("input");
    field.className = "outside";
    document.body.appendChild(field);

    fireEvent.keyDown(field, { key: "I", ctrlKey: true, shiftKey: true });
    fireEvent.keyDown(field, { key: "?" });
    expect(router.state.location.pathname).toBe("/");
    expect(container.querySelector(".shortcut-overlay")).toBeNull();

    fireEvent.keyDown(window, { key: "?" });
    expect(container.querySelector(".shortcut-overlay")).not.toBeNull();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(container.querySelector(".shortcut-overlay")).toBeNull();
  });
});

describe("theme, language and sidebar", () => {
  it("takes the system's dark preference when nothing is stored, and stores it at once", async () => {
    setSystemDark(true);
    renderAt("/");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("kovalo-theme")).toBe("dark");
    await answer("check_onboarding", true);
  });

  it("prefers a stored theme, overwrites a stored value it does not know, and stores a toggle", async () => {
    setSystemDark(true);
    localStorage.setItem("kovalo-theme", "light");
    const first = renderAt("/");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    const toggle = first.container.querySelector(".theme-toggle")!;
    expect(toggle.textContent).toBe("🌙");
    expect(toggle.getAttribute("aria-label")).toBe("ダークテーマに切り替える");
    fireEvent.click(toggle);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("kovalo-theme")).toBe("dark");
    expect(toggle.textContent).toBe("☀️");
    first.unmount();

    localStorage.setItem("kovalo-theme", "blue");
    setSystemDark(false);
    renderAt("/");
    expect(localStorage.getItem("kovalo-theme")).toBe("light");
  });

  it("switches the language of the running page without storing it", async () => {
    const { container } = renderAt("/");
    const toggle = container.querySelector(".lang-toggle")!;
    expect(toggle.textContent).toBe("EN");
    expect(container.querySelector(".sidebar-subtitle")!.textContent).toBe("バックテストツール");
    fireEvent.click(toggle);
    expect(container.querySelector(".sidebar-subtitle")!.textContent).toBe("Backtesting Tool");
    expect(toggle.textContent).toBe("日本語");
    expect(localStorage.getItem("kovalo-lang")).toBeNull();
    fireEvent.click(toggle);
    expect(container.querySelector(".sidebar-subtitle")!.textContent).toBe("バックテストツール");
  });

  it("opens the sidebar with the hamburger and closes it when a link is followed", async () => {
    const { container } = renderAt("/");
    await answer("check_onboarding", true);
    const sidebar = container.querySelector(".sidebar")!;
    expect(sidebar.classList.contains("open")).toBe(false);
    fireEvent.click(screen.getByText("☰"));
    expect(sidebar.classList.contains("open")).toBe(true);
    fireEvent.click(container.querySelector('a[href="/settings"]')!);
    expect(sidebar.classList.contains("open")).toBe(false);
  });

  it("lists the sidebar's links in three sections", () => {
    const { container } = renderAt("/");
    const sections = [...container.querySelectorAll(".nav-section")].map((section) =>
      [...section.querySelectorAll("a")].map((a) => a.getAttribute("href")),
    );
    expect(sections).toEqual([
      ["/", "/import", "/instruments", "/data-sources"],
      ["/backtest/new", "/history", "/compare"],
      ["/settings"],
    ]);
    expect(container.querySelectorAll(".nav-link svg[aria-hidden='true']")).toHaveLength(8);
  });
});
