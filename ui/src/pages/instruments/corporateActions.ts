// Corporate action types and the add form's checks, apart from the panel.
import type { MessageId } from "../../i18n";

export type ActionTypeValue = "split" | "reverse_split" | "dividend";

export const ACTION_TYPES: ReadonlyArray<{
  value: ActionTypeValue;
  listed: string;
  labelKey: MessageId;
  amountField: "ratio" | "cash_amount";
}> = [
  { value: "split", listed: "Split", labelKey: "corporateAction.type_split", amountField: "ratio" },
  { value: "reverse_split", listed: "ReverseSplit", labelKey: "corporateAction.type_reverse_split", amountField: "ratio" },
  { value: "dividend", listed: "Dividend", labelKey: "corporateAction.type_dividend", amountField: "cash_amount" },
];

export interface CorporateAction {
  id: number;
  instrument_id: number;
  action_type: string;
  effective_date: string;
  ratio: string | null;
  cash_amount: string | null;
  source_id: number | null;
  imported_at: string;
}

export function actionTypeOfListed(listed: string) {
  return ACTION_TYPES.find((type) => type.listed === listed);
}

export interface CorporateActionForm {
  actionType: ActionTypeValue;
  date: string;
  ratio: string;
  cashAmount: string;
}

export const EMPTY_ACTION_FORM: CorporateActionForm = { actionType: "split", date: "", ratio: "", cashAmount: "" };

export type AddCorporateActionRequest = {
  instrument_id: number;
  action_type: ActionTypeValue;
  effective_date: string;
  ratio: string | null;
  cash_amount: string | null;
};

// A positive finite number written the way Number() reads it; the text is
// sent as typed, so the back end's own reading has the last word.
function isPositiveNumber(text: string): boolean {
  if (text.trim() === "") return false;
  const value = Number(text);
  return Number.isFinite(value) && value > 0;
}

// The message id of the first failed check, or null when the form may be sent.
export function checkCorporateAction(form: CorporateActionForm): MessageId | null {
  if (form.date === "") return "corporateAction.validationError";
  if (form.actionType === "dividend") {
    return isPositiveNumber(form.cashAmount) ? null : "corporateAction.invalidCashAmount";
  }
  return isPositiveNumber(form.ratio) ? null : "corporateAction.invalidRatio";
}

export function buildAddRequest(instrumentId: number, form: CorporateActionForm): AddCorporateActionRequest {
  const dividend = form.actionType === "dividend";
  return {
    instrument_id: instrumentId,
    action_type: form.actionType,
    effective_date: form.date,
    ratio: dividend ? null : form.ratio,
    cash_amount: dividend ? form.cashAmount : null,
  };
}
