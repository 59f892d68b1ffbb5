// The one stylesheet is appended to section by section; a block left open
// at the end of one section silently moves every later section's rules
// inside it (a media query then applies them only on narrow windows).
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const css = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "styles.css"), "utf8");

// The brace depth at the start of each "/* ---- Name ---- */" header.
function sectionDepths(text: string): Array<[string, number]> {
  const out: Array<[string, number]> = [];
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    if (text.startsWith("/*", i)) {
      const end = text.indexOf("*/", i + 2);
      const header = /^\/\* ---- (.+) ---- \*\/$/.exec(text.slice(i, end + 2));
      if (header) out.push([header[1], depth]);
      i = end + 1;
    } else if (text[i] === "{") depth++;
    else if (text[i] === "}") depth--;
  }
  out.push(["(end)", depth]);
  return out;
}

describe("styles.css", () => {
  it("starts every section and ends at the top level", () => {
    const depths = sectionDepths(css);
    expect(depths.length).toBeGreaterThan(5);
    expect(depths.filter(([, d]) => d !== 0)).toEqual([]);
  });
});
