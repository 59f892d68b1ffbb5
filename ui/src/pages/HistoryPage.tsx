// Every stored run with filters, sorting and pages; rows are edited in place
// after each successful command instead of reloading the list.

import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandApi } from "../api/commandApi";
import { t, tDynamic } from "../i18n";
import { UI_DEFAULTS } from "../lib/defaults";
import { displayLocale } from "../lib/format";
import {
  filterRows,
  instrumentChoices,
  sortRows,
  type HistoryFilters,
  type HistorySortKey,
  type Instrument,
  type StatusFilter,
} from "./history/historyRows";
import { HistoryRow } from "./history/HistoryRow";
import { Pagination } from "./result/Pagination";
import { SortHeader } from "./result/TradesTable";
import { nextSort, type SortDirection } from "./result/trades";
import type { Backtest } from "./result/types";

const PAGE_SIZE = UI_DEFAULTS.TABLE_PAGE_SIZE;
const COLUMNS = 8;
const STATUS_CHOICES: { value: StatusFilter; label: string }[] = [
  { value: "all", label: "backtest.historyStatusAll" },
  { value: "completed", label: "backtest.historyStatusCompleted" },
  { value: "failed", label: "backtest.historyStatusFailed" },
  { value: "running", label: "backtest.historyStatusRunning" },
];

const failureText = (failure: unknown) => (typeof failure === "string" ? failure : String(failure));

