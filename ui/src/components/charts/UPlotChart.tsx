// One canvas chart on uPlot. The chart takes its container's width, follows
// it when it changes, and is rebuilt whenever its options change.
// `data-chart-drawn` marks that the canvas has been drawn.

import { useEffect, useRef } from "react";
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";

// Everything but the size, which the chart takes from its container.
export type ChartOptions = Omit<uPlot.Options, "width" | "height">;

export interface UPlotChartProps {
  // Built again only when this function changes: memoise it (theme and
  // language changes give a new one).
  build: () => { options: ChartOptions; data: uPlot.AlignedData };
  height: number;
  label: string;
}

const FALLBACK_WIDTH = 600;

export function UPlotChart({ build, height, label }: UPlotChartProps) {
  const container = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    const width = element.clientWidth || FALLBACK_WIDTH;
    const { options, data } = build();
    element.removeAttribute("data-chart-drawn");
    const chart = new uPlot(
      {
        ...options,
        width,
        height,
        hooks: {
          ...options.hooks,
          draw: [...(options.hooks?.draw ?? []), () => element.setAttribute("data-chart-drawn", "true")],
        },
      },
      data,
      element,
    );
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver(() => {
        const next = element.clientWidth;
        if (next > 0 && next !== chart.width) chart.setSize({ width: next, height });
      });
      observer.observe(element);
    }
    return () => {
      observer?.disconnect();
      chart.destroy();
    };
  }, [build, height]);

  return <div ref={container} className="chart-canvas" role="img" aria-label={label} style={{ minHeight: height }} />;
}
