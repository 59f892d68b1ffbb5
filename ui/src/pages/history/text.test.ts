import { describe, expect, it } from "vitest";
import { characterCount, cutToCharacters, memoPreview, normalizeTags } from "./text";

describe("normalizeTags", () => {
  it.each([
    {
      name: "seven pieces: blanks dropped, trimmed, cut to 20, first five",
      text: " swing , ,trend,abcdefghijklmnopqrstuvwxy,  long term ,value,sixth",
      tags: "swing,trend,abcdefghijklmnopqrst,long term,value",
    },
    { name: "empty", text: "", tags: "" },
    { name: "only separators and blanks", text: " , ,, ", tags: "" },
    // 20 characters of which some take two UTF-16 units: no half is left.
    { name: "cut on whole characters", text: "😀".repeat(25), tags: "😀".repeat(20) },
  ])("$name", ({ text, tags }) => {
    expect(normalizeTags(text)).toBe(tags);
  });
});

describe("cutToCharacters", () => {
  it.each([
    { name: "short text unchanged", text: "abc", limit: 5, cut: "abc" },
    { name: "plain cut", text: "abcdef", limit: 3, cut: "abc" },
    { name: "a surrogate pair at the limit stays whole", text: "ab😀c", limit: 3, cut: "ab😀" },
    { name: "counts code points, not units", text: "𠮷".repeat(120), limit: 100, cut: "𠮷".repeat(100) },
  ])("$name", ({ text, limit, cut }) => {
    const result = cutToCharacters(text, limit);
    expect(result).toBe(cut);
    // No lone surrogate: every unit pairs up.
    expect(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(result)).toBe(false);
    expect(characterCount(result)).toBeLessThanOrEqual(limit);
  });
});

describe("memoPreview", () => {
  it.each([
    { name: "45 characters show 30 and an ellipsis", memo: "x".repeat(45), shown: `${"x".repeat(30)}...` },
    { name: "30 characters show whole", memo: "y".repeat(30), shown: "y".repeat(30) },
    { name: "wide characters cut whole", memo: "😀".repeat(31), shown: `${"😀".repeat(30)}...` },
  ])("$name", ({ memo, shown }) => {
    expect(memoPreview(memo)).toBe(shown);
  });
});
