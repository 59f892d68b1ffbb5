// Cost of one Decimal add, mul and div on the operands the engine meets most
// (prices with one or two decimals, share counts, rates), next to the same
// operation in double for scale.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/decimal.h"

namespace {

using kovalo::Decimal;

// Prices like 1234.5 and 987.25, quantities like 300, rates like 0.001.
std::vector<Decimal> price_operands() {
    // run_decimal picks operands with a mask of 7, so this list must stay at exactly eight
    // entries. None is zero, because each one also serves as a divisor, and none is negative,
    // because each one also goes to sqrt.
    std::vector<Decimal> v;
    for (const char* t : {"1234.5", "987.25", "3050", "15.75", "0.001", "300", "2718.2", "42.01"}) {
        v.push_back(*Decimal::parse_plain(t));
    }
    return v;
}

// The same eight values in the same order as price_operands, so that step i works on the same pair
// in both types and the timings can be set side by side.
std::vector<double> double_operands() {
    std::vector<double> v;
    for (double d : {1234.5, 987.25, 3050.0, 15.75, 0.001, 300.0, 2718.2, 42.01}) v.push_back(d);
    return v;
}

// Walks eight fixed pairs in turn. The operation is a template parameter, so the compiler can
// inline the lambda instead of timing an indirect call.
template <class Op>
void run_decimal(benchmark::State& state, Op op) {
    // Built before the loop, so that parsing the texts is not timed.
    const auto v = price_operands();
    size_t i = 0;
    for (auto _ : state) {
        // The offset of 3 pairs each value with a different one, and the mask wraps both indexes:
        // step 0 takes 1234.5 and 15.75, step 5 takes 300 and, since 8 & 7 is 0, 1234.5 again.
        const Decimal& a = v[i & 7];
        const Decimal& b = v[(i + 3) & 7];
        auto r = op(a, b);
        // The result is used nowhere else, so without this the compiler could drop the operation
        // being measured.
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

// Same indexes, mask and loop as run_decimal, so the loop's own overhead weighs on both sides
// alike.
template <class Op>
void run_double(benchmark::State& state, Op op) {
    const auto v = double_operands();
    size_t i = 0;
    for (auto _ : state) {
        double r = op(v[i & 7], v[(i + 3) & 7]);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

// The operation's result is handed back as it is, without value(), so unwrapping it is not part of
// the time. Most pairs differ in their number of decimals, as 1234.5 + 15.75 does.
void BM_DecimalAdd(benchmark::State& s) {
    run_decimal(s, [](const Decimal& a, const Decimal& b) { return a.add(b); });
}
void BM_DecimalMul(benchmark::State& s) {
    run_decimal(s, [](const Decimal& a, const Decimal& b) { return a.mul(b); });
}
// The pairs mix exact quotients, such as 987.25 / 0.001 = 987250, with endless ones, such as 3050
// / 300 = 10.1666..., so the figure is an average over both.
void BM_DecimalDiv(benchmark::State& s) {
    run_decimal(s, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}
// A quotient at full precision fed back into a product: the shape of
// cash / price * price in sizing.
void BM_DecimalMulFullPrecision(benchmark::State& s) {
    // Worked out once, outside the timed loop. Despite the name the value is about 8100.4455; what
    // counts is that the quotient never ends and so fills the available digits.
    const Decimal third = (*Decimal::parse_plain("10000000")).div(*Decimal::parse_plain("1234.5")).value();
    run_decimal(s, [&](const Decimal& a, const Decimal&) { return third.mul(a); });
}
// The second operand is ignored. None of the eight values has an exact decimal root, so no step
// ends early on a perfect square.
void BM_DecimalSqrt(benchmark::State& s) {
    run_decimal(s, [](const Decimal& a, const Decimal&) { return a.sqrt(); });
}
// Times the whole round trip, text to Decimal and back, on one fixed text; the two halves cannot
// be told apart in the figure.
void BM_DecimalParseToString(benchmark::State& s) {
    for (auto _ : s) {
        auto d = Decimal::parse_plain("12345.6789");
        auto t = d->to_string();
        benchmark::DoNotOptimize(t);
    }
}

// Operand pairs of the shapes the indicators meet: the square root's
// quotients and sums at full precision, its halvings, and a period's sum
// divided by the period.
std::vector<std::pair<Decimal, Decimal>> pairs(std::initializer_list<std::pair<const char*, const char*>> texts) {
    // Callers run this before their timed loop. Each list needs four pairs, since run_pairs masks
    // with 3: a shorter one would be read past its end, and a fifth pair would never be used.
    std::vector<std::pair<Decimal, Decimal>> v;
    for (const auto& [a, b] : texts) v.emplace_back(*Decimal::parse_plain(a), *Decimal::parse_plain(b));
    return v;
}

// Four pairs each, so that picking one costs a mask.
template <class Op>
void run_pairs(benchmark::State& state, const std::vector<std::pair<Decimal, Decimal>>& v, Op op) {
    size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = v[i & 3];
        auto r = op(a, b);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}

void BM_DecimalDivFullPrecision(benchmark::State& s) {
    // In all but the second pair the divisor is already the dividend's square root to many digits
    // (3.90544...squared is about 15.2525), so the quotient lands next to the divisor, as in the
    // late steps of a root iteration.
    const auto v = pairs({{"1299.096391", "36.042979774152968885940043484"},
                          {"912.12345678", "228.03086419725"},
                          {"15.2525", "3.9054449170212378914880233219"},
                          {"0.00012025", "0.0109658560997306544082740358"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}
void BM_DecimalHalveFullPrecision(benchmark::State& s) {
    // The first three dividends end in an odd digit, so their exact half needs one decimal more
    // than they have; 242.1234 / 2 = 121.0617 is the short, exact case.
    const auto v = pairs({{"72.085959548305937771880086967", "2"},
                          {"60.402762075256273444698000001", "2"},
                          {"7.8108898340424757829760466437", "2"},
                          {"242.1234", "2"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}
void BM_DecimalAddFullPrecision(benchmark::State& s) {
    // The first pair adds up to the first dividend of the halving benchmark. The last one sets 4
    // decimals against 28, so its operands have to be aligned, and the exact sum takes 31 digits.
    const auto v = pairs({{"36.042979774152968885940043484", "36.042979774152968885940043483"},
                          {"60.402762075256273444698000001", "40.000000000000000000000000005"},
                          {"7.8108898340424757829760466437", "3.9054449170212378914880233219"},
                          {"242.1234", "1.8027756377319946465596106337"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.add(b); });
}
void BM_DecimalDivByPeriod(benchmark::State& s) {
    // Three quotients are exact, such as 30271.14 / 20 = 1513.557; 113500.25 / 75 = 1513.33666...
    // is not.
    const auto v = pairs({{"30271.14", "20"}, {"30344.6", "20"}, {"113500.25", "75"}, {"62511.1", "25"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}

// The steps of the moving averages at full precision. EMA: price * alpha
// and ema * keep (alpha = 2 / (n + 1), keep = 1 - alpha, both at 28
// digits), then their sum; RSI: avg * (n - 1) and that plus the gain;
// Bollinger: k * sd and mean +- width; and a price against a band.
void BM_DecimalEmaPriceTimesAlpha(benchmark::State& s) {
    // The factors are 2 / (n + 1) for n = 12, 26, 20 and 12: 2 / 13 = 0.1538..., 2 / 27 =
    // 0.0740... and 2 / 21 = 0.0952...
    const auto v = pairs({{"1500.12", "0.1538461538461538461538461538"},
                          {"987.5", "0.0740740740740740740740740741"},
                          {"15.25", "0.0952380952380952380952380952"},
                          {"30125", "0.1538461538461538461538461538"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.mul(b); });
}
void BM_DecimalEmaTimesKeep(benchmark::State& s) {
    // The matching 1 - alpha: 11 / 13, 25 / 27, 19 / 21 and 11 / 13. Both factors are long, so the
    // exact product runs past fifty digits and has to be cut back.
    const auto v = pairs({{"1523.4567890123456789012345678", "0.8461538461538461538461538462"},
                          {"987.65432109876543210987654321", "0.9259259259259259259259259259"},
                          {"15.123456789012345678901234567", "0.9047619047619047619047619048"},
                          {"30111.123456789012345678901235", "0.8461538461538461538461538462"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.mul(b); });
}
void BM_DecimalEmaFreshPlusCarried(benchmark::State& s) {
    // The left operands are the products of the price benchmark above: 1500.12 * 2 / 13 =
    // 230.7876...
    const auto v = pairs({{"230.78769230769230769230769231", "1289.0788214719694205472131727"},
                          {"73.148148148148148148148148149", "914.49474175811614084247828075"},
                          {"1.4523809523809523809523809524", "13.682651380534979517576418988"},
                          {"4634.6153846153846153846153846", "25478.642924975750671212149506"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.add(b); });
}
void BM_DecimalRsiAverageTimesWeight(benchmark::State& s) {
    // 13 is n - 1 for a period of 14. The first product, 160.49..., needs three digits before the
    // point where its factor had two.
    const auto v = pairs({{"12.345678901234567890123456789", "13"},
                          {"3.1415926535897932384626433833", "13"},
                          {"0.5772156649015328606065120901", "13"},
                          {"27.182818284590452353602874714", "13"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.mul(b); });
}
void BM_DecimalRsiWeightedPlusGain(benchmark::State& s) {
    // The left operands are the products of the previous benchmark. The gain of 0 stands for a day
    // without a rise, so adding zero is measured too.
    const auto v = pairs({{"160.49382571604938257160493826", "1.25"},
                          {"40.840704496667312100014363983", "0"},
                          {"7.5038036437199271878846571713", "12.5"},
                          {"353.37663769967588059683737128", "3.01"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.add(b); });
}
void BM_DecimalBandWidth(benchmark::State& s) {
    const auto v = pairs({{"2", "36.042979774152968885940043484"},
                          {"2", "7.8108898340424757829760466437"},
                          {"2", "1.8027756377319946465596106337"},
                          {"2", "120.01234567890123456789012346"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.mul(b); });
}
void BM_DecimalBandEdge(benchmark::State& s) {
    // Only the lower edge, mean - width, is timed; the widths are the doubled deviations of the
    // benchmark above.
    const auto v = pairs({{"1523.456", "72.085959548305937771880086968"},
                          {"987.6535", "15.621779668084951565952093287"},
                          {"15.123", "3.6055512754639892931192212674"},
                          {"30111.1", "240.02469135780246913578024691"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.sub(b); });
}
void BM_DecimalPriceAgainstBand(benchmark::State& s) {
    // The answers come out true, false, false, true, so the comparison is not timed on one outcome
    // alone.
    const auto v = pairs({{"1500.12", "1595.5419595483059377718800870"},
                          {"987.5", "971.03172033191504843404790671"},
                          {"15.25", "11.517448724536010706880778733"},
                          {"30125", "30351.124691357802469135780247"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a < b; });
}

// One EMA step after another over a price walk, each waiting for the one
// before: ema = price * alpha + ema * keep at 28 digits, as in MACD.
void BM_DecimalEmaChain(benchmark::State& s) {
    std::vector<Decimal> prices;
    int64_t cents = 150000;
    for (int i = 0; i < 1024; ++i) {
        // Each step lies between -300 and 300 cents; the first gives 149700, or 1497.00. As 601 is
        // prime, the steps cancel out over 601 rounds and the walk never falls below 104850 cents,
        // which keeps the cast to unsigned valid.
        cents += (i * 7919) % 601 - 300;
        prices.push_back(*Decimal::from_parts(static_cast<uint64_t>(cents), 2, false));
    }
    // Alpha for n = 12. Taking keep as 1 - alpha, not as a separate 11 / 13, makes the two weights
    // complement each other.
    const Decimal alpha = Decimal::from_u64(2).div(Decimal::from_u64(13)).value();
    const Decimal keep = Decimal::from_u64(1).sub(alpha).value();
    Decimal ema = prices[0];
    size_t i = 0;
    for (auto _ : s) {
        // The mask wraps from the last of the 1024 prices to the first. Unlike in the helpers
        // above, value() is called inside the loop here, so unwrapping is timed as well.
        const Decimal fresh = prices[i & 1023].mul(alpha).value();
        const Decimal carried = ema.mul(keep).value();
        // Feeding ema into the next step's product is what forms the chain: steps cannot fully
        // overlap in the processor, so this shows latency where the other loops allow independent
        // operations to run side by side.
        ema = fresh.add(carried).value();
        benchmark::DoNotOptimize(ema);
        ++i;
    }
}

// RSI's averages: a full-precision sum (average * 13 + move) over the
// period, average over average, and 100 over 1 + rs.
void BM_DecimalDivFullByPeriod(benchmark::State& s) {
    const auto v = pairs({{"1009.2034336762831288063212175", "14"},
                          {"98.702543776512089441120047536", "14"},
                          {"2105.3314159265358979323846264", "14"},
                          {"12.020408163265306122448979592", "14"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}
void BM_DecimalDivFullByFull(benchmark::State& s) {
    // The second quotient is below one and the others above it, so both cases are covered.
    const auto v = pairs({{"72.085959548305937771880086967", "60.402762075256273444698000001"},
                          {"7.8108898340424757829760466437", "9.0544491702123789148802332190"},
                          {"1.2085959548305937771880086967", "0.9054449170212378914880233219"},
                          {"15.253086419725308641972530864", "11.336734693877551020408163265"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}
void BM_DecimalDivShortByFull(benchmark::State& s) {
    // The divisors stand for 1 + rs and are thus at least 1, which keeps the quotient within 100:
    // 100 / 2.1934... is about 45.59.
    const auto v = pairs({{"100", "2.1934374283216534878321540087"},
                          {"100", "1.8027756377319946465596106337"},
                          {"100", "5.0240413533834586466165413534"},
                          {"100", "1.1334679837451283349876512340"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}
// Stochastic's close - low over high - low: short differences whose
// quotient is rarely exact.
void BM_DecimalDivPriceDifferences(benchmark::State& s) {
    // Each dividend is smaller than its divisor, as close - low cannot exceed high - low, and none
    // of these four quotients terminates: 3.5 / 41.25 = 0.08484...
    const auto v = pairs({{"12.34", "56.78"}, {"3.5", "41.25"}, {"150", "233"}, {"0.75", "2.15"}});
    run_pairs(s, v, [](const Decimal& a, const Decimal& b) { return a.div(b); });
}

void BM_DoubleAdd(benchmark::State& s) {
    run_double(s, [](double a, double b) { return a + b; });
}
void BM_DoubleMul(benchmark::State& s) {
    run_double(s, [](double a, double b) { return a * b; });
}
void BM_DoubleDiv(benchmark::State& s) {
    run_double(s, [](double a, double b) { return a / b; });
}

}  // namespace

// A benchmark runs only if it is registered here, so a new function above needs its own line.
BENCHMARK(BM_DecimalAdd);
BENCHMARK(BM_DecimalMul);
BENCHMARK(BM_DecimalDiv);
BENCHMARK(BM_DecimalMulFullPrecision);
BENCHMARK(BM_DecimalSqrt);
BENCHMARK(BM_DecimalParseToString);
BENCHMARK(BM_DecimalDivFullPrecision);
BENCHMARK(BM_DecimalHalveFullPrecision);
BENCHMARK(BM_DecimalAddFullPrecision);
BENCHMARK(BM_DecimalDivByPeriod);
BENCHMARK(BM_DecimalEmaPriceTimesAlpha);
BENCHMARK(BM_DecimalEmaTimesKeep);
BENCHMARK(BM_DecimalEmaFreshPlusCarried);
BENCHMARK(BM_DecimalRsiAverageTimesWeight);
BENCHMARK(BM_DecimalRsiWeightedPlusGain);
BENCHMARK(BM_DecimalBandWidth);
BENCHMARK(BM_DecimalBandEdge);
BENCHMARK(BM_DecimalPriceAgainstBand);
BENCHMARK(BM_DecimalEmaChain);
BENCHMARK(BM_DecimalDivFullByPeriod);
BENCHMARK(BM_DecimalDivFullByFull);
BENCHMARK(BM_DecimalDivShortByFull);
BENCHMARK(BM_DecimalDivPriceDifferences);
BENCHMARK(BM_DoubleAdd);
BENCHMARK(BM_DoubleMul);
BENCHMARK(BM_DoubleDiv);

// Supplies main, which reads the library's command-line flags, such as a name filter, and runs
// what was registered.
BENCHMARK_MAIN();
