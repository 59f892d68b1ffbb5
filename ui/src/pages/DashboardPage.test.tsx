// The dashboard's two questions asked together, and what it shows for each
// way they can end, with a scripted invoke.
import { act, render } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";

interface Call {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}
const calls: Call[] = [];

vi.mock("../api/invoke", () => ({
  invoke: (cmd: string) => new Promise((resolve, reject) => calls.push({ cmd, resolve, reject })),
}));

import { i18n } from "../i18n";
import { DashboardPage } from "./DashboardPage";

const call = (cmd: string) => calls.find((c) => c.cmd === cmd)!;
const value = (n: number) => document.querySelectorAll(".metric-card .metric-value")[n].textContent;

beforeEach(async () => {
  calls.length = 0;
  await i18n.changeLanguage("en");
  render(
    <MemoryRouter>
      <DashboardPage />
    </MemoryRouter>,
  );
});

describe("the dashboard", () => {
  it("asks both at once and shows the latest run with its status as sent", async () => {
    expect(calls.map((c) => c.cmd)).toEqual(["search_instruments", "list_backtests"]);
    await act(async () => call("list_backtests").resolve([
      { id: 1, name: "older", status: "Completed", created_at: "2026-01-01T10:00:00" },
      { id: 2, name: "newer", status: "Failed", created_at: "2026-02-01T10:00:00" },
    ]));
    expect(value(0)).toBe("-");
    await act(async () => call("search_instruments").resolve([{ id: 1 }, { id: 2 }, { id: 3 }]));
    expect([value(0), value(1), value(2)]).toEqual(["3", "newer", "Failed"]);
    expect(document.querySelector(".onboarding-card")).toBeNull();
  });

  it("shows the empty-store card only once loaded with no instruments", async () => {
    await act(async () => call("search_instruments").resolve([]));
    expect(document.querySelector(".onboarding-card")).toBeNull();
    await act(async () => call("list_backtests").resolve([]));
    expect(document.querySelector(".onboarding-card")).not.toBeNull();
    expect([value(0), value(1), value(2)]).toEqual(["0", i18n.t("dashboard.noBacktest"), "-"]);
  });

  it("shows a failure as its text, the cards empty and no empty-store card", async () => {
    await act(async () => call("search_instruments").resolve([]));
    await act(async () => call("list_backtests").reject("Database is locked"));
    expect(document.querySelector(".alert-error")!.textContent).toBe("Database is locked");
    expect(value(0)).toBe("-");
    expect(value(2)).toBe("-");
    expect(document.querySelector(".onboarding-card")).toBeNull();
  });
});
