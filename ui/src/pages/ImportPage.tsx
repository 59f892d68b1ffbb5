import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandApi } from "../api/commandApi";
import { errorText } from "../api/invoke";
import { Spinner } from "../components/Spinner";
import { ToastContainer } from "../components/ToastContainer";
import { useToasts } from "../hooks/useToasts";
import { ColumnMappingForm } from "./import/ColumnMappingForm";
import { DropZone } from "./import/DropZone";
import { FormatGuide } from "./import/FormatGuide";
import { ImportResultCard } from "./import/ImportResultCard";
import { isFileTooLarge, optionalText } from "./import/importRules";
import type { ColumnMapping, CsvPreview, ImportResult, InstrumentTypeValue, SavedMapping } from "./import/importTypes";
import { INSTRUMENT_TYPE_OPTIONS } from "./instruments/instrumentTypes";

const UNKNOWN_FORMAT = "Unknown CSV format";

export function ImportPage() {
  const { t } = useTranslation();
  const { toasts, addToast, dismissToast } = useToasts();
  const [code, setCode] = useState("");
  const [name, setName] = useState("");
  const [instrumentType, setInstrumentType] = useState<InstrumentTypeValue>("stock");
  const [marketName, setMarketName] = useState("");
  const [file, setFile] = useState<File | null>(null);
  // Which import is running: the plain one shows its spinner, the custom one its form's text.
  const [running, setRunning] = useState<"file" | "custom" | null>(null);
  const [result, setResult] = useState<ImportResult | null>(null);
  const [error, setError] = useState("");
  const [mappingMode, setMappingMode] = useState(false);
  const [preview, setPreview] = useState<CsvPreview | null>(null);
  const [savedMappings, setSavedMappings] = useState<SavedMapping[]>([]);
  // The chosen file, kept for the custom import; never rendered. The channel
  // reads it a chunk at a time as it sends it, so the page never holds a
  // large file's bytes whole.
  const mappingFile = useRef<Blob>(new Blob());

  // An import still running when the page goes away completes in the back
  // end; its answer is dropped here.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const closeMapping = () => {
    setMappingMode(false);
    setPreview(null);
    mappingFile.current = new Blob();
  };

  const takeFile = (chosen: File) => {
    setFile(chosen);
    setResult(null);
    setError("");
    closeMapping();
  };

  const succeed = (answer: ImportResult) => {
    setResult(answer);
    addToast(t("import.importComplete", { count: answer.row_count }), "success");
  };

  const runImport = async () => {
    const trimmedCode = code.trim();
    if (!file || trimmedCode === "") {
      setError(t("import.fileAndCodeRequired"));
      return;
    }
    if (isFileTooLarge(file.size)) {
      setError(t("import.fileTooLarge"));
      return;
    }
    setRunning("file");
    setError("");
    setResult(null);
    try {
      const answer = await commandApi.importCsv(file, trimmedCode, optionalText(name), instrumentType, optionalText(marketName));
      if (shown.current) succeed(answer);
    } catch (failure) {
      const text = errorText(failure);
      if (text.includes(UNKNOWN_FORMAT)) {
        await openMapping(file);
      } else if (shown.current) {
        setError(text);
      }
    } finally {
      if (shown.current) setRunning(null);
    }
  };

  const openMapping = async (chosen: Blob) => {
    try {
      const [answer, mappings] = await Promise.all([commandApi.previewCsv(chosen), commandApi.listCustomMappings()]);
      if (!shown.current) return;
      mappingFile.current = chosen;
      setPreview(answer);
      setSavedMappings(mappings);
      setMappingMode(true);
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
    }
  };

  const runCustomImport = async (mapping: ColumnMapping, saveMappingName: string) => {
    const trimmedCode = code.trim();
    if (trimmedCode === "") {
      setError(t("import.codeRequired"));
      return;
    }
    setRunning("custom");
    setError("");
    try {
      const answer = await commandApi.importCsvCustom(
        mappingFile.current,
        trimmedCode,
        mapping,
        optionalText(name),
        instrumentType,
        optionalText(marketName),
        optionalText(saveMappingName),
      );
      if (!shown.current) return;
      setResult(answer);
      closeMapping();
      addToast(t("import.importComplete", { count: answer.row_count }), "success");
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
    } finally {
      if (shown.current) setRunning(null);
    }
  };

  const cancelMapping = () => {
    closeMapping();
    setError("");
  };

  const canImport = running === null && file !== null && code.trim() !== "";

  return (
    <div className="import-page">
      <ToastContainer toasts={toasts} onDismiss={dismissToast} />
      <h1 className="page-title">{t("import.title")}</h1>
      {error && <div className="alert alert-error">{error}</div>}

      <div className="card import-form">
        <div className="form-group">
          <label>{t("import.csvFile")}</label>
          <DropZone fileName={file?.name ?? null} onFile={takeFile} onRefused={() => setError(t("import.csvOnly"))} />
        </div>
        <div className="form-row">
          <div className="form-group">
            <label htmlFor="import-code">{t("import.instrumentCode")}</label>
            <input
              id="import-code"
              type="text"
              value={code}
              placeholder={t("import.codePlaceholder")}
              onChange={(e) => setCode(e.target.value)}
            />
          </div>
          <div className="form-group">
            <label htmlFor="import-name">{t("import.instrumentName")}</label>
            <input
              id="import-name"
              type="text"
              value={name}
              placeholder={t("import.namePlaceholder")}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
        </div>
        <div className="form-row">
          <div className="form-group">
            <label htmlFor="import-type">{t("import.instrumentType")}</label>
            <select
              id="import-type"
              value={instrumentType}
              onChange={(e) => setInstrumentType(e.target.value as InstrumentTypeValue)}
            >
              {INSTRUMENT_TYPE_OPTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {t(option.labelKey)}
                </option>
              ))}
            </select>
          </div>
          <div className="form-group">
            <label htmlFor="import-market">{t("import.market")}</label>
            <input
              id="import-market"
              type="text"
              value={marketName}
              placeholder={t("import.marketPlaceholder")}
              onChange={(e) => setMarketName(e.target.value)}
            />
          </div>
        </div>
        <button type="button" id="import-run" className="btn btn-primary" disabled={!canImport} onClick={() => void runImport()}>
          {running === "file" ? (
            <>
              <Spinner size={16} /> {t("import.importing")}
            </>
          ) : (
            t("import.runImport")
          )}
        </button>
      </div>

      {mappingMode && preview && (
        <ColumnMappingForm
          preview={preview}
          savedMappings={savedMappings}
          running={running !== null}
          onImport={(mapping, saveName) => void runCustomImport(mapping, saveName)}
          onCancel={cancelMapping}
        />
      )}

      {result && <ImportResultCard result={result} />}

      <FormatGuide />
    </div>
  );
}
