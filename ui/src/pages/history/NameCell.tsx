// The favourite star and the run's name, which a click turns into a field:
// Enter or leaving it saves the trimmed name, Escape keeps the old one.

import { useRef, useState, type KeyboardEvent } from "react";
import { NAME_MAX_CHARS, cutToCharacters } from "./text";

export interface NameCellProps {
  name: string;
  favorite: boolean;
  onToggleFavorite: () => void;
  onRename: (name: string) => void;
}

export function NameCell({ name, favorite, onToggleFavorite, onRename }: NameCellProps) {
  const [editing, setEditing] = useState<string | null>(null);
  // Set while an edit is open: Escape and the blur that follows an Enter
  // must not save (again).
  const open = useRef(false);

  const finish = (save: boolean) => {
    if (!open.current) return;
    open.current = false;
    const trimmed = (editing ?? "").trim();
    setEditing(null);
    // A blank name saves nothing; an unchanged one is still sent.
    if (save && trimmed !== "") onRename(trimmed);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      finish(true);
    } else if (e.key === "Escape") {
      e.preventDefault();
      finish(false);
    }
  };
  return (
    <td className="history-name-cell" onClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        className={favorite ? "favorite-star favorite-on" : "favorite-star"}
        aria-pressed={favorite}
        onClick={onToggleFavorite}
      >
        {favorite ? "★" : "☆"}
      </button>
      {editing !== null ? (
        <input
          className="name-input"
          type="text"
          autoFocus
          value={editing}
          onChange={(e) => setEditing(cutToCharacters(e.target.value, NAME_MAX_CHARS))}
          onKeyDown={onKeyDown}
          onBlur={() => finish(true)}
        />
      ) : (
        <span
          className="history-name"
          onClick={() => {
            open.current = true;
            setEditing(name);
          }}
        >
          {name}
        </span>
      )}
    </td>
  );
}