export function HistoryPage() {
  useTranslation();
  const [rows, setRows] = useState<Backtest[]>([]);
  const [instruments, setInstruments] = useState<Map<number, Instrument>>(new Map());
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [sort, setSort] = useState<{ key: HistorySortKey; direction: SortDirection }>({
    key: "created_at",
    direction: "desc",
  });
  const [filters, setFilters] = useState<HistoryFilters>({
    name: "",
    status: "all",
    instrument: "all",
    favoritesOnly: false,
  });
  const [page, setPage] = useState(0);
  const [confirmId, setConfirmId] = useState<number | null>(null);
  const [deletingId, setDeletingId] = useState<number | null>(null);

  useEffect(() => {
    let current = true;
    Promise.all([commandApi.listBacktests<Backtest[]>(), commandApi.searchInstruments<Instrument[]>("")])
      .then(
        ([list, found]) => {
          if (!current) return;
          setRows(list);
          setInstruments(new Map(found.map((instrument) => [instrument.id, instrument])));
        },
        (failure) => {
          if (current) setError(failureText(failure));
        },
      )
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, []);

  const locale = displayLocale();
  const collator = useMemo(() => new Intl.Collator(locale), [locale]);
  const shownRows = useMemo(
    () => sortRows(filterRows(rows, filters), sort.key, sort.direction, collator),
    [rows, filters, sort, collator],
  );
  const choices = useMemo(() => instrumentChoices(rows, instruments, collator), [rows, instruments, collator]);
  const pages = Math.ceil(shownRows.length / PAGE_SIZE);
  const currentPage = Math.min(page, Math.max(0, pages - 1));
  const pageRows = shownRows.slice(currentPage * PAGE_SIZE, (currentPage + 1) * PAGE_SIZE);

  const setFilter = <K extends keyof HistoryFilters>(key: K, value: HistoryFilters[K]) => {
    setFilters((current) => ({ ...current, [key]: value }));
    setPage(0);
  };
  const onSort = (key: HistorySortKey) => {
    setSort((current) => nextSort(current, key));
    setPage(0);
  };
  const updateRow = (id: number, change: Partial<Backtest>) =>
    setRows((list) => list.map((row) => (row.id === id ? { ...row, ...change } : row)));

  // Each edit changes the row only once the back end has taken it.
  const edit = <T,>(call: Promise<T>, change: (answer: T) => Partial<Backtest>, id: number) => {
    call.then(
      (answer) => {
        updateRow(id, change(answer));
        setError("");
      },
      (failure) => setError(failureText(failure)),
    );
  };

  const confirmDelete = (id: number) => {
    setDeletingId(id);
    commandApi
      .deleteBacktest(id)
      .then(
        () => {
          setRows((list) => list.filter((row) => row.id !== id));
          setError("");
        },
        (failure) => setError(t("backtest.historyDeleteError", { error: failureText(failure) })),
      )
      .finally(() => {
        setDeletingId(null);
        setConfirmId((current) => (current === id ? null : current));
      });
  };

  const header = (label: string, key: HistorySortKey) => (
    <SortHeader label={label} sortKey={key} sort={sort} onSort={onSort} />
  );

  return (
    <div className="history-page">
      <h1 className="page-title">{t("backtest.historyTitle")}</h1>
      {error && <div className="alert alert-error">{error}</div>}
      <div className="card history-filters">
        <label className="filter-field">
          <span>{t("backtest.historyFilterName")}</span>
          <input
            type="text"
            value={filters.name}
            placeholder={t("backtest.historyFilterNamePlaceholder")}
            onChange={(e) => setFilter("name", e.target.value)}
          />
        </label>
        <label className="filter-field">
          <span>{t("backtest.historyFilterStatus")}</span>
          <select value={filters.status} onChange={(e) => setFilter("status", e.target.value as StatusFilter)}>
            {STATUS_CHOICES.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {tDynamic(choice.label)}
              </option>
            ))}
          </select>
        </label>
        <label className="filter-field">
          <span>{t("backtest.historyFilterInstrument")}</span>
          <select value={filters.instrument} onChange={(e) => setFilter("instrument", e.target.value)}>
            <option value="all">{t("backtest.historyFilterInstrumentAll")}</option>
            {choices.map((choice) => (
              <option key={choice.id} value={String(choice.id)}>
                {choice.label}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className={filters.favoritesOnly ? "btn btn-primary btn-sm" : "btn btn-secondary btn-sm"}
          aria-pressed={filters.favoritesOnly}
          onClick={() => setFilter("favoritesOnly", !filters.favoritesOnly)}
        >
          {filters.favoritesOnly ? "★" : "☆"} {t("backtest.historyFilterFavorite")}
        </button>
      </div>
      {loading ? (
        <p>{t("common.loading")}</p>
      ) : (
        <div className="card">
          <div className="table-wrapper">
            <table className="data-table history-table">
              <thead>
                <tr>
                  {header(t("backtest.historyHeaderName"), "name")}
                  <th>{t("backtest.historyHeaderInstrument")}</th>
                  {header(t("backtest.historyHeaderStrategy"), "strategy_type")}
                  {header(t("backtest.historyHeaderStatus"), "status")}
                  {header(t("backtest.historyHeaderPeriod"), "from_date")}
                  {header(t("backtest.historyHeaderCreatedAt"), "created_at")}
                  <th>{t("backtest.historyHeaderTags")}</th>
                  <th>{t("backtest.historyHeaderActions")}</th>
                </tr>
              </thead>
              <tbody>
                {pageRows.length === 0 ? (
                  <tr>
                    <td colSpan={COLUMNS} className="history-empty">
                      {t("backtest.historyEmpty")}
                    </td>
                  </tr>
                ) : (
                  pageRows.map((row) => (
                    <HistoryRow
                      key={row.id}
                      row={row}
                      instrument={instruments.get(row.instrument_id)}
                      confirming={confirmId === row.id}
                      deleting={deletingId === row.id}
                      onToggleFavorite={() =>
                        edit(commandApi.toggleBacktestFavorite(row.id), (favorite) => ({ is_favorite: favorite }), row.id)
                      }
                      onRename={(name) => edit(commandApi.updateBacktestName(row.id, name), () => ({ name }), row.id)}
                      onTags={(tags) => edit(commandApi.updateBacktestTags(row.id, tags), () => ({ tags }), row.id)}
                      onMemo={(memo) => edit(commandApi.updateBacktestMemo(row.id, memo), () => ({ memo }), row.id)}
                      onAskDelete={() => setConfirmId(row.id)}
                      onConfirmDelete={() => confirmDelete(row.id)}
                      onCancelDelete={() => setConfirmId(null)}
                    />
                  ))
                )}
              </tbody>
            </table>
          </div>
          {pages > 1 && <Pagination page={currentPage} pages={pages} onPage={setPage} />}
        </div>
      )}
    </div>
  );
}
