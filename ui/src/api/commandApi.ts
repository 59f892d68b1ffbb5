// One method per back-end command, in the order of the command client. Each
// sends the command's name and an object of its keys in parameter order; a
// key marked optional that the caller leaves out is sent as null. Results
// whose shape belongs to one page are typed by that page (the type parameter).
import { invoke } from "./invoke";
import type {
  ColumnMapping,
  CsvPreview,
  DataSource,
  DataSourceStats,
  HealthStatus,
  ImportResult,
  JsonObject,
  PriceSummary,
  RunBacktestRequest,
  SavedMapping,
  UserSettings,
} from "./types";

// A file's bytes: sent as a byte array (the channel carries it compactly); a
// Blob (a chosen File) is read only as the channel sends it.
export type FileBytes = Uint8Array | Blob | number[];

const opt = <T>(value: T | null | undefined): T | null => (value === undefined ? null : value);

export const commandApi = {
  healthCheck: () => invoke<HealthStatus>("health_check"),
  checkOnboarding: () => invoke<boolean>("check_onboarding"),
  completeOnboarding: () => invoke<null>("complete_onboarding"),
  importCsv: (
    fileBytes: FileBytes,
    instrumentCode: string,
    instrumentName?: string | null,
    instrumentType?: string | null,
    marketName?: string | null,
  ) =>
    invoke<ImportResult>("import_csv_file", {
      fileBytes,
      instrumentCode,
      instrumentName: opt(instrumentName),
      instrumentType: opt(instrumentType),
      marketName: opt(marketName),
    }),
  searchInstruments: <T = JsonObject[]>(query: string, marketCode?: string | null, sectorCode?: string | null) =>
    invoke<T>("search_instruments", { query, marketCode: opt(marketCode), sectorCode: opt(sectorCode) }),
  getPriceSummary: (instrumentId: number) => invoke<PriceSummary>("get_price_summary", { instrumentId }),
  updateInstrument: <T = JsonObject>(request: JsonObject) => invoke<T>("update_instrument", { request }),
  listDataSources: () => invoke<DataSource[]>("list_data_sources"),
  getDataSourceStats: (sourceId: number) => invoke<DataSourceStats>("get_data_source_stats", { sourceId }),
  toggleDataSource: (sourceId: number, isEnabled: boolean) =>
    invoke<DataSource>("toggle_data_source", { sourceId, isEnabled }),
  deleteDataSource: (sourceId: number) => invoke<null>("delete_data_source", { sourceId }),
  runBacktest: <T = JsonObject>(request: RunBacktestRequest | JsonObject) => invoke<T>("run_backtest", { request }),
  startBacktest: (request: RunBacktestRequest | JsonObject) => invoke<number>("start_backtest", { request }),
  cancelBacktest: (backtestId: number) => invoke<null>("cancel_backtest", { backtestId }),
  auditBacktest: <T = JsonObject>(request: RunBacktestRequest | JsonObject) => invoke<T>("audit_backtest", { request }),
  listBacktests: <T = JsonObject[]>() => invoke<T>("list_backtests"),
  getBacktestDetail: <T = JsonObject>(backtestId: number) => invoke<T>("get_backtest_detail", { backtestId }),
  deleteBacktest: (backtestId: number) => invoke<null>("delete_backtest", { backtestId }),
  updateBacktestName: (backtestId: number, name: string) => invoke<null>("update_backtest_name", { backtestId, name }),
  updateBacktestTags: (backtestId: number, tags: string) => invoke<null>("update_backtest_tags", { backtestId, tags }),
  updateBacktestMemo: (backtestId: number, memo: string) => invoke<null>("update_backtest_memo", { backtestId, memo }),
  toggleBacktestFavorite: (backtestId: number) => invoke<boolean>("toggle_backtest_favorite", { backtestId }),
  getSettings: () => invoke<UserSettings>("get_settings"),
  saveSettings: (settings: UserSettings) => invoke<null>("save_settings", { settings }),
  previewCsv: (fileBytes: FileBytes, previewRows?: number | null) =>
    invoke<CsvPreview>("preview_csv_file", { fileBytes, previewRows: opt(previewRows) }),
  importCsvCustom: (
    fileBytes: FileBytes,
    instrumentCode: string,
    columnMapping: ColumnMapping,
    instrumentName?: string | null,
    instrumentType?: string | null,
    marketName?: string | null,
    saveMappingName?: string | null,
  ) =>
    invoke<ImportResult>("import_csv_custom", {
      fileBytes,
      instrumentCode,
      columnMapping,
      instrumentName: opt(instrumentName),
      instrumentType: opt(instrumentType),
      marketName: opt(marketName),
      saveMappingName: opt(saveMappingName),
    }),
  listCustomMappings: () => invoke<SavedMapping[]>("list_custom_mappings"),
  listCorporateActions: <T = JsonObject[]>(instrumentId: number) =>
    invoke<T>("list_corporate_actions", { instrumentId }),
  addCorporateAction: <T = JsonObject[]>(request: JsonObject) => invoke<T>("add_corporate_action", { request }),
  deleteCorporateAction: <T = JsonObject[]>(actionId: number, instrumentId: number) =>
    invoke<T>("delete_corporate_action", { actionId, instrumentId }),
  rebuildAdjustedPrices: <T = JsonObject>(instrumentId: number) =>
    invoke<T>("rebuild_adjusted_prices", { instrumentId }),
  getSentryConsent: () => invoke<boolean>("get_sentry_consent"),
  setSentryConsent: (enabled: boolean) => invoke<null>("set_sentry_consent", { enabled }),
  saveExportFile: (filename: string, content: string) => invoke<string>("save_export_file", { filename, content }),
};

export type CommandApi = typeof commandApi;
