// The data-sources page's failures, which the real back end gives only
// rarely: a scripted invoke.
import { act, fireEvent, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}
const calls: Call[] = [];

vi.mock("../api/invoke", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) =>
    new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
}));

import { i18n } from "../i18n";
import { DataSourcesPage } from "./DataSourcesPage";

const source = (id: number, over: Record<string, unknown> = {}) => ({
  id, source_type: "SbiHyperSbi2", source_name: `s${id}`, config_json: null, priority: 2,
  last_synced_at: null, is_enabled: true, ...over,
});
const pending = (cmd: string) => calls.filter((c) => c.cmd === cmd);
const row = (id: number) => document.querySelector(`tr[data-source-id="${id}"]`)!;
const cell = (id: number, n: number) => row(id).querySelectorAll("td")[n].textContent;

beforeEach(async () => {
  calls.length = 0;
  await i18n.changeLanguage("en");
  render(<DataSourcesPage />);
  await act(async () => pending("list_data_sources")[0].resolve([source(1), source(2, { source_type: "Unknown", is_enabled: false })]));
});

describe("the data-sources page", () => {
  it("asks each source's count once; a failed one stays at a dash", async () => {
    expect(pending("get_data_source_stats").map((c) => c.args)).toEqual([{ sourceId: 1 }, { sourceId: 2 }]);
    await act(async () => pending("get_data_source_stats")[0].resolve({ source_id: 1, price_count: 12345 }));
    await act(async () => pending("get_data_source_stats")[1].reject("Database is locked"));
    expect([cell(1, 2), cell(2, 2)]).toEqual([(12345).toLocaleString(), "—"]);
    expect([cell(1, 3), cell(2, 1)]).toEqual(["—", "Unknown"]);
    expect(row(2).className).toBe("data-source-disabled");
  });

  it("asks for the opposite state and shows a failed switch in a toast", async () => {
    fireEvent.click(row(2).querySelector(".source-toggle")!);
    expect(pending("toggle_data_source").map((c) => c.args)).toEqual([{ sourceId: 2, isEnabled: true }]);
    await act(async () => pending("toggle_data_source")[0].reject("DataSource with id 2 not found"));
    expect(document.querySelector(".toast-error")!.textContent).toContain("Toggle failed: DataSource with id 2 not found");
  });

  it("keeps a row whose deletion failed in confirmation, one row at a time", async () => {
    fireEvent.click(row(1).querySelector(".source-delete")!);
    fireEvent.click(row(2).querySelector(".source-delete")!);
    expect(document.querySelectorAll(".source-confirm-delete")).toHaveLength(1);
    fireEvent.click(row(2).querySelector(".source-confirm-delete")!);
    const buttons = () => [...row(2).querySelectorAll<HTMLButtonElement>(".row-actions button")];
    expect(buttons().map((b) => [b.textContent, b.disabled])).toEqual([[i18n.t("common.deleting"), true], [i18n.t("common.cancel"), true]]);
    await act(async () => pending("delete_data_source")[0].reject("Database is locked"));
    expect(document.querySelector(".toast-error")!.textContent).toContain("Database is locked");
    expect(buttons().map((b) => b.disabled)).toEqual([false, false]);
    expect(row(2).querySelector(".source-confirm-delete")).not.toBeNull();
  });
});
