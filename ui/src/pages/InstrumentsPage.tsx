import { Fragment, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandApi } from "../api/commandApi";
import { ToastContainer } from "../components/ToastContainer";
import { useToasts } from "../hooks/useToasts";
import { UI_DEFAULTS } from "../lib/defaults";
import type { InstrumentTypeValue } from "./import/importTypes";
import { CorporateActionsPanel } from "./instruments/CorporateActionsPanel";
import {
  INSTRUMENT_TYPE_OPTIONS,
  optionValueOfListed,
  typeOptionOfListed,
  type Instrument,
  type PriceSummary,
} from "./instruments/instrumentTypes";
import { SECTORS, sectorCaption } from "./instruments/sectors";

interface EditedRow {
  id: number;
  code: string;
  name: string;
  instrument_type: InstrumentTypeValue;
  market_name: string;
}

const COLUMN_COUNT = 7;

export function InstrumentsPage() {
  const { t, i18n } = useTranslation();
  const { toasts, addToast, dismissToast } = useToasts();
  const [query, setQuery] = useState("");
  const [marketCode, setMarketCode] = useState("");
  const [sectorCode, setSectorCode] = useState("");
  const [instruments, setInstruments] = useState<Instrument[]>([]);
  const [summaries, setSummaries] = useState<Record<number, PriceSummary>>({});
  const asked = useRef(new Set<number>());
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState("");
  const [editing, setEditing] = useState<EditedRow | null>(null);
  const [saving, setSaving] = useState(false);
  const [actionsOf, setActionsOf] = useState<number | null>(null);

  // Searches may overlap when answers are slow; only the answer to the
  // latest one is shown, so an older answer arriving late cannot replace it.
  const latestSearch = useRef(0);

  useEffect(() => {
    const timer = setTimeout(() => {
      const search = ++latestSearch.current;
      setSearching(true);
      commandApi.searchInstruments<Instrument[]>(query, marketCode || undefined, sectorCode || undefined).then(
        (found) => {
          if (search !== latestSearch.current) return;
          asked.current = new Set();
          setSummaries({});
          setInstruments(found);
          setError("");
          setSearching(false);
        },
        (failure: unknown) => {
          if (search !== latestSearch.current) return;
          setError(String(failure));
          setSearching(false);
        },
      );
    }, UI_DEFAULTS.SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [query, marketCode, sectorCode]);

  // Answers that arrive after the page has gone are dropped with it.
  useEffect(
    () => () => {
      latestSearch.current += 1;
    },
    [],
  );

  useEffect(() => {
    const search = latestSearch.current;
    for (const instrument of instruments) {
      if (asked.current.has(instrument.id)) continue;
      asked.current.add(instrument.id);
      // A failure leaves the cells at "-" until the next search.
      commandApi.getPriceSummary(instrument.id).then(
        (summary) => {
          if (search !== latestSearch.current) return;
          setSummaries((held) => ({ ...held, [instrument.id]: summary }));
        },
        () => undefined,
      );
    }
  }, [instruments]);

  const startEdit = (instrument: Instrument) =>
    setEditing({
      id: instrument.id,
      code: instrument.code,
      name: instrument.name,
      instrument_type: optionValueOfListed(instrument.instrument_type),
      market_name: instrument.market_name ?? "",
    });

  const saveEdit = async () => {
    if (!editing) return;
    const code = editing.code.trim();
    const name = editing.name.trim();
    if (code === "" || name === "") {
      addToast(t("instruments.codeAndNameRequired"), "error");
      return;
    }
    const market = editing.market_name.trim();
    setSaving(true);
    try {
      const updated = await commandApi.updateInstrument<Instrument>({
        id: editing.id,
        code,
        name,
        instrument_type: editing.instrument_type,
        market_name: market === "" ? null : market,
      });
      setInstruments((listed) => listed.map((row) => (row.id === updated.id ? updated : row)));
      setEditing(null);
      addToast(t("instruments.updated"), "success");
    } catch (failure) {
      addToast(t("instruments.updateError", { error: String(failure) }), "error");
    } finally {
      setSaving(false);
    }
  };

  const numberFormat = new Intl.NumberFormat();
  const typeLabel = (listed: string) => {
    const option = typeOptionOfListed(listed);
    return option ? t(option.labelKey) : listed;
  };

  const renderRow = (instrument: Instrument) => {
    const summary = summaries[instrument.id];
    const count = summary ? numberFormat.format(summary.price_count) : "-";
    const period =
      summary?.earliest_date && summary.latest_date ? `${summary.earliest_date} ~ ${summary.latest_date}` : "-";
    const manage = (
      <button
        type="button"
        className="btn btn-secondary btn-sm"
        onClick={() => setActionsOf(actionsOf === instrument.id ? null : instrument.id)}
      >
        {t("corporateAction.manage")}
      </button>
    );
    if (editing?.id === instrument.id) {
      return (
        <tr key={instrument.id} className="inline-edit" data-instrument-id={instrument.id}>
          <td>
            <input
              className="inline-edit-code"
              aria-label={t("instruments.code")}
              type="text"
              value={editing.code}
              onChange={(e) => setEditing({ ...editing, code: e.target.value })}
            />
          </td>
          <td>
            <input
              className="inline-edit-name"
              aria-label={t("instruments.name")}
              type="text"
              value={editing.name}
              onChange={(e) => setEditing({ ...editing, name: e.target.value })}
            />
          </td>
          <td>
            <select
              className="inline-edit-type"
              aria-label={t("instruments.type")}
              value={editing.instrument_type}
              onChange={(e) => setEditing({ ...editing, instrument_type: e.target.value as InstrumentTypeValue })}
            >
              {INSTRUMENT_TYPE_OPTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {t(option.labelKey)}
                </option>
              ))}
            </select>
          </td>
          <td>
            <input
              className="inline-edit-market"
              aria-label={t("instruments.market")}
              type="text"
              value={editing.market_name}
              placeholder={t("import.marketPlaceholder")}
              onChange={(e) => setEditing({ ...editing, market_name: e.target.value })}
            />
          </td>
          <td className="text-right mono">{count}</td>
          <td>{period}</td>
          <td className="row-actions">
            <button type="button" className="btn btn-primary btn-sm" disabled={saving} onClick={() => void saveEdit()}>
              {saving ? t("common.saving") : t("common.save")}
            </button>
            <button type="button" className="btn btn-secondary btn-sm" disabled={saving} onClick={() => setEditing(null)}>
              {t("instruments.cancelEdit")}
            </button>
          </td>
        </tr>
      );
    }
    return (
      <tr key={instrument.id} data-instrument-id={instrument.id}>
        <td className="mono">{instrument.code}</td>
        <td>{instrument.name}</td>
        <td>{typeLabel(instrument.instrument_type)}</td>
        <td>{instrument.market_name ?? "-"}</td>
        <td className="text-right mono">{count}</td>
        <td>{period}</td>
        <td className="row-actions">
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => startEdit(instrument)}>
            {t("common.edit")}
          </button>
          {manage}
        </td>
      </tr>
    );
  };

  return (
    <div className="instruments-page">
      <ToastContainer toasts={toasts} onDismiss={dismissToast} />
      <h1 className="page-title">{t("instruments.title")}</h1>
      {error && <div className="alert alert-error">{error}</div>}

      <div className="card instruments-filters">
        <div className="form-row form-row-3">
          <div className="form-group">
            <label htmlFor="instruments-search">{t("instruments.searchLabel")}</label>
            <input
              id="instruments-search"
              type="text"
              value={query}
              placeholder={t("instruments.searchPlaceholder")}
              onChange={(e) => setQuery(e.target.value)}
            />
          </div>
          <div className="form-group">
            <label htmlFor="instruments-market">{t("instruments.marketFilter")}</label>
            <select id="instruments-market" value={marketCode} onChange={(e) => setMarketCode(e.target.value)}>
              <option value="">{t("instruments.marketAll")}</option>
              <option value="JP">{t("instruments.marketJP")}</option>
              <option value="US">{t("instruments.marketUS")}</option>
            </select>
          </div>
          <div className="form-group">
            <label htmlFor="instruments-sector">{t("instruments.sectorFilter")}</label>
            <select id="instruments-sector" value={sectorCode} onChange={(e) => setSectorCode(e.target.value)}>
              <option value="">{t("instruments.sectorAll")}</option>
              {SECTORS.map((sector) => (
                <option key={sector.code} value={sector.code}>
                  {sectorCaption(sector, i18n.language)}
                </option>
              ))}
            </select>
          </div>
        </div>
      </div>

      <div className="card">
        {searching ? (
          <p className="instruments-searching">{t("common.searching")}</p>
        ) : (
          <div className="table-wrapper">
          <table className="data-table instruments-table">
            <thead>
              <tr>
                <th>{t("instruments.code")}</th>
                <th>{t("instruments.name")}</th>
                <th>{t("instruments.type")}</th>
                <th>{t("instruments.market")}</th>
                <th className="text-right">{t("instruments.dataCount")}</th>
                <th>{t("instruments.period")}</th>
                <th>{t("instruments.actions")}</th>
              </tr>
            </thead>
            <tbody>
              {instruments.length === 0 ? (
                <tr className="empty-row">
                  <td colSpan={COLUMN_COUNT}>
                    {t("instruments.notFound")}
                  </td>
                </tr>
              ) : (
                instruments.map((instrument) => <Fragment key={instrument.id}>{renderRow(instrument)}</Fragment>)
              )}
            </tbody>
          </table>
          </div>
        )}
      </div>

      {/* One panel per instrument: answers and an unsaved form of another instrument's panel go with it. */}
      {actionsOf !== null && (
        <CorporateActionsPanel key={actionsOf} instrumentId={actionsOf} onClose={() => setActionsOf(null)} />
      )}
    </div>
  );
}
