import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
vi.mock("./invoke", () => ({
  invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    calls.push({ cmd, args });
    return null;
  }),
}));

const { commandApi } = await import("./commandApi");

const bytes = new Uint8Array([1, 2]);
const mapping = {
  date_col: 0, open_col: 1, high_col: 2, low_col: 3, close_col: 4, volume_col: 5,
  date_format: "SlashYmd", delimiter: "Comma", has_header: true,
};
const request = { name: "r" };
const settings = {
  default_commission_rate: "0.001", default_commission_minimum: "0", default_slippage_rate: "0.001",
  default_sizing_type: "AllIn", default_fixed_shares: null, default_fixed_amount: null,
  default_initial_cash: "10000000", export_directory: null,
};

type Row = [method: keyof typeof commandApi, args: unknown[], cmd: string, sent: Record<string, unknown> | undefined];

// Each method: its command, and the keys it sends in order (optional ones left out as null).
const ROWS: Row[] = [
  ["healthCheck", [], "health_check", undefined],
  ["checkOnboarding", [], "check_onboarding", undefined],
  ["completeOnboarding", [], "complete_onboarding", undefined],
  ["importCsv", [bytes, "7203"], "import_csv_file",
    { fileBytes: bytes, instrumentCode: "7203", instrumentName: null, instrumentType: null, marketName: null }],
  ["importCsv", [bytes, "7203", "Toyota", "stock", "Prime"], "import_csv_file",
    { fileBytes: bytes, instrumentCode: "7203", instrumentName: "Toyota", instrumentType: "stock", marketName: "Prime" }],
  ["searchInstruments", [""], "search_instruments", { query: "", marketCode: null, sectorCode: null }],
  ["searchInstruments", ["72", "JP", "3700"], "search_instruments", { query: "72", marketCode: "JP", sectorCode: "3700" }],
  ["getPriceSummary", [3], "get_price_summary", { instrumentId: 3 }],
  ["updateInstrument", [request], "update_instrument", { request }],
  ["listDataSources", [], "list_data_sources", undefined],
  ["getDataSourceStats", [4], "get_data_source_stats", { sourceId: 4 }],
  ["toggleDataSource", [4, false], "toggle_data_source", { sourceId: 4, isEnabled: false }],
  ["deleteDataSource", [4], "delete_data_source", { sourceId: 4 }],
  ["runBacktest", [request], "run_backtest", { request }],
  ["startBacktest", [request], "start_backtest", { request }],
  ["cancelBacktest", [9], "cancel_backtest", { backtestId: 9 }],
  ["auditBacktest", [request], "audit_backtest", { request }],
  ["listBacktests", [], "list_backtests", undefined],
  ["getBacktestDetail", [9], "get_backtest_detail", { backtestId: 9 }],
  ["deleteBacktest", [9], "delete_backtest", { backtestId: 9 }],
  ["updateBacktestName", [9, "n"], "update_backtest_name", { backtestId: 9, name: "n" }],
  ["updateBacktestTags", [9, "a,b"], "update_backtest_tags", { backtestId: 9, tags: "a,b" }],
  ["updateBacktestMemo", [9, "m"], "update_backtest_memo", { backtestId: 9, memo: "m" }],
  ["toggleBacktestFavorite", [9], "toggle_backtest_favorite", { backtestId: 9 }],
  ["getSettings", [], "get_settings", undefined],
  ["saveSettings", [settings], "save_settings", { settings }],
  ["previewCsv", [bytes], "preview_csv_file", { fileBytes: bytes, previewRows: null }],
  ["previewCsv", [bytes, 10], "preview_csv_file", { fileBytes: bytes, previewRows: 10 }],
  ["importCsvCustom", [bytes, "AAPL", mapping], "import_csv_custom",
    { fileBytes: bytes, instrumentCode: "AAPL", columnMapping: mapping, instrumentName: null, instrumentType: null,
      marketName: null, saveMappingName: null }],
  ["importCsvCustom", [bytes, "AAPL", mapping, "Apple", "stock", "NASDAQ", "mine"], "import_csv_custom",
    { fileBytes: bytes, instrumentCode: "AAPL", columnMapping: mapping, instrumentName: "Apple", instrumentType: "stock",
      marketName: "NASDAQ", saveMappingName: "mine" }],
  ["listCustomMappings", [], "list_custom_mappings", undefined],
  ["listCorporateActions", [3], "list_corporate_actions", { instrumentId: 3 }],
  ["addCorporateAction", [request], "add_corporate_action", { request }],
  ["deleteCorporateAction", [5, 3], "delete_corporate_action", { actionId: 5, instrumentId: 3 }],
  ["rebuildAdjustedPrices", [3], "rebuild_adjusted_prices", { instrumentId: 3 }],
  ["getSentryConsent", [], "get_sentry_consent", undefined],
  ["setSentryConsent", [false], "set_sentry_consent", { enabled: false }],
  ["saveExportFile", ["a.csv", "x"], "save_export_file", { filename: "a.csv", content: "x" }],
];

describe("commandApi", () => {
  beforeEach(() => {
    calls.length = 0;
  });

  it("has the 34 methods in the client's order", () => {
    const methods = [...new Set(ROWS.map(([method]) => method))];
    expect(methods).toHaveLength(34);
    expect(Object.keys(commandApi)).toEqual(methods);
  });

  it.each(ROWS)("%s(%j) sends %s with its keys in order", async (method, args, cmd, sent) => {
    await (commandApi[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(calls).toHaveLength(1);
    expect(calls[0].cmd).toBe(cmd);
    expect(calls[0].args).toEqual(sent);
    if (sent) expect(Object.keys(calls[0].args!)).toEqual(Object.keys(sent));
  });
});
