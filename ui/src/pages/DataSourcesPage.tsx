import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandApi } from "../api/commandApi";
import { Spinner } from "../components/Spinner";
import { ToastContainer } from "../components/ToastContainer";
import { useToasts } from "../hooks/useToasts";
import type { DataSource } from "../api/types";
import type { MessageId } from "../i18n";
import { storedUtcToLocal } from "./dataSources/storedTime";

export function DataSourcesPage() {
  const { t, i18n } = useTranslation();
  const { toasts, addToast, dismissToast } = useToasts();
  const [sources, setSources] = useState<DataSource[]>([]);
  const [counts, setCounts] = useState<Record<number, number>>({});
  const askedCounts = useRef(new Set<number>());
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [deleting, setDeleting] = useState<number | null>(null);
  const [confirming, setConfirming] = useState<number | null>(null);

  useEffect(() => {
    let shown = true;
    commandApi.listDataSources().then(
      (listed) => {
        if (!shown) return;
        setSources(listed);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!shown) return;
        setError(String(failure));
        setLoading(false);
      },
    );
    return () => {
      shown = false;
    };
  }, []);

  useEffect(() => {
    for (const source of sources) {
      if (askedCounts.current.has(source.id)) continue;
      askedCounts.current.add(source.id);
      // A failure leaves the cell at "—".
      commandApi.getDataSourceStats(source.id).then(
        (stats) => setCounts((held) => ({ ...held, [stats.source_id]: stats.price_count })),
        () => undefined,
      );
    }
  }, [sources]);

  const toggle = (source: DataSource) => {
    commandApi.toggleDataSource(source.id, !source.is_enabled).then(
      (changed) => setSources((listed) => listed.map((row) => (row.id === changed.id ? changed : row))),
      (failure: unknown) => addToast(t("dataSource.toggleFailed", { error: String(failure) }), "error"),
    );
  };

  const remove = async (sourceId: number) => {
    setDeleting(sourceId);
    try {
      await commandApi.deleteDataSource(sourceId);
      setSources((listed) => listed.filter((row) => row.id !== sourceId));
      setCounts((held) => {
        const rest = { ...held };
        delete rest[sourceId];
        return rest;
      });
      setConfirming(null);
      addToast(t("dataSource.deleteSuccess"), "success");
    } catch (failure) {
      addToast(t("dataSource.deleteFailed", { error: String(failure) }), "error");
    } finally {
      setDeleting(null);
    }
  };

  const numberFormat = new Intl.NumberFormat();
  const typeLabel = (sourceType: string) => {
    // Built from data: a type the table lacks is shown as sent.
    const id = `dataSource.type_${sourceType}` as MessageId;
    return i18n.exists(id) ? t(id) : sourceType;
  };

  if (loading) {
    return (
      <div className="data-sources-page">
        <h1 className="page-title">{t("dataSource.title")}</h1>
        <div className="card loading-card">
          <Spinner size={32} />
        </div>
      </div>
    );
  }

  return (
    <div className="data-sources-page">
      <ToastContainer toasts={toasts} onDismiss={dismissToast} />
      <h1 className="page-title">{t("dataSource.title")}</h1>
      {error && <div className="alert alert-error">{error}</div>}
      {sources.length === 0 ? (
        <div className="card data-sources-empty">{t("dataSource.empty")}</div>
      ) : (
        <div className="card table-wrapper">
          <table className="data-table data-sources-table">
            <thead>
              <tr>
                <th>{t("dataSource.sourceName")}</th>
                <th>{t("dataSource.sourceType")}</th>
                <th className="text-right">{t("dataSource.priceCount")}</th>
                <th>{t("dataSource.lastSynced")}</th>
                <th>{t("dataSource.priority")}</th>
                <th>{t("dataSource.enabled")}</th>
                <th>{t("dataSource.actions")}</th>
              </tr>
            </thead>
            <tbody>
              {sources.map((source) => {
                const count = counts[source.id];
                const confirmingThis = confirming === source.id;
                const deletingThis = deleting === source.id;
                return (
                  <tr
                    key={source.id}
                    data-source-id={source.id}
                    className={source.is_enabled ? undefined : "data-source-disabled"}
                  >
                    <td>{source.source_name}</td>
                    <td>{typeLabel(source.source_type)}</td>
                    <td className="text-right mono">{count === undefined ? "—" : numberFormat.format(count)}</td>
                    <td>{source.last_synced_at ? storedUtcToLocal(source.last_synced_at) : "—"}</td>
                    <td className="mono">{source.priority}</td>
                    <td>
                      <button
                        type="button"
                        className={source.is_enabled ? "btn btn-secondary btn-sm source-toggle source-on" : "btn btn-secondary btn-sm source-toggle source-off"}
                        onClick={() => toggle(source)}
                      >
                        {source.is_enabled ? t("dataSource.on") : t("dataSource.off")}
                      </button>
                    </td>
                    <td className="row-actions">
                      {confirmingThis ? (
                        <>
                          <button
                            type="button"
                            className="btn btn-secondary btn-sm source-confirm-delete"
                            disabled={deletingThis}
                            onClick={() => void remove(source.id)}
                          >
                            {deletingThis ? t("common.deleting") : t("dataSource.confirmDelete")}
                          </button>
                          <button
                            type="button"
                            className="btn btn-secondary btn-sm"
                            disabled={deletingThis}
                            onClick={() => setConfirming(null)}
                          >
                            {t("common.cancel")}
                          </button>
                        </>
                      ) : (
                        <button
                          type="button"
                          className="btn btn-secondary btn-sm source-delete"
                          onClick={() => setConfirming(source.id)}
                        >
                          {t("dataSource.delete")}
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
