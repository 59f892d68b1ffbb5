// Placeholder until the page is built.
export function OnboardingPage() {
  return <div className="page-placeholder" data-page="OnboardingPage" />;
}
