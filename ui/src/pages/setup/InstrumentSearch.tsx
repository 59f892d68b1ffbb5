// The instrument combobox: a debounced search as the user types, narrowed by
// market, with the first result taken on Enter.
import { memo, useEffect, useRef, useState } from "react";
import { useMessages } from "./useMessages";
import { commandApi } from "../../api/commandApi";
import { UI_DEFAULTS } from "../../lib/defaults";
import type { Instrument } from "./types";

// Leaving the field closes the list only after this delay, so that a press
// on an item (which takes the focus away first) is still taken.
export const BLUR_CLOSE_MS = 200;

interface InstrumentSearchProps {
  error: string | null;
  onChoose: (instrument: Instrument) => void;
  onClear: () => void;
}

export const instrumentLabel = (instrument: Instrument) => `${instrument.code} - ${instrument.name}`;

export const InstrumentSearch = memo(function InstrumentSearch({ error, onChoose, onClear }: InstrumentSearchProps) {
  const t = useMessages();
  const [text, setText] = useState("");
  const [market, setMarket] = useState("");
  const [results, setResults] = useState<Instrument[]>([]);
  const [open, setOpen] = useState(false);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Only the answer of the latest search may replace the list.
  const searchSeq = useRef(0);

  const runSearch = (query: string, marketCode: string) => {
    const seq = ++searchSeq.current;
    commandApi.searchInstruments<Instrument[]>(query, marketCode === "" ? null : marketCode, null).then(
      (list) => {
        if (seq !== searchSeq.current) return;
        setResults(list);
        if (query.trim() !== "" && list.length > 0) setOpen(true);
      },
      () => {
        if (seq === searchSeq.current) setResults([]);
      },
    );
  };

  const scheduleSearch = (query: string, marketCode: string) => {
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    if (query.trim() === "") {
      runSearch(query, marketCode);
    } else {
      searchTimer.current = setTimeout(() => {
        searchTimer.current = null;
        runSearch(query, marketCode);
      }, UI_DEFAULTS.SEARCH_DEBOUNCE_MS);
    }
  };

  useEffect(() => {
    // Focusing the empty field offers every instrument.
    runSearch("", "");
    return () => {
      searchSeq.current++;
      if (searchTimer.current) clearTimeout(searchTimer.current);
      if (blurTimer.current) clearTimeout(blurTimer.current);
    };
  }, []);

  const choose = (instrument: Instrument) => {
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    searchSeq.current++;
    setText(instrumentLabel(instrument));
    setOpen(false);
    onChoose(instrument);
  };

  return (
    <div className="instrument-search">
      <label className="form-field">
        <span>{t("backtest.instrumentLabel")}</span>
        <div className="combobox">
          <input
            type="text"
            role="combobox"
            name="instrument"
            aria-expanded={open}
            aria-controls="instrument-options"
            autoComplete="off"
            className={error ? "input-error" : undefined}
            placeholder={t("backtest.instrumentPlaceholder")}
            value={text}
            onChange={(e) => {
              setText(e.target.value);
              onClear();
              scheduleSearch(e.target.value, market);
            }}
            onFocus={() => {
              if (blurTimer.current) clearTimeout(blurTimer.current);
              if (results.length > 0) setOpen(true);
            }}
            onBlur={() => {
              if (blurTimer.current) clearTimeout(blurTimer.current);
              blurTimer.current = setTimeout(() => {
                blurTimer.current = null;
                setOpen(false);
              }, BLUR_CLOSE_MS);
            }}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                setOpen(false);
              } else if (e.key === "Enter") {
                e.preventDefault();
                if (results.length > 0) choose(results[0]);
              }
            }}
          />
          {open && results.length > 0 && (
            <ul className="combobox-list" id="instrument-options" role="listbox">
              {results.map((instrument) => (
                <li
                  key={instrument.id}
                  role="option"
                  aria-selected={false}
                  className="combobox-option"
                  onMouseDown={(e) => {
                    e.preventDefault();
                    choose(instrument);
                  }}
                >
                  {instrumentLabel(instrument)}
                </li>
              ))}
            </ul>
          )}
        </div>
      </label>
      {error && <p className="field-error">{error}</p>}
      <label className="form-field">
        <span>{t("instruments.marketFilter")}</span>
        <select
          name="market"
          value={market}
          onChange={(e) => {
            setMarket(e.target.value);
            scheduleSearch(text, e.target.value);
          }}
        >
          <option value="">{t("instruments.marketAll")}</option>
          <option value="JP">{t("instruments.marketJP")}</option>
          <option value="US">{t("instruments.marketUS")}</option>
        </select>
      </label>
    </div>
  );
});
