// The onboarding's gates and the order of its two calls, with a scripted
// invoke; the real window runs it end to end.
import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { RouterProvider, createMemoryRouter } from "react-router";
import { i18n, switchLanguage } from "../i18n";
import { answer, isPending, resetCalls, sent } from "../test/scriptedInvoke";

vi.mock("../api/invoke", async () => (await import("../test/scriptedInvoke")).scriptedInvokeModule);
const { OnboardingPage } = await import("./OnboardingPage");

function renderPage() {
  const router = createMemoryRouter(
    [
      { path: "/onboarding", element: <OnboardingPage /> },
      { path: "/dashboard", element: <p>dashboard</p> },
    ],
    { initialEntries: ["/onboarding"] },
  );
  return { router, ...render(<RouterProvider router={router} />) };
}

const button = (text: string) => screen.getByText(text).closest("button") as HTMLButtonElement;
const tick = (id: string) => fireEvent.click(document.getElementById(id)!);
const dots = (container: HTMLElement) => [...container.querySelectorAll(".step-dot")].map((d) => d.className);

beforeEach(() => {
  resetCalls();
  switchLanguage("en");
});

describe("OnboardingPage", () => {
  it("opens the next step only with both ticks, and keeps ticks and switch when going back", async () => {
    const { container } = renderPage();
    expect(dots(container)).toEqual(["step-dot active", "step-dot", "step-dot"]);
    expect(button("Next").disabled).toBe(true);
    tick("onboarding-agree");
    expect(button("Next").disabled).toBe(true);
    tick("onboarding-data-responsibility");
    fireEvent.click(button("Next"));
    expect(dots(container)).toEqual(["step-dot completed", "step-dot active", "step-dot"]);
    expect([...container.querySelectorAll(".onboarding-sources li")].map((li) => li.textContent)).toEqual([
      "SBI HYPER SBI 2",
      "Rakuten Securities MarketSpeed II",
      "Yahoo! Finance VIP Club",
      "Investing.com",
      "Yahoo Finance (US)",
      "Custom CSV (with your own column mapping)",
    ]);
    fireEvent.click(button("Next"));
    tick("onboarding-consent");
    fireEvent.click(button("Back"));
    fireEvent.click(button("Back"));
    expect((document.getElementById("onboarding-agree") as HTMLInputElement).checked).toBe(true);
    expect(button("Next").disabled).toBe(false);
    fireEvent.click(button("Next"));
    fireEvent.click(button("Next"));
    expect((document.getElementById("onboarding-consent") as HTMLInputElement).checked).toBe(false);
    expect(sent()).toEqual([]);
  });

  it("stores the consent, then completes, then goes to the dashboard; a failure stays on the last step", async () => {
    const { router } = renderPage();
    tick("onboarding-agree");
    tick("onboarding-data-responsibility");
    fireEvent.click(button("Next"));
    fireEvent.click(button("Next"));
    tick("onboarding-consent");

    fireEvent.click(button("Get Started"));
    expect(button("Loading...").disabled).toBe(true);
    expect(sent()).toEqual(["set_sentry_consent"]);
    const consent = await answer("set_sentry_consent", null);
    expect(consent.args).toEqual({ enabled: false });
    expect(sent()).toEqual(["set_sentry_consent", "complete_onboarding"]);
    await answer("complete_onboarding", "A database error occurred", true);
    expect(router.state.location.pathname).toBe("/onboarding");
    expect(button("Get Started").disabled).toBe(false);

    fireEvent.click(button("Get Started"));
    await answer("set_sentry_consent", "A database error occurred", true);
    expect(isPending("complete_onboarding")).toBe(false);
    fireEvent.click(button("Get Started"));
    await answer("set_sentry_consent", null);
    await answer("complete_onboarding", null);
    expect(router.state.location.pathname).toBe("/dashboard");
  });

  it("swaps the language for this run without storing it", async () => {
    switchLanguage("ja");
    renderPage();
    fireEvent.click(await screen.findByText("EN"));
    await screen.findByText("JA");
    expect(i18n.language).toBe("en");
    expect(window.localStorage.getItem("kovalo-lang")).toBeNull();
  });
});
