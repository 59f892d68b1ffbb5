// Placeholder until the page is built.
export function SettingsPage() {
  return <div className="page-placeholder" data-page="SettingsPage" />;
}
