import { statusBadgeClass } from "../../lib/metrics";
import { statusDisplayName } from "../../lib/format";

export function StatusBadge({ status }: { status: string }) {
  return <span className={`badge ${statusBadgeClass(status)}`}>{statusDisplayName(status)}</span>;
}
