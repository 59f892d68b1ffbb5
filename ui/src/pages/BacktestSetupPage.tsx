// The backtest setup page: the form, a pre-run audit refreshed while the form
// changes, and a run started in the background and followed to its end.
// The run never blocks the page: start_backtest answers at once with an id
// and the outcome arrives later as one of three events.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { commandApi } from "../api/commandApi";
import { listen } from "../api/events";
import { Spinner } from "../components/Spinner";
import { MARKETS, marketOf } from "../lib/defaults";
import {
  SIZING_TYPES,
  compositionRequiredBars,
  isSizingType,
  type CombiningMode,
  type StrategyParams,
} from "../lib/strategies";
import { AuditPanel } from "./setup/AuditPanel";
import { CloneDiff } from "./setup/CloneDiff";
import { ExecutionPreview } from "./setup/ExecutionPreview";
import { InstrumentSearch, instrumentLabel } from "./setup/InstrumentSearch";
import { SETUP_PRESETS, type SetupPreset } from "./setup/SETUP_PRESETS";
import { SetupSummary } from "./setup/SetupSummary";
import { StrategyList } from "./setup/StrategyList";
import { buildRunRequest, type RunBacktestRequest } from "./setup/buildRunRequest";
import { cloneFormFields } from "./setup/clone";
import {
  ORDER_TYPES,
  effectiveLotSize,
  hasPeriodicBuy,
  initialSetupForm,
  roundedDownShares,
  withSizingRule,
  type OrderTypeName,
  type SetupForm,
} from "./setup/form";
import { RunFollower, type RunEnding } from "./setup/runFollower";
import type { AuditResult, BacktestRow, Instrument, PriceSummary, UserSettings } from "./setup/types";
import { useMessages } from "./setup/useMessages";
import { firstStrategyError, validateDateRange } from "./setup/validation";

export const AUDIT_DEBOUNCE_MS = 500;

type ErrorKey = "instrument" | "fromDate" | "toDate" | "strategyParams" | "_form";
// A message id to translate, or a text shown as it is (the back end's).
type FieldError = { id: string } | { text: string };
type Errors = Partial<Record<ErrorKey, FieldError>>;

const ORDER_DESC: Record<OrderTypeName, string> = {
  Market: "backtest.orderMarketDesc",
  Limit: "backtest.orderLimitDesc",
  Stop: "backtest.orderStopDesc",
};

const SIZING_LABEL = {
  AllIn: "backtest.sizingAllIn",
  FixedShares: "backtest.sizingFixedShares",
  FixedAmount: "backtest.sizingFixedAmount",
} as const;

// The settings fill what a clone left unset.
function withSettings(form: SetupForm, settings: UserSettings, cloned: ReadonlySet<string>): SetupForm {
  const next = { ...form };
  const set = <K extends keyof SetupForm>(key: K, value: SetupForm[K]) => {
    if (!cloned.has(key)) next[key] = value;
  };
  set("commissionRate", settings.default_commission_rate);
  set("commissionMinimum", settings.default_commission_minimum);
  set("slippageRate", settings.default_slippage_rate);
  if (isSizingType(settings.default_sizing_type)) set("sizingType", settings.default_sizing_type);
  if (settings.default_fixed_shares !== null) set("fixedShares", String(settings.default_fixed_shares));
  if (settings.default_fixed_amount !== null) set("fixedAmount", settings.default_fixed_amount);
  set("initialCash", settings.default_initial_cash);
  return withSizingRule(next);
}

