// The page sends percentages as fractions written as decimal text, and shows
// stored fractions as percentages. Both directions go through doubles, so
// both need a rule for which digits to write.

// The shortest decimal text that reads back as the same double, always in
// plain notation: the back end reads decimal text, and "1e-7" is not what a
// person typed.
export function shortestDecimalText(value: number): string {
  const text = String(value);
  const match = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!match) return text;
  const [, sign, lead, rest = "", exponentText] = match;
  const digits = lead + rest;
  const exponent = Number(exponentText);
  if (exponent < 0) return `${sign}0.${"0".repeat(-exponent - 1)}${digits}`;
  const point = exponent + 1;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

// A typed percentage as the fraction the request carries; blank means none.
// Text that is no number goes out as typed, so the back end names it in its
// refusal instead of the page sending a made-up value.
export function percentToFractionText(percent: string): string | null {
  if (percent.trim() === "") return null;
  const value = Number(percent);
  if (!Number.isFinite(value)) return percent;
  return shortestDecimalText(value / 100);
}

// A stored fraction as the percentage the form shows. The product is rounded
// to 15 significant digits, the precision a double carries for any decimal
// text: 0.07 × 100 is 7.000000000000001 in binary, and showing that would
// grow by another digit with every clone of a clone.
export function fractionToPercentText(fraction: string): string {
  const value = Number(fraction);
  if (fraction.trim() === "" || !Number.isFinite(value)) return fraction;
  return shortestDecimalText(Number((value * 100).toPrecision(15)));
}
