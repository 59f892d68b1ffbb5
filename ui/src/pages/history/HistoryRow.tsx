// One stored run in the history table. A click on the row (or Enter on the
// focused row) opens its result page, except on the name, the editors and
// the actions, and while the row is being deleted.

import { useNavigate } from "react-router";
import { t, tDynamic } from "../../i18n";
import { compositionDisplayName } from "../../lib/format";
import { StatusBadge } from "../result/StatusBadge";
import type { Backtest } from "../result/types";
import { createdAtText, instrumentLabel, settingsTags, type Instrument } from "./historyRows";
import { MemoEditor } from "./MemoEditor";
import { NameCell } from "./NameCell";
import { TagEditor } from "./TagEditor";

export interface HistoryRowProps {
  row: Backtest;
  instrument: Instrument | undefined;
  confirming: boolean;
  deleting: boolean;
  onToggleFavorite: () => void;
  onRename: (name: string) => void;
  onTags: (tags: string) => void;
  onMemo: (memo: string) => void;
  onAskDelete: () => void;
  onConfirmDelete: () => void;
  onCancelDelete: () => void;
}

const TAG_TONE = { positive: "tag tag-positive", negative: "tag tag-negative" };

export function HistoryRow(props: HistoryRowProps) {
  const { row, instrument, confirming, deleting } = props;
  const navigate = useNavigate();
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();

  return (
    <tr
      className={deleting ? "history-row deleting" : "history-row clickable-row"}
      data-backtest-id={row.id}
      // Focusable, so that a result can be opened without a mouse: Enter on
      // the row itself, not on a control inside it.
      tabIndex={deleting ? -1 : 0}
      onClick={() => {
        if (!deleting) navigate(`/backtest/${row.id}`);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" && e.target === e.currentTarget && !deleting) navigate(`/backtest/${row.id}`);
      }}
    >
      <NameCell
        name={row.name}
        favorite={row.is_favorite}
        onToggleFavorite={props.onToggleFavorite}
        onRename={props.onRename}
      />
      <td>{instrumentLabel(instrument) ?? "-"}</td>
      <td>{compositionDisplayName(row.strategy_type, row.params_json)}</td>
      <td>
        <StatusBadge status={row.status} />
      </td>
      <td className="history-period">{`${row.from_date} ~ ${row.to_date}`}</td>
      <td>{createdAtText(row.created_at)}</td>
      <td className="history-tags">
        <div className="settings-tags">
          {settingsTags(row, instrument?.market_code, tDynamic).map((tag, i) => (
            <span key={i} className={tag.tone ? TAG_TONE[tag.tone] : "tag"}>
              {tag.text}
            </span>
          ))}
        </div>
        <div className="row-editor" onClick={stop}>
          <TagEditor tags={row.tags} onSave={props.onTags} />
        </div>
        <div className="row-editor" onClick={stop}>
          <MemoEditor memo={row.memo} onSave={props.onMemo} />
        </div>
      </td>
      <td className="history-actions" onClick={stop}>
        {confirming ? (
          <>
            <button type="button" className="btn btn-danger btn-sm" disabled={deleting} onClick={props.onConfirmDelete}>
              {t("common.confirmDelete")}
            </button>
            <button type="button" className="btn btn-secondary btn-sm" disabled={deleting} onClick={props.onCancelDelete}>
              {t("common.cancel")}
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              onClick={() => navigate("/backtest/new", { state: { cloneFrom: row } })}
            >
              {t("backtest.historyClone")}
            </button>
            <button type="button" className="btn btn-danger btn-sm" disabled={deleting} onClick={props.onAskDelete}>
              {t("backtest.historyDelete")}
            </button>
          </>
        )}
      </td>
    </tr>
  );
}
