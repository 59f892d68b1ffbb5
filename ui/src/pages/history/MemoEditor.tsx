// A run's memo, shortened; a click edits it in a text area that holds at
// most MEMO_MAX_CHARS characters, and leaving it saves a changed memo.

import { useRef, useState } from "react";
import { t } from "../../i18n";
import { MEMO_MAX_CHARS, cutToCharacters, memoPreview } from "./text";

export function MemoEditor({ memo, onSave }: { memo: string; onSave: (memo: string) => void }) {
  const [editing, setEditing] = useState<string | null>(null);
  const open = useRef(false);

  const start = () => {
    open.current = true;
    setEditing(memo);
  };
  const finish = (save: boolean) => {
    if (!open.current) return;
    open.current = false;
    const text = cutToCharacters(editing ?? "", MEMO_MAX_CHARS);
    setEditing(null);
    if (save && text !== memo) onSave(text);
  };

  if (editing !== null) {
    return (
      <textarea
        className="memo-input"
        autoFocus
        rows={3}
        value={editing}
        onChange={(e) => setEditing(cutToCharacters(e.target.value, MEMO_MAX_CHARS))}
        onKeyDown={(e) => e.key === "Escape" && finish(false)}
        onBlur={() => finish(true)}
      />
    );
  }
  if (memo === "") {
    return (
      <button type="button" className="link-button" onClick={start}>
        {t("backtest.addMemo")}
      </button>
    );
  }
  return (
    <span className="memo-preview text-aside" role="button" tabIndex={0} onClick={start} onKeyDown={(e) => e.key === "Enter" && start()}>
      {memoPreview(memo)}
    </span>
  );
}
