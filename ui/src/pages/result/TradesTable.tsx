// The run's trades: sortable columns, pages of TABLE_PAGE_SIZE, the running
// profit, and the legs of trades that were entered in several steps.

import { Fragment, useMemo, useState, type KeyboardEvent } from "react";
import { t } from "../../i18n";
import { UI_DEFAULTS } from "../../lib/defaults";
import { displayLocale } from "../../lib/format";
import { pnlMark } from "../../lib/metrics";
import { Pagination } from "./Pagination";
import { cumulativeProfitById, nextSort, parseLegs, sortTrades, type SortDirection, type TradeSortKey } from "./trades";
import type { BacktestTrade } from "./types";

const PAGE_SIZE = UI_DEFAULTS.TABLE_PAGE_SIZE;

function numberText(value: string | number | null | undefined, locale: string): string {
  if (value == null) return "-";
  const n = Number(value);
  return Number.isFinite(n) ? n.toLocaleString(locale) : String(value);
}

function ProfitCell({ value, locale }: { value: string | number | null; locale: string }) {
  if (value == null) return <td className="num">-</td>;
  const mark = pnlMark(Number(value));
  const arrow = mark.sign > 0 ? "↑ " : mark.sign < 0 ? "↓ " : "";
  return (
    <td className={`num ${mark.className}`.trim()}>
      {arrow}
      {numberText(value, locale)}
    </td>
  );
}

// Sorting headers answer a click and Enter or Space, and state their order
// to assistive technology.
export function SortHeader<K extends string>({
  label,
  sortKey,
  sort,
  onSort,
  className,
}: {
  label: string;
  sortKey: K;
  sort: { key: K; direction: SortDirection };
  onSort: (key: K) => void;
  className?: string;
}) {
  const active = sort.key === sortKey;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSort(sortKey);
    }
  };
  return (
    <th
      className={`sortable ${className ?? ""}`.trim()}
      tabIndex={0}
      aria-sort={active ? (sort.direction === "asc" ? "ascending" : "descending") : "none"}
      onClick={() => onSort(sortKey)}
      onKeyDown={onKeyDown}
    >
      {label}
      {active ? (sort.direction === "asc" ? " ▲" : " ▼") : ""}
    </th>
  );
}

export function TradesTable({ trades }: { trades: BacktestTrade[] }) {
  const [sort, setSort] = useState<{ key: TradeSortKey; direction: SortDirection }>({
    key: "entry_date",
    direction: "asc",
  });
  const [page, setPage] = useState(0);
  const [openTrade, setOpenTrade] = useState<number | null>(null);
  const locale = displayLocale();

  const sorted = useMemo(() => sortTrades(trades, sort.key, sort.direction, new Intl.Collator(locale)), [trades, sort, locale]);
  const cumulative = useMemo(() => cumulativeProfitById(trades), [trades]);
  const legsById = useMemo(() => new Map(trades.map((trade) => [trade.id, parseLegs(trade.legs_json)])), [trades]);

  if (trades.length === 0) return <p className="no-trades">{t("trade.noTrades")}</p>;

  const pages = Math.ceil(trades.length / PAGE_SIZE);
  const shown = sorted.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE);
  const onSort = (key: TradeSortKey) => {
    setSort((current) => nextSort(current, key));
    setPage(0);
  };
  const header = (label: string, key: TradeSortKey, className?: string) => (
    <SortHeader label={label} sortKey={key} sort={sort} onSort={onSort} className={className} />
  );

  return (
    <div className="card trades-card">
      <h2 className="card-title">{t("trade.title")}</h2>
      <div className="table-wrapper">
        <table className="data-table trades-table">
          <thead>
            <tr>
              <th>{t("trade.number")}</th>
              <th>{t("trade.direction")}</th>
              {header(t("trade.entryDate"), "entry_date")}
              {header(t("trade.exitDate"), "exit_date")}
              {header(t("trade.entryPrice"), "entry_price", "num")}
              {header(t("trade.exitPrice"), "exit_price", "num")}
              <th className="num">{t("trade.quantity")}</th>
              {header(t("trade.pnl"), "net_profit", "num")}
              <th className="num">{t("trade.cumulativePnl")}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((trade, index) => {
              const legs = legsById.get(trade.id) ?? null;
              const context = trade.direction === "short" ? "short" : "long";
              const open = legs !== null && openTrade === trade.id;
              return (
                <Fragment key={trade.id}>
                  <tr
                    className={legs ? "clickable-row" : undefined}
                    aria-expanded={legs ? open : undefined}
                    onClick={legs ? () => setOpenTrade(open ? null : trade.id) : undefined}
                  >
                    <td>
                      {page * PAGE_SIZE + index + 1}
                      {legs && (
                        <span className="tag leg-count">
                          {legs.length}
                          {t("trade.legCount", { context })}
                        </span>
                      )}
                    </td>
                    <td>{t(context === "short" ? "trade.directionShort" : "trade.directionLong")}</td>
                    <td>{trade.entry_date}</td>
                    <td>{trade.exit_date ?? "-"}</td>
                    <td className="num">{numberText(trade.entry_price, locale)}</td>
                    <td className="num">{numberText(trade.exit_price, locale)}</td>
                    <td className="num">{numberText(trade.quantity, locale)}</td>
                    <ProfitCell value={trade.net_profit} locale={locale} />
                    <ProfitCell value={cumulative.get(trade.id) ?? null} locale={locale} />
                  </tr>
                  {open &&
                    legs.map((leg, n) => (
                      <tr key={`${trade.id}-leg-${n}`} className="leg-row">
                        <td />
                        <td className="text-muted">{t("trade.legLabel", { context, n: n + 1 })}</td>
                        <td>{leg.date}</td>
                        <td />
                        <td className="num">{numberText(leg.price, locale)}</td>
                        <td />
                        <td className="num">{numberText(leg.quantity, locale)}</td>
                        <td />
                        <td />
                      </tr>
                    ))}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      {pages > 1 && <Pagination page={page} pages={pages} onPage={setPage} />}
    </div>
  );
}
