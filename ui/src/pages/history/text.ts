// Cuts of the user's texts (names, tags, memos). The back end counts
// characters as code points, so every cut here keeps whole code points: a
// cut in UTF-16 units could split a surrogate pair and send a lone half
// that the back end cannot read.

export function characterCount(text: string): number {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

export function cutToCharacters(text: string, limit: number): string {
  // Each code point is one or two units, so a text this short is inside.
  if (text.length <= limit) return text;
  let cut = "";
  let count = 0;
  for (const character of text) {
    if (count === limit) break;
    cut += character;
    count++;
  }
  return cut;
}

export const NAME_MAX_CHARS = 100;
export const MEMO_MAX_CHARS = 200;
export const TAG_MAX_CHARS = 20;
export const TAG_MAX_COUNT = 5;
export const MEMO_PREVIEW_CHARS = 30;

// Tags text to tags text: trimmed pieces of at most 20 characters, empty
// ones dropped, the first five joined by "," without blanks. The longest
// result (5 × 20 + 4) stays inside the 150 the back end accepts.
export function normalizeTags(text: string): string {
  return text
    .split(",")
    .map((piece) => cutToCharacters(piece.trim(), TAG_MAX_CHARS))
    .filter((piece) => piece !== "")
    .slice(0, TAG_MAX_COUNT)
    .join(",");
}

export function memoPreview(memo: string): string {
  return characterCount(memo) > MEMO_PREVIEW_CHARS ? `${cutToCharacters(memo, MEMO_PREVIEW_CHARS)}...` : memo;
}
