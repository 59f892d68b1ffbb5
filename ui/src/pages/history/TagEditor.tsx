// A run's tags as pills; a click edits the stored text, Enter or leaving the
// field saves its normalised form when that differs from the stored one.

import { useRef, useState, type KeyboardEvent } from "react";
import { t } from "../../i18n";
import { normalizeTags } from "./text";

export function TagEditor({ tags, onSave }: { tags: string; onSave: (tags: string) => void }) {
  const [editing, setEditing] = useState<string | null>(null);
  // Enter and the blur that follows must save once.
  const open = useRef(false);

  const start = () => {
    open.current = true;
    setEditing(tags);
  };
  const finish = (save: boolean) => {
    if (!open.current) return;
    open.current = false;
    const text = editing ?? "";
    setEditing(null);
    if (!save) return;
    const normalized = normalizeTags(text);
    if (normalized !== tags) onSave(normalized);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      finish(true);
    } else if (e.key === "Escape") {
      finish(false);
    }
  };

  if (editing !== null) {
    return (
      <input
        className="tag-input"
        type="text"
        autoFocus
        value={editing}
        onChange={(e) => setEditing(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => finish(true)}
      />
    );
  }
  const pills = normalizeTags(tags);
  if (pills === "") {
    return (
      <button type="button" className="link-button" onClick={start}>
        {t("backtest.addTag")}
      </button>
    );
  }
  return (
    <span className="user-tags" role="button" tabIndex={0} onClick={start} onKeyDown={(e) => e.key === "Enter" && start()}>
      {pills.split(",").map((tag, i) => (
        <span key={`${i}-${tag}`} className="user-tag">
          {tag}
        </span>
      ))}
    </span>
  );
}
