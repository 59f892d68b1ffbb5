import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  DATE_FORMAT_OPTIONS,
  DELIMITER_OPTIONS,
  MAPPING_FIELDS,
  columnCaption,
  defaultMapping,
  delimiterDiffers,
  hasEnoughColumns,
} from "./importRules";
import type { ColumnMapping, CsvPreview, DateFormat, Delimiter, SavedMapping } from "./importTypes";

export interface ColumnMappingFormProps {
  preview: CsvPreview;
  savedMappings: SavedMapping[];
  running: boolean;
  onImport: (mapping: ColumnMapping, saveMappingName: string) => void;
  onCancel: () => void;
}

export function ColumnMappingForm({ preview, savedMappings, running, onImport, onCancel }: ColumnMappingFormProps) {
  const { t } = useTranslation();
  const [shownPreview, setShownPreview] = useState(preview);
  const [mapping, setMapping] = useState<ColumnMapping>(() => defaultMapping(preview));
  const [saveName, setSaveName] = useState("");
  const [chosenSaved, setChosenSaved] = useState("");

  // A new preview is a new file: start again from its own mapping.
  if (shownPreview !== preview) {
    setShownPreview(preview);
    setMapping(defaultMapping(preview));
    setSaveName("");
    setChosenSaved("");
  }

  const enough = hasEnoughColumns(preview);
  const columns = Array.from({ length: Math.max(preview.total_columns, 0) }, (_, i) => ({
    index: i,
    caption: columnCaption(i, preview.headers[i]),
  }));
  const offeredFormat = DATE_FORMAT_OPTIONS.some((option) => option.value === mapping.date_format);

  const chooseSaved = (name: string) => {
    const saved = savedMappings.find((m) => m.name === name);
    if (!saved) return;
    setChosenSaved(name);
    setMapping({ ...saved.mapping });
    setSaveName(saved.name);
  };

  return (
    <div className="card column-mapping">
      <h2 className="card-title">{t("mapping.title")}</h2>
      <p className="mapping-description">{t("mapping.description")}</p>
      {!enough && (
        <div className="alert alert-error">{t("mapping.insufficientColumns", { count: preview.total_columns })}</div>
      )}

      {savedMappings.length > 0 && (
        <div className="form-group">
          <label htmlFor="mapping-saved">{t("mapping.loadSavedMapping")}</label>
          <select id="mapping-saved" value={chosenSaved} onChange={(e) => chooseSaved(e.target.value)}>
            <option value="" disabled>
              {t("common.select")}
            </option>
            {savedMappings.map((saved) => (
              <option key={saved.name} value={saved.name}>
                {saved.name}
              </option>
            ))}
          </select>
        </div>
      )}

      <div className="table-wrapper mapping-preview">
        <table className="data-table">
          <thead>
            <tr>
              {columns.map((column) => (
                <th key={column.index}>{column.caption}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {preview.rows.map((row, r) => (
              <tr key={r}>
                {columns.map((column) => (
                  <td key={column.index} className="mono">
                    {row[column.index] ?? ""}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      <div className="mapping-fields">
        {MAPPING_FIELDS.map(({ field, labelKey }) => (
          <div className="form-group" key={field}>
            <label htmlFor={`mapping-${field}`}>{t(labelKey)}</label>
            <select
              id={`mapping-${field}`}
              value={mapping[field]}
              onChange={(e) => setMapping({ ...mapping, [field]: Number(e.target.value) })}
            >
              {columns.map((column) => (
                <option key={column.index} value={column.index}>
                  {column.caption}
                </option>
              ))}
            </select>
          </div>
        ))}
        <div className="form-group">
          <label htmlFor="mapping-date-format">{t("mapping.dateFormat")}</label>
          <select
            id="mapping-date-format"
            value={mapping.date_format}
            onChange={(e) => setMapping({ ...mapping, date_format: e.target.value as DateFormat })}
          >
            {/* A kept format that is not offered is shown as what it is until another is chosen. */}
            {!offeredFormat && <option value={mapping.date_format}>MM/DD/YYYY</option>}
            {DATE_FORMAT_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.caption}
              </option>
            ))}
          </select>
        </div>
        <div className="form-group">
          <label htmlFor="mapping-delimiter">{t("mapping.delimiter")}</label>
          <select
            id="mapping-delimiter"
            value={mapping.delimiter}
            onChange={(e) => setMapping({ ...mapping, delimiter: e.target.value as Delimiter })}
          >
            {DELIMITER_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {t(option.labelKey)}
              </option>
            ))}
          </select>
          {delimiterDiffers(preview, mapping.delimiter) && (
            <div className="mapping-delimiter-note">{t("mapping.delimiterChanged")}</div>
          )}
        </div>
        <div className="form-group mapping-has-header">
          <label className="checkbox-label">
            <input
              type="checkbox"
              checked={mapping.has_header}
              onChange={(e) => setMapping({ ...mapping, has_header: e.target.checked })}
            />
            {t("mapping.hasHeader")}
          </label>
        </div>
      </div>

      <div className="form-group">
        <label htmlFor="mapping-save-name">{t("mapping.saveMappingName")}</label>
        <input
          id="mapping-save-name"
          type="text"
          value={saveName}
          placeholder={t("mapping.saveMappingPlaceholder")}
          onChange={(e) => setSaveName(e.target.value)}
        />
      </div>

      <div className="button-row">
        <button
          type="button"
          className="btn btn-primary"
          disabled={running || !enough}
          onClick={() => onImport(mapping, saveName)}
        >
          {running ? t("mapping.customImporting") : t("mapping.customImport")}
        </button>
        <button type="button" className="btn btn-secondary" disabled={running} onClick={onCancel}>
          {t("common.cancel")}
        </button>
      </div>
    </div>
  );
}