export function BacktestSetupPage() {
  const t = useMessages();
  const navigate = useNavigate();
  const location = useLocation();
  const cloneSource = ((location.state as { cloneFrom?: BacktestRow } | null)?.cloneFrom ?? null) as BacktestRow | null;

  // The clone is read once, when the page opens; its fields win over the
  // settings, whose answer always comes later.
  const [{ initial, clonedKeys }] = useState(() => {
    const fields = cloneSource ? cloneFormFields(cloneSource) : {};
    return {
      initial: withSizingRule({ ...initialSetupForm(), ...fields }),
      clonedKeys: new Set(Object.keys(fields)),
    };
  });
  const [form, setForm] = useState<SetupForm>(initial);
  const [instrument, setInstrument] = useState<Instrument | null>(null);
  const [priceSummary, setPriceSummary] = useState<PriceSummary | null>(null);
  const [currencySign, setCurrencySign] = useState<string>(MARKETS.JP.currency);
  const [allInstruments, setAllInstruments] = useState<Instrument[]>([]);
  const [running, setRunning] = useState(false);
  const [audit, setAudit] = useState<AuditResult | null>(null);
  const [auditLoading, setAuditLoading] = useState(false);
  const [errors, setErrors] = useState<Errors>({});

  const mounted = useRef(true);
  const selectedId = useRef<number | null>(null);
  const follower = useRef<RunFollower | null>(null);

  const update = useCallback((patch: Partial<SetupForm>) => setForm((f) => ({ ...f, ...patch })), []);
  const setError = useCallback((key: ErrorKey, error: FieldError | null) => {
    setErrors((e) => {
      if (!error && !(key in e)) return e;
      const next = { ...e };
      if (error) next[key] = error;
      else delete next[key];
      return next;
    });
  }, []);
  const errorText = (key: ErrorKey): string | null => {
    const error = errors[key];
    if (!error) return null;
    return "id" in error ? t(error.id) : error.text;
  };

  useEffect(() => {
    mounted.current = true;
    commandApi.getSettings().then(
      (settings) => {
        if (mounted.current) setForm((f) => withSettings(f, settings, clonedKeys));
      },
      () => {},
    );
    commandApi.searchInstruments<Instrument[]>("", null, null).then(
      (list) => {
        if (mounted.current) setAllInstruments(list);
      },
      () => {},
    );
    return () => {
      mounted.current = false;
      follower.current?.dispose();
      follower.current = null;
    };
  }, [clonedKeys]);

  // Instrument choice: lot size and currency from its market, dates from its
  // stored prices.
  const chooseInstrument = useCallback(
    (chosen: Instrument) => {
      selectedId.current = chosen.id;
      setInstrument(chosen);
      setPriceSummary(null);
      setError("instrument", null);
      const market = marketOf(chosen.market_code);
      // The benchmark list leaves out the chosen instrument, so a benchmark
      // that is now the instrument itself goes back to none.
      setForm((f) => ({ ...f, lotSize: String(market.lotSize), benchmarkId: f.benchmarkId === chosen.id ? null : f.benchmarkId }));
      setCurrencySign(market.currency);
      commandApi.getPriceSummary(chosen.id).then(
        (summary) => {
          if (!mounted.current || selectedId.current !== chosen.id) return;
          setPriceSummary(summary);
          const dates: Partial<SetupForm> = {};
          if (summary.earliest_date) dates.fromDate = summary.earliest_date;
          if (summary.latest_date) dates.toDate = summary.latest_date;
          update(dates);
        },
        () => {},
      );
    },
    [update, setError],
  );
  const clearInstrument = useCallback(() => {
    selectedId.current = null;
    setInstrument(null);
    setPriceSummary(null);
  }, []);

  const setStrategies = useCallback((strategies: StrategyParams[]) => {
    setForm((f) => withSizingRule({ ...f, strategies }));
    setError("strategyParams", null);
  }, [setError]);
  const setCombiningMode = useCallback((combiningMode: CombiningMode) => update({ combiningMode }), [update]);

  // Leaving a parameter shows the first failing slot's message.
  const formRef = useRef(form);
  formRef.current = form;
  const checkParams = useCallback(() => {
    const id = firstStrategyError(formRef.current.strategies);
    setError("strategyParams", id ? { id } : null);
  }, [setError]);

  const checkDates = (left: "fromDate" | "toDate") => {
    const { fromDate, toDate } = formRef.current;
    if (fromDate === "" || toDate === "") {
      setError(left, null);
      return;
    }
    const id = validateDateRange(fromDate, toDate);
    if (id) {
      setError(left, { id });
    } else {
      setError("fromDate", null);
      setError("toDate", null);
    }
  };

  const applyPreset = (preset: SetupPreset) => {
    setForm((f) =>
      withSizingRule({
        ...f,
        strategies: preset.strategies.map((s) => ({ ...s })),
        sizingType: preset.sizingType,
        takeProfitPct: preset.takeProfitPct,
        stopLossPct: preset.stopLossPct,
        allowShort: preset.allowShort,
        lotSize: String(marketOf(instrument?.market_code).lotSize),
      }),
    );
    setError("strategyParams", null);
  };

  const request = useMemo(() => buildRunRequest(form, instrument), [form, instrument]);
  const requestKey = useMemo(() => (request ? JSON.stringify(request) : ""), [request]);
  const required = useMemo(() => compositionRequiredBars(form.strategies), [form.strategies]);

  // The audit follows the request: each change cancels the pending one, and
  // an answer that arrives after a newer change is dropped.
  const auditRequest = useRef<RunBacktestRequest | null>(null);
  auditRequest.current = request;
  useEffect(() => {
    const current = auditRequest.current;
    if (!current || current.from_date === "" || current.to_date === "" || current.strategy_composition.strategies.length === 0) {
      setAudit(null);
      setAuditLoading(false);
      return;
    }
    let stale = false;
    setAuditLoading(true);
    const timer = setTimeout(() => {
      commandApi.auditBacktest<AuditResult>(current).then(
        (result) => {
          if (stale) return;
          setAudit(result);
          setAuditLoading(false);
        },
        () => {
          if (stale) return;
          setAudit(null);
          setAuditLoading(false);
        },
      );
    }, AUDIT_DEBOUNCE_MS);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [requestKey]);

  const insufficient = priceSummary !== null && priceSummary.price_count < required;
  const canStart = !insufficient && audit?.can_execute !== false;

  const endRun = useCallback(
    (ending: RunEnding) => {
      follower.current = null;
      if (!mounted.current) return;
      setRunning(false);
      switch (ending.kind) {
        case "complete":
          navigate(`/backtest/${ending.resultId}`);
          break;
        case "cancelled":
          setError("_form", { id: "backtest.cancelledMessage" });
          break;
        case "error":
        case "failed":
          setError("_form", { text: ending.text });
          break;
      }
    },
    [navigate, setError],
  );

  const start = () => {
    const found: Errors = {};
    if (!instrument) found.instrument = { id: "backtest.instrumentRequired" };
    if (form.fromDate === "") found.fromDate = { id: "backtest.fromDateRequired" };
    if (form.toDate === "") found.toDate = { id: "backtest.toDateRequired" };
    if (form.fromDate !== "" && form.toDate !== "") {
      const id = validateDateRange(form.fromDate, form.toDate);
      if (id) found.fromDate = { id };
    }
    const strategyError = firstStrategyError(form.strategies);
    if (strategyError) found.strategyParams = { id: strategyError };
    setErrors(found);
    if (Object.keys(found).length > 0) return;

    setRunning(true);
    setErrors({});
    const built = buildRunRequest(form, instrument);
    if (!built) {
      setRunning(false);
      return;
    }
    follower.current?.dispose();
    const run = new RunFollower(listen, (r) => commandApi.startBacktest(r), endRun);
    follower.current = run;
    void run.begin(built);
  };

  const cancel = () => {
    const id = follower.current?.currentRunId;
    if (id !== null && id !== undefined) commandApi.cancelBacktest(id).catch(() => {});
  };

  const lot = effectiveLotSize(form.lotSize);
  const roundDown = form.sizingType === "FixedShares" ? roundedDownShares(form.fixedShares, form.lotSize) : null;
  const periodicBuy = hasPeriodicBuy(form.strategies);
  const benchmarkChoices = allInstruments.filter((i) => i.id !== instrument?.id);
  const formError = errorText("_form");

  return (
    <div className="setup-page">
      <h1 className="page-title">{t("backtest.setupTitle")}</h1>
      {formError && (
        <div className="alert alert-error" role="alert" data-testid="form-error">
          {formError}
        </div>
      )}
      <div className="setup-layout">
        <div className="setup-main">
          <section className="card setup-section" data-section="instrument">
            <h2>{t("backtest.sectionInstrument")}</h2>
            <label className="form-field">
              <span>{t("backtest.nameLabel")}</span>
              <input
                type="text"
                name="name"
                placeholder={t("backtest.namePlaceholder")}
                value={form.name}
                onChange={(e) => update({ name: e.target.value })}
              />
            </label>
            <InstrumentSearch error={errorText("instrument")} onChoose={chooseInstrument} onClear={clearInstrument} />
          </section>

          <section className="card setup-section" data-section="period">
            <h2>{t("backtest.sectionPeriod")}</h2>
            <div className="form-row">
              {(["fromDate", "toDate"] as const).map((key) => (
                <label className="form-field" key={key}>
                  <span>{t(key === "fromDate" ? "backtest.fromDate" : "backtest.toDate")}</span>
                  <input
                    type="date"
                    name={key}
                    className={errors[key] ? "input-error" : undefined}
                    value={form[key]}
                    onChange={(e) => update({ [key]: e.target.value })}
                    onBlur={() => checkDates(key)}
                  />
                  {errors[key] && <p className="field-error">{errorText(key)}</p>}
                </label>
              ))}
            </div>
          </section>

          <section className="card setup-section" data-section="strategy">
            <h2>{t("backtest.sectionStrategy")}</h2>
            <div className="preset-buttons">
              {SETUP_PRESETS.map((preset) => (
                <button type="button" key={preset.key} className="btn btn-secondary" onClick={() => applyPreset(preset)}>
                  {t(preset.labelKey)}
                </button>
              ))}
            </div>
            <StrategyList
              strategies={form.strategies}
              combiningMode={form.combiningMode}
              onStrategiesChange={setStrategies}
              onCombiningModeChange={setCombiningMode}
              onParamBlur={checkParams}
            />
            {errors.strategyParams && (
              <p className="field-error" data-testid="strategy-error">
                {errorText("strategyParams")}
              </p>
            )}
          </section>

          <section className="card setup-section" data-section="execution">
            <h2>{t("backtest.sectionExecution")}</h2>
            <label className="form-field">
              <span>{t("backtest.orderType")}</span>
              <select name="orderType" value={form.orderType} onChange={(e) => update({ orderType: e.target.value as OrderTypeName })}>
                {ORDER_TYPES.map((type) => (
                  <option key={type} value={type}>
                    {t(`backtest.order${type}`)}
                  </option>
                ))}
              </select>
              <small className="form-hint">{t(ORDER_DESC[form.orderType])}</small>
            </label>
            {form.orderType !== "Market" && (
              <label className="form-field">
                <span>{t("backtest.offsetLabel")}</span>
                <input
                  type="number"
                  name="offsetPct"
                  min={0}
                  step={0.1}
                  placeholder={t("backtest.offsetPlaceholder")}
                  value={form.offsetPct}
                  onChange={(e) => update({ offsetPct: e.target.value })}
                />
              </label>
            )}
            <label className="form-field">
              <span>{t("backtest.lotSize")}</span>
              <input type="number" name="lotSize" min={1} value={form.lotSize} onChange={(e) => update({ lotSize: e.target.value })} />
              <small className="form-hint">{t("backtest.lotSizeDesc")}</small>
            </label>
            {form.orderType !== "Market" && (
              <label className="form-field">
                <span>{t("backtest.orderValidityDays")}</span>
                <input
                  type="number"
                  name="orderValidityDays"
                  min={0}
                  value={form.orderValidityDays}
                  onChange={(e) => update({ orderValidityDays: e.target.value })}
                />
                <small className="form-hint">{t("backtest.orderValidityDaysDesc")}</small>
              </label>
            )}
            <div className="form-field">
              <label className="checkbox-label">
                <input type="checkbox" name="allowShort" checked={form.allowShort} onChange={(e) => update({ allowShort: e.target.checked })} />
                <span>{t("backtest.allowShort")}</span>
              </label>
              <small className="form-hint">{t("backtest.allowShortDesc")}</small>
            </div>
          </section>

          <section className="card setup-section" data-section="capital">
            <h2>{t("backtest.sectionCapital")}</h2>
            <label className="form-field">
              <span>{t("backtest.initialCash")}</span>
              <input type="number" name="initialCash" min={0} value={form.initialCash} onChange={(e) => update({ initialCash: e.target.value })} />
            </label>
            <label className="form-field">
              <span>{t("backtest.positionSizing")}</span>
              <select name="sizingType" value={form.sizingType} onChange={(e) => update({ sizingType: e.target.value as SetupForm["sizingType"] })}>
                {SIZING_TYPES.map((type) => (
                  <option key={type} value={type} disabled={type === "AllIn" && periodicBuy}>
                    {t(SIZING_LABEL[type])}
                  </option>
                ))}
              </select>
              {periodicBuy && <small className="form-hint">{t("backtest.periodicBuySizingNote")}</small>}
            </label>
            {form.sizingType === "FixedShares" && (
              <label className="form-field">
                <span>{t("backtest.sharesLabel")}</span>
                <input
                  type="number"
                  name="fixedShares"
                  min={lot}
                  step={lot}
                  placeholder={`${lot}, ${2 * lot}, ${3 * lot}`}
                  value={form.fixedShares}
                  onChange={(e) => update({ fixedShares: e.target.value })}
                />
                {roundDown !== null && <p className="field-warning">{t("backtest.fixedSharesRoundDown", { shares: roundDown })}</p>}
              </label>
            )}
            {form.sizingType === "FixedAmount" && (
              <label className="form-field">
                <span>{t("backtest.investmentAmount")}</span>
                <input type="number" name="fixedAmount" min={0} value={form.fixedAmount} onChange={(e) => update({ fixedAmount: e.target.value })} />
              </label>
            )}
            <div className="form-row">
              <label className="form-field">
                <span>{t("backtest.commissionRate")}</span>
                <input type="number" name="commissionRate" min={0} step={0.0001} value={form.commissionRate} onChange={(e) => update({ commissionRate: e.target.value })} />
              </label>
              <label className="form-field">
                <span>{t("backtest.commissionMin")}</span>
                <input type="number" name="commissionMinimum" min={0} value={form.commissionMinimum} onChange={(e) => update({ commissionMinimum: e.target.value })} />
              </label>
              <label className="form-field">
                <span>{t("backtest.slippageRate")}</span>
                <input type="number" name="slippageRate" min={0} step={0.0001} value={form.slippageRate} onChange={(e) => update({ slippageRate: e.target.value })} />
              </label>
            </div>
            <div className="form-row">
              <label className="form-field">
                <span>{t("backtest.takeProfit")}</span>
                <input
                  type="number"
                  name="takeProfitPct"
                  min={0}
                  step={0.1}
                  placeholder={t("backtest.takeProfitPlaceholder")}
                  value={form.takeProfitPct}
                  onChange={(e) => update({ takeProfitPct: e.target.value })}
                />
              </label>
              <label className="form-field">
                <span>{t("backtest.stopLoss")}</span>
                <input
                  type="number"
                  name="stopLossPct"
                  min={0}
                  step={0.1}
                  placeholder={t("backtest.stopLossPlaceholder")}
                  value={form.stopLossPct}
                  onChange={(e) => update({ stopLossPct: e.target.value })}
                />
              </label>
            </div>
            <label className="form-field">
              <span>{t("backtest.benchmark")}</span>
              <select
                name="benchmark"
                value={form.benchmarkId === null ? "" : String(form.benchmarkId)}
                onChange={(e) => update({ benchmarkId: e.target.value === "" ? null : Number(e.target.value) })}
              >
                <option value="">{t("backtest.benchmarkNone")}</option>
                {benchmarkChoices.map((choice) => (
                  <option key={choice.id} value={choice.id}>
                    {instrumentLabel(choice)}
                  </option>
                ))}
              </select>
              <small className="form-hint">{t("backtest.benchmarkDesc")}</small>
            </label>
          </section>

          <ExecutionPreview
            initialCash={form.initialCash}
            currencySign={currencySign}
            lotSize={form.lotSize}
            orderType={form.orderType}
            orderValidityDays={form.orderValidityDays}
            priceSummary={priceSummary}
            requiredBars={required}
          />

          <div className="run-area">
            <AuditPanel loading={auditLoading} result={audit} />
            <div className="run-buttons">
              {running ? (
                <>
                  <button type="button" className="btn btn-primary" disabled data-testid="running-button">
                    <Spinner size={16} /> {t("backtest.running")}
                  </button>
                  <button type="button" className="btn btn-secondary" onClick={cancel} data-testid="cancel-button">
                    {t("backtest.cancelRun")}
                  </button>
                </>
              ) : (
                <button type="button" className="btn btn-primary" disabled={!canStart} onClick={start} data-testid="run-button">
                  {t("backtest.runBacktest")}
                </button>
              )}
            </div>
            {cloneSource && <CloneDiff source={cloneSource} form={form} />}
          </div>
        </div>
        <aside className="setup-aside">
          <SetupSummary
            instrument={instrument}
            fromDate={form.fromDate}
            toDate={form.toDate}
            strategies={form.strategies}
            orderType={form.orderType}
            initialCash={form.initialCash}
            currencySign={currencySign}
            lotSize={form.lotSize}
            allowShort={form.allowShort}
            takeProfitPct={form.takeProfitPct}
            stopLossPct={form.stopLossPct}
          />
        </aside>
      </div>
    </div>
  );
}
