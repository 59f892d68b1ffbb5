// The hover box of the canvas charts: a plain element over the plot whose
// lines are set as text (never as markup), moved with the cursor.

import type uPlot from "uplot";

export interface TooltipLine {
  text: string;
  color?: string;
}

export function tooltipPlugin(linesAt: (index: number) => TooltipLine[] | null): uPlot.Plugin {
  let box: HTMLDivElement | null = null;
  return {
    hooks: {
      init: (u) => {
        box = document.createElement("div");
        box.className = "chart-tooltip";
        box.style.display = "none";
        u.over.appendChild(box);
        u.over.addEventListener("mouseleave", () => {
          if (box) box.style.display = "none";
        });
      },
      setCursor: (u) => {
        if (!box) return;
        const index = u.cursor.idx;
        const lines = index == null ? null : linesAt(index);
        if (!lines || u.cursor.left == null || u.cursor.left < 0) {
          box.style.display = "none";
          return;
        }
        box.replaceChildren(
          ...lines.map((line) => {
            const row = document.createElement("div");
            row.textContent = line.text;
            if (line.color) row.style.color = line.color;
            return row;
          }),
        );
        box.style.display = "block";
        // Keep the box inside the plot: flip it to the cursor's left near the right edge.
        const left = u.cursor.left;
        const top = u.cursor.top ?? 0;
        const width = box.offsetWidth;
        const flip = left + 16 + width > u.over.clientWidth;
        box.style.transform = `translate(${flip ? left - width - 12 : left + 12}px, ${Math.max(0, top - 12)}px)`;
      },
    },
  };
}
