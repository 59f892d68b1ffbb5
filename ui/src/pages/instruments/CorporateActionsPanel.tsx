import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandApi } from "../../api/commandApi";
import {
  ACTION_TYPES,
  EMPTY_ACTION_FORM,
  actionTypeOfListed,
  buildAddRequest,
  checkCorporateAction,
  type ActionTypeValue,
  type CorporateAction,
  type CorporateActionForm,
} from "./corporateActions";

export interface CorporateActionsPanelProps {
  instrumentId: number;
  onClose: () => void;
}

export function CorporateActionsPanel({ instrumentId, onClose }: CorporateActionsPanelProps) {
  const { t } = useTranslation();
  const [actions, setActions] = useState<CorporateAction[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [adding, setAdding] = useState(false);
  const [form, setForm] = useState<CorporateActionForm>(EMPTY_ACTION_FORM);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let current = true;
    setLoading(true);
    commandApi.listCorporateActions<CorporateAction[]>(instrumentId).then(
      (listed) => {
        if (!current) return;
        setActions(listed);
        setError("");
        setLoading(false);
      },
      (failure: unknown) => {
        if (!current) return;
        setError(String(failure));
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [instrumentId]);

  const remove = (actionId: number) => {
    // No confirmation: an action is quickly entered again.
    commandApi.deleteCorporateAction<CorporateAction[]>(actionId, instrumentId).then(
      (remaining) => {
        setActions(remaining);
        setError("");
      },
      (failure: unknown) => setError(String(failure)),
    );
  };

  const save = async () => {
    const refusal = checkCorporateAction(form);
    if (refusal) {
      setError(t(refusal));
      return;
    }
    setSaving(true);
    try {
      const listed = await commandApi.addCorporateAction<CorporateAction[]>(buildAddRequest(instrumentId, form));
      setActions(listed);
      setError("");
      setAdding(false);
      setForm(EMPTY_ACTION_FORM);
    } catch (failure) {
      setError(String(failure));
    } finally {
      setSaving(false);
    }
  };

  const dividend = form.actionType === "dividend";
  return (
    <div className="card corporate-actions-panel">
      <div className="panel-header">
        <h2 className="card-title">{t("corporateAction.title")}</h2>
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
      <p className="panel-note">{t("corporateAction.adjustedPriceNote")}</p>
      {error && <div className="alert alert-error">{error}</div>}

      {loading ? (
        <p>{t("common.loading")}</p>
      ) : actions.length === 0 ? (
        <p className="corporate-actions-empty">{t("corporateAction.empty")}</p>
      ) : (
        <table className="data-table corporate-actions-table">
          <thead>
            <tr>
              <th>{t("corporateAction.date")}</th>
              <th>{t("corporateAction.type")}</th>
              <th>{t("corporateAction.value")}</th>
              <th>{t("corporateAction.actions")}</th>
            </tr>
          </thead>
          <tbody>
            {actions.map((action) => {
              const type = actionTypeOfListed(action.action_type);
              const isDividend = type?.value === "dividend";
              const value = isDividend ? action.cash_amount : action.ratio;
              return (
                <tr key={action.id}>
                  <td className="mono">{action.effective_date}</td>
                  <td>{type ? t(type.labelKey) : action.action_type}</td>
                  <td className="mono" title={t(isDividend ? "corporateAction.cashAmount" : "corporateAction.ratio")}>
                    {value ?? "-"}
                  </td>
                  <td>
                    <button type="button" className="btn btn-secondary btn-sm" onClick={() => remove(action.id)}>
                      {t("common.delete")}
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}

      {!adding ? (
        <button type="button" className="btn btn-primary corporate-action-add" onClick={() => setAdding(true)}>
          {t("corporateAction.add")}
        </button>
      ) : (
        <div className="corporate-action-form">
          <div className="form-row form-row-3">
            <div className="form-group">
              <label htmlFor="action-type">{t("corporateAction.type")}</label>
              <select
                id="action-type"
                value={form.actionType}
                onChange={(e) => setForm({ ...form, actionType: e.target.value as ActionTypeValue })}
              >
                {ACTION_TYPES.map((type) => (
                  <option key={type.value} value={type.value}>
                    {t(type.labelKey)}
                  </option>
                ))}
              </select>
            </div>
            <div className="form-group">
              <label htmlFor="action-date">{t("corporateAction.date")}</label>
              <input
                id="action-date"
                type="date"
                value={form.date}
                onChange={(e) => setForm({ ...form, date: e.target.value })}
              />
            </div>
            {dividend ? (
              <div className="form-group">
                <label htmlFor="action-cash-amount">{t("corporateAction.cashAmount")}</label>
                <input
                  id="action-cash-amount"
                  type="text"
                  inputMode="decimal"
                  value={form.cashAmount}
                  placeholder={t("corporateAction.cashAmountPlaceholder")}
                  onChange={(e) => setForm({ ...form, cashAmount: e.target.value })}
                />
              </div>
            ) : (
              <div className="form-group">
                <label htmlFor="action-ratio">{t("corporateAction.ratio")}</label>
                <input
                  id="action-ratio"
                  type="text"
                  inputMode="decimal"
                  value={form.ratio}
                  placeholder={t("corporateAction.ratioPlaceholder")}
                  onChange={(e) => setForm({ ...form, ratio: e.target.value })}
                />
              </div>
            )}
          </div>
          <div className="button-row">
            <button type="button" id="action-save" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
              {saving ? t("common.saving") : t("common.save")}
            </button>
            <button type="button" className="btn btn-secondary" disabled={saving} onClick={() => setAdding(false)}>
              {t("common.cancel")}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
