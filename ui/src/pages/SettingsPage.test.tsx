// The settings page's order and timing with a scripted invoke; what a user
// sees of it end to end is tested in the real window.
import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { switchLanguage } from "../i18n";
import { LANGUAGE_STORAGE_KEY } from "../i18n/language";
import { answer, isPending, resetCalls, sent } from "../test/scriptedInvoke";

vi.mock("../api/invoke", async () => (await import("../test/scriptedInvoke")).scriptedInvokeModule);
const { SettingsPage } = await import("./SettingsPage");

const STORED = {
  default_commission_rate: "0.002",
  default_commission_minimum: "0",
  default_slippage_rate: "0.001",
  default_sizing_type: "FixedShares",
  default_fixed_shares: 300,
  default_fixed_amount: null,
  default_initial_cash: "5000000",
  export_directory: "/data/out",
};

async function openLoaded() {
  const view = render(
    <MemoryRouter>
      <SettingsPage />
    </MemoryRouter>,
  );
  await answer("get_sentry_consent", false);
  await answer("plugin:app|version", "1.0.0");
  await answer("get_settings", STORED);
  return view;
}

const input = (id: string) => document.getElementById(id) as HTMLInputElement;
const toasts = () => [...document.querySelectorAll(".toast")].map((el) => el.className + ": " + el.querySelector(".toast-message")!.textContent);

beforeEach(() => {
  resetCalls();
  switchLanguage("en");
});

describe("SettingsPage", () => {
  it("sends its three loads together and shows the form once the settings answer", async () => {
    const { container } = render(
      <MemoryRouter>
        <SettingsPage />
      </MemoryRouter>,
    );
    expect(sent()).toEqual(["get_sentry_consent", "plugin:app|version", "get_settings"]);
    expect(container.querySelector(".settings-loading [role=status]")).not.toBeNull();
    await answer("get_sentry_consent", "x", true);
    await answer("plugin:app|version", "1.0.0");
    expect(container.querySelector("#settings-commissionRate")).toBeNull();
    await answer("get_settings", STORED);
    expect(input("settings-commissionRate").value).toBe("0.002");
    expect(input("settings-fixedShares").value).toBe("300");
    expect(input("settings-exportDirectory").value).toBe("/data/out");
    expect(input("settings-consent").checked).toBe(true);
    expect(container.querySelector(".app-version")!.textContent).toBe("1.0.0");
  });

  it("keeps the initial form and says so when the settings cannot be read", async () => {
    render(
      <MemoryRouter>
        <SettingsPage />
      </MemoryRouter>,
    );
    await answer("get_settings", "A database error occurred", true);
    expect(input("settings-commissionRate").value).toBe("0.001");
    expect(toasts()).toEqual(["toast toast-error: Failed to load settings"]);
  });

  it("sends both writes together and stores the language only when both succeed", async () => {
    await openLoaded();
    fireEvent.change(input("settings-language"), { target: { value: "ja" } });
    fireEvent.click(screen.getByText("設定を保存"));
    expect(sent().slice(-2)).toEqual(["save_settings", "set_sentry_consent"]);
    expect((screen.getByText("保存中...").closest("button") as HTMLButtonElement).disabled).toBe(true);

    await answer("save_settings", null);
    await answer("set_sentry_consent", "A database error occurred", true);
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBeNull();
    expect(toasts()).toEqual(["toast toast-error: 設定の保存に失敗しました"]);

    fireEvent.click(screen.getByText("設定を保存"));
    const saved = await answer("save_settings", null);
    const consent = await answer("set_sentry_consent", null);
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("ja");
    expect(saved.args).toEqual({
      settings: { ...STORED, default_fixed_amount: null },
    });
    expect(consent.args).toEqual({ enabled: false });
  });

  it("sends nothing while a field fails its check", async () => {
    await openLoaded();
    fireEvent.change(input("settings-slippageRate"), { target: { value: "0.051" } });
    fireEvent.click(screen.getByText("Save Settings"));
    expect(isPending("save_settings")).toBe(false);
    expect(input("settings-slippageRate").className).toBe("input-error");
    expect(screen.getByText("Slippage rate must be between 0 and 0.05 (5%)")).toBeTruthy();
  });

  it("opens an offered update, and the dialog stays usable after a failed install", async () => {
    const { container } = await openLoaded();
    fireEvent.click(screen.getByText("Check for Updates"));
    expect((screen.getByText("Loading...") as HTMLButtonElement).disabled).toBe(true);
    await answer("plugin:updater|check", { available: true, version: "1.0.1", body: "", rid: 7 });
    expect(container.querySelector(".modal-overlay")).not.toBeNull();
    expect(container.querySelector(".update-notes")).toBeNull();

    fireEvent.click(screen.getByText("Install and Restart"));
    expect((screen.getByText("Installing...") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText("Later") as HTMLButtonElement).disabled).toBe(true);
    const install = await answer("plugin:updater|download_and_install", "signature mismatch", true);
    expect(install.args).toMatchObject({ rid: 7 });
    expect((screen.getByText("Install and Restart") as HTMLButtonElement).disabled).toBe(false);
    expect(toasts()).toEqual([]);

    fireEvent.click(screen.getByText("Install and Restart"));
    await answer("plugin:updater|download_and_install", null);
    expect(sent().at(-1)).toBe("plugin:process|restart");
  });

  it("reports an up-to-date version and a failed check with toasts, without a dialog", async () => {
    const { container } = await openLoaded();
    fireEvent.click(screen.getByText("Check for Updates"));
    await answer("plugin:updater|check", null);
    fireEvent.click(screen.getByText("Check for Updates"));
    await answer("plugin:updater|check", "no network", true);
    expect(container.querySelector(".modal-overlay")).toBeNull();
    expect(toasts()).toEqual(["toast toast-success: You are up to date", "toast toast-error: Update check failed"]);
  });

  it("resets the form and the language without saving, and takes a picked folder", async () => {
    await openLoaded();
    switchLanguage("ja");
    fireEvent.click(await screen.findByText("初期値に戻す"));
    await screen.findByText("Defaults restored (save to apply)");
    expect(input("settings-commissionRate").value).toBe("0.001");
    expect(input("settings-exportDirectory").value).toBe("");
    expect(input("settings-consent").checked).toBe(true);
    expect(toasts()).toEqual(["toast toast-info: Defaults restored (save to apply)"]);

    fireEvent.click(screen.getByText("Browse..."));
    const picker = await answer("plugin:dialog|open", "/home/u/exports");
    expect(picker.args).toEqual({ options: { directory: true, multiple: false } });
    expect(input("settings-exportDirectory").value).toBe("/home/u/exports");
    fireEvent.click(screen.getByText("Browse..."));
    await answer("plugin:dialog|open", null);
    expect(input("settings-exportDirectory").value).toBe("/home/u/exports");
    expect(sent().filter((c) => c.startsWith("save") || c.startsWith("set_"))).toEqual([]);
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBeNull();
  });
});
