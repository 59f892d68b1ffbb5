// The bar under a paged table: previous, "current / total", next.

import { t } from "../../i18n";

export function Pagination({ page, pages, onPage }: { page: number; pages: number; onPage: (page: number) => void }) {
  return (
    <div className="pagination">
      <button type="button" className="btn btn-secondary btn-sm" disabled={page === 0} onClick={() => onPage(page - 1)}>
        {t("common.prev")}
      </button>
      <span className="pagination-info">{t("common.paginationInfo", { current: page + 1, total: pages })}</span>
      <button
        type="button"
        className="btn btn-secondary btn-sm"
        disabled={page >= pages - 1}
        onClick={() => onPage(page + 1)}
      >
        {t("common.next")}
      </button>
    </div>
  );
}
