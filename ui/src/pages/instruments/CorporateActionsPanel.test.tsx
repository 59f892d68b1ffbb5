// The corporate-actions panel with a scripted invoke: what the list shows,
// deleting at once, and the add form's reset after a success.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}
const calls: Call[] = [];

vi.mock("../../api/invoke", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) =>
    new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
}));

import { i18n } from "../../i18n";
import { CorporateActionsPanel } from "./CorporateActionsPanel";

const action = (id: number, action_type: string, ratio: string | null, cash_amount: string | null) => ({
  id, instrument_id: 7, action_type, effective_date: `2024-0${id}-01`, ratio, cash_amount, source_id: null, imported_at: "2026-01-01T00:00:00",
});
const last = (cmd: string) => [...calls].reverse().find((c) => c.cmd === cmd)!;
const rows = () => [...document.querySelectorAll(".corporate-actions-table tbody tr")].map((r) => [...r.querySelectorAll("td")].slice(0, 3).map((c) => c.textContent));

beforeEach(async () => {
  calls.length = 0;
  await i18n.changeLanguage("en");
  render(<CorporateActionsPanel instrumentId={7} onClose={() => undefined} />);
});

describe("the corporate-actions panel", () => {
  it("lists each action with its label and its own value", async () => {
    expect(screen.getByText(i18n.t("common.loading"))).toBeTruthy();
    expect(last("list_corporate_actions").args).toEqual({ instrumentId: 7 });
    await act(async () => last("list_corporate_actions").resolve([
      action(1, "Split", "2", null),
      action(2, "Dividend", null, "50"),
      action(3, "ReverseSplit", null, null),
      action(4, "Merger", "3", null),
    ]));
    expect(rows()).toEqual([
      ["2024-01-01", "Stock Split", "2"],
      ["2024-02-01", "Dividend", "50"],
      ["2024-03-01", "Reverse Split", "-"],
      ["2024-04-01", "Merger", "3"],
    ]);
  });

  it("deletes at once, and a second press sends a second request", async () => {
    await act(async () => last("list_corporate_actions").resolve([action(1, "Split", "2", null)]));
    const remove = screen.getByText(i18n.t("common.delete"));
    fireEvent.click(remove);
    fireEvent.click(remove);
    expect(calls.filter((c) => c.cmd === "delete_corporate_action").map((c) => c.args)).toEqual([
      { actionId: 1, instrumentId: 7 },
      { actionId: 1, instrumentId: 7 },
    ]);
    await act(async () => calls.filter((c) => c.cmd === "delete_corporate_action")[0].resolve([]));
    expect(screen.getByText(i18n.t("corporateAction.empty"))).toBeTruthy();
    await act(async () => calls.filter((c) => c.cmd === "delete_corporate_action")[1].reject("Corporate action with id 1 not found"));
    expect(document.querySelector(".alert-error")!.textContent).toBe("Corporate action with id 1 not found");
  });

  it("closes and resets the add form after a success", async () => {
    await act(async () => last("list_corporate_actions").resolve([]));
    fireEvent.click(screen.getByText(i18n.t("corporateAction.add")));
    fireEvent.change(document.querySelector("#action-type")!, { target: { value: "dividend" } });
    fireEvent.change(document.querySelector("#action-date")!, { target: { value: "2024-03-29" } });
    fireEvent.change(document.querySelector("#action-cash-amount")!, { target: { value: "12.50" } });
    fireEvent.click(screen.getByText(i18n.t("common.save")));
    expect(last("add_corporate_action").args).toEqual({
      request: { instrument_id: 7, action_type: "dividend", effective_date: "2024-03-29", ratio: null, cash_amount: "12.50" },
    });
    expect((screen.getByText(i18n.t("common.saving")) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => last("add_corporate_action").resolve([action(3, "Dividend", null, "12.50")]));
    expect(document.querySelector(".corporate-action-form")).toBeNull();
    fireEvent.click(screen.getByText(i18n.t("corporateAction.add")));
    expect([
      (document.querySelector("#action-type") as HTMLSelectElement).value,
      (document.querySelector("#action-date") as HTMLInputElement).value,
      (document.querySelector("#action-ratio") as HTMLInputElement).value,
    ]).toEqual(["split", "", ""]);
  });
});
