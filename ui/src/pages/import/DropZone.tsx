import { useRef, useState, type DragEvent } from "react";
import { useTranslation } from "react-i18next";
import { isCsvFileName } from "./importRules";

export interface DropZoneProps {
  fileName: string | null;
  onFile: (file: File) => void;
  onRefused: () => void;
}

// The drop zone with the file picker inside it. Picked files are taken as
// chosen (the picker filters by ".csv"); dropped ones must end in ".csv".
export function DropZone({ fileName, onFile, onRefused }: DropZoneProps) {
  const { t } = useTranslation();
  const [dragOver, setDragOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (!dragOver) setDragOver(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    // Moving over a child element also leaves the zone's own box.
    const to = event.relatedTarget;
    if (to instanceof Node && event.currentTarget.contains(to)) return;
    setDragOver(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragOver(false);
    const file = event.dataTransfer.files[0];
    if (!file) return;
    if (isCsvFileName(file.name)) onFile(file);
    else onRefused();
  };

  return (
    <div
      className={dragOver ? "drop-zone drop-zone-active" : "drop-zone"}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {fileName ? (
        <div className="drop-zone-title">{t("import.selectedFile", { name: fileName })}</div>
      ) : (
        <div className="drop-zone-title">{t("import.dragAndDrop")}</div>
      )}
      <div className="drop-zone-text">{t("import.or")}</div>
      <button type="button" className="btn btn-secondary" onClick={() => input.current?.click()}>
        {t("import.selectFile")}
      </button>
      <input
        ref={input}
        id="import-file-input"
        className="visually-hidden"
        type="file"
        accept=".csv"
        tabIndex={-1}
        onChange={(event) => {
          const file = event.target.files?.[0];
          // Cleared so that choosing the same file again is a new choice.
          event.target.value = "";
          if (file) onFile(file);
        }}
      />
    </div>
  );
}
