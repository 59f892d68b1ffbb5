// A stored rate (a fraction as decimal text) shown as a percentage by moving
// the decimal point two places, so the figure is exactly the stored one:
// "0.07" reads 7, where 0.07 × 100 in double precision reads
// 7.000000000000001.
export function percentFromDecimalText(text: string): string {
  const match = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(text.trim());
  if (!match || (match[2] === "" && (match[3] ?? "") === "")) {
    const value = Number(text);
    // A form the shift cannot read (an exponent): the rounded product.
    return Number.isFinite(value) && text.trim() !== "" ? String(Number((value * 100).toPrecision(15))) : text;
  }
  const negative = match[1] === "-";
  const fraction = (match[3] ?? "").padEnd(2, "0");
  const whole = (match[2] + fraction.slice(0, 2)).replace(/^0+(?=\d)/, "");
  const rest = fraction.slice(2).replace(/0+$/, "");
  const digits = rest === "" ? whole : `${whole}.${rest}`;
  return negative && /[1-9]/.test(digits) ? `-${digits}` : digits;
}
