import { useTranslation } from "react-i18next";

// A round loading indicator, size pixels square.
export function Spinner({ size = 24 }: { size?: number }) {
  const { t } = useTranslation();
  return (
    <span
      className="spinner"
      role="status"
      aria-label={t("common.loading")}
      style={{ width: size, height: size }}
    />
  );
}
