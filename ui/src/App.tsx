// The route table. Hash routing: the path lives after "#", so navigation
// never reloads the page document. Every page but onboarding sits inside the
// shell; a path the table does not have goes to the start page.
import { Navigate, RouterProvider, createHashRouter, type RouteObject } from "react-router";
import { AppLayout } from "./components/AppLayout";
import { BacktestResultPage } from "./pages/BacktestResultPage";
import { BacktestSetupPage } from "./pages/BacktestSetupPage";
import { ComparePage } from "./pages/ComparePage";
import { DashboardPage } from "./pages/DashboardPage";
import { DataSourcesPage } from "./pages/DataSourcesPage";
import { HistoryPage } from "./pages/HistoryPage";
import { ImportPage } from "./pages/ImportPage";
import { InstrumentsPage } from "./pages/InstrumentsPage";
import { OnboardingPage } from "./pages/OnboardingPage";
import { SettingsPage } from "./pages/SettingsPage";

export const routes: RouteObject[] = [
  { path: "/onboarding", element: <OnboardingPage /> },
  {
    path: "/",
    element: <AppLayout />,
    children: [
      { index: true, element: <DashboardPage /> },
      { path: "dashboard", element: <DashboardPage /> },
      { path: "import", element: <ImportPage /> },
      { path: "instruments", element: <InstrumentsPage /> },
      { path: "data-sources", element: <DataSourcesPage /> },
      { path: "backtest/new", element: <BacktestSetupPage /> },
      { path: "backtest/:id", element: <BacktestResultPage /> },
      { path: "history", element: <HistoryPage /> },
      { path: "compare", element: <ComparePage /> },
      { path: "settings", element: <SettingsPage /> },
    ],
  },
  // An unknown path (typed into the address) would show an empty frame.
  { path: "*", element: <Navigate to="/" replace /> },
];

export function createAppRouter() {
  return createHashRouter(routes);
}

export function App({ router }: { router: ReturnType<typeof createAppRouter> }) {
  return <RouterProvider router={router} />;
}
