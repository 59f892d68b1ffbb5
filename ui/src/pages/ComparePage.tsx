// Placeholder until the page is built.
export function ComparePage() {
  return <div className="page-placeholder" data-page="ComparePage" />;
}
