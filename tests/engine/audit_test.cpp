/*
 * Checks the backtest audit and its JSON writer by comparing whole results with expected ones.
 * Small builders make the expected findings, and one baseline input that raises nothing is copied
 * and altered for each scenario, so whatever is reported comes from the altered fields. A table
 * drives most of the audit checks, covering thresholds, saturation, overflow and the order of
 * findings. The remaining tests cover an overflowing negative cost and the exact text of the JSON,
 * the first of these running audit output through the writer and the last using hand-made results.
 */
#include "engine/audit.h"
#include "support/values.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kovalo::engine {
namespace {

using test::dec;

using Params = std::map<std::string, std::string>;

// Params defaults to an empty map for findings without values. The map sorts by key, so the order
// in which the builders below list their pairs has no effect on equality.
AuditFinding finding(const char* category, AuditSeverity severity, const char* key, Params params = {}) {
    return AuditFinding{category, severity, key, std::move(params)};
}

// Counts are passed as text because findings carry their parameters as strings. A different
// spelling of the same number would therefore fail the comparison.
AuditFinding insufficient(const char* count, const char* min) {
    return finding("data", AuditSeverity::Error, "audit.insufficientData", {{"price_count", count}, {"min_bars", min}});
}
// Same parameters as the insufficient finding but only a Warning, so the run may go on. With 26
// required bars it is expected from 26 to 51 loaded bars and gone at 52.
AuditFinding low_data(const char* count, const char* min) {
    return finding("data", AuditSeverity::Warning, "audit.lowDataCount", {{"price_count", count}, {"min_bars", min}});
}
AuditFinding high_commission(const char* rate) {
    return finding("cost", AuditSeverity::Warning, "audit.highCommission", {{"rate", rate}});
}
AuditFinding high_slippage(const char* rate) {
    return finding("cost", AuditSeverity::Warning, "audit.highSlippage", {{"rate", rate}});
}
// Both arguments are text, so swapping them still compiles: the lot size comes first, then the
// shares, as in cannot_afford("1", "100") for 100 shares at lot size 1.
AuditFinding cannot_afford(const char* lot, const char* shares) {
    return finding("sizing", AuditSeverity::Error, "audit.cannotAfford", {{"lot_size", lot}, {"fixed_shares", shares}});
}
AuditFinding amount_exceeds(const char* amount, const char* cash) {
    return finding("sizing", AuditSeverity::Error, "audit.fixedAmountExceedsCash",
                   {{"fixed_amount", amount}, {"initial_cash", cash}});
}
AuditFinding short_period() { return finding("period", AuditSeverity::Info, "audit.shortPeriod"); }
AuditFinding long_period() { return finding("period", AuditSeverity::Info, "audit.longPeriod"); }

// A request that raises nothing; each case changes what it is about.
AuditInput clean_input() {
    // These values sit away from the limits: 245 bars exceed twice 26, which is 52; both rates are
    // under 0.005; and the 365 days lie between 30 and 7300. Changing one here can shift the
    // outcome of cases that do not set that field themselves.
    AuditInput in;
    in.initial_cash = dec("1000000");
    in.from_date = "2023-01-01";
    in.to_date = "2024-01-01";
    in.price_count = 245;
    in.min_bars = 26;
    in.commission_rate = dec("0.001");
    in.slippage_rate = dec("0.0005");
    in.position_sizing = PositionSizing{SizingType::AllIn, std::nullopt, std::nullopt};
    in.lot_size = 1;
    // The fixed-shares cases rely on this price: 100 shares cost 100 × 1000 = 100000, which the
    // cases then set against cash of 100000 or 99999.99.
    in.reference_price = dec("1000");
    return in;
}

// Replaces the whole sizing, which leaves the amount empty. Passing nullopt gives the fixed-shares
// type with no share count, a state the audit must accept without a finding.
void fixed_shares(AuditInput& in, std::optional<int64_t> shares) {
    in.position_sizing = PositionSizing{SizingType::FixedShares, shares, std::nullopt};
}
void fixed_amount(AuditInput& in, std::optional<Decimal> amount) {
    in.position_sizing = PositionSizing{SizingType::FixedAmount, std::nullopt, amount};
}

// The change edits a fresh baseline in place. The findings are listed in the order the audit must
// return them, and can_execute is false in exactly those cases that expect an Error.
struct AuditCase {
    const char* name;
    std::function<void(AuditInput&)> change;
    std::vector<AuditFinding> findings;
    bool can_execute;
};

// Used around the saturated limit: 2^63 doubled does not fit in 64 bits, so the limit becomes 2^64
// − 1. A count of 2^64 − 2 is one below it and warns, while a count of 2^64 − 1 reaches it and
// does not.
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

TEST(AuditBacktestCore, FindingsPerInput) {
    const std::vector<AuditCase> cases = {
        {"clean request", [](AuditInput&) {}, {}, true},

        // Data amount.
        {"no bars loaded", [](AuditInput& in) { in.price_count = 0; in.min_bars = 1; },
         {insufficient("0", "1")}, false},
        {"one bar short", [](AuditInput& in) { in.price_count = 25; }, {insufficient("25", "26")}, false},
        {"exactly the required bars", [](AuditInput& in) { in.price_count = 26; }, {low_data("26", "26")}, true},
        {"one below twice", [](AuditInput& in) { in.price_count = 51; }, {low_data("51", "26")}, true},
        {"exactly twice", [](AuditInput& in) { in.price_count = 52; }, {}, true},
        // 2 × min_bars wraps to 2 in 64 bits; the check must saturate instead.
        {"twice beyond 64 bits saturates",
         [](AuditInput& in) { in.min_bars = (kMaxU64 / 2) + 1; in.price_count = kMaxU64 - 1; },
         {low_data("18446744073709551614", "9223372036854775808")}, true},
        {"largest counts reach the saturated twice",
         [](AuditInput& in) { in.min_bars = kMaxU64; in.price_count = kMaxU64; }, {}, true},

        // Costs.
        {"commission at the threshold", [](AuditInput& in) { in.commission_rate = dec("0.005"); }, {}, true},
        {"commission at the threshold, other scale", [](AuditInput& in) { in.commission_rate = dec("0.00500"); },
         {}, true},
        {"commission just above", [](AuditInput& in) { in.commission_rate = dec("0.0051"); },
         {high_commission("0.0051")}, true},
        {"rate text keeps its scale", [](AuditInput& in) { in.commission_rate = dec("0.010"); },
         {high_commission("0.010")}, true},
        {"slippage alone", [](AuditInput& in) { in.slippage_rate = dec("0.006"); }, {high_slippage("0.006")}, true},
        {"both rates, commission first",
         [](AuditInput& in) { in.commission_rate = dec("0.01"); in.slippage_rate = dec("0.01"); },
         {high_commission("0.01"), high_slippage("0.01")}, true},

        // Fixed shares: 100 × 1000 against the cash.
        {"shares cost equals cash",
         [](AuditInput& in) { fixed_shares(in, 100); in.initial_cash = dec("100000"); }, {}, true},
        {"shares cost a cent above cash",
         [](AuditInput& in) { fixed_shares(in, 100); in.initial_cash = dec("99999.99"); },
         {cannot_afford("1", "100")}, false},
        {"lot size only travels to the message",
         [](AuditInput& in) { fixed_shares(in, 100); in.lot_size = 100; in.initial_cash = dec("99999.99"); },
         {cannot_afford("100", "100")}, false},
        {"zero shares", [](AuditInput& in) { fixed_shares(in, 0); in.initial_cash = dec("1"); }, {}, true},
        {"negative shares", [](AuditInput& in) { fixed_shares(in, -5); in.initial_cash = dec("1"); }, {}, true},
        {"shares absent", [](AuditInput& in) { fixed_shares(in, std::nullopt); in.initial_cash = dec("1"); }, {},
         true},
        {"no bar loaded, no price",
         [](AuditInput& in) {
             // With a price of 1000 these shares would far exceed the cash of 1. Clearing the
             // price leaves no cost to compare, so only the missing bars are reported.
             fixed_shares(in, 100);
             in.initial_cash = dec("1");
             in.reference_price.reset();
             in.price_count = 0;
         },
         {insufficient("0", "26")}, false},
        // 10^20 × (2^63 − 1) needs more than 96 bits: certainly above any cash.
        {"cost beyond the decimal range",
         [](AuditInput& in) {
             fixed_shares(in, std::numeric_limits<int64_t>::max());
             in.reference_price = dec("100000000000000000000");
             // This is 2^96 − 1, the largest cash a Decimal can hold. The cost is about 9.2 ×
             // 10^38, so the product cannot be represented, yet the audit must still report it as
             // unaffordable.
             in.initial_cash = dec("79228162514264337593543950335");
         },
         {cannot_afford("1", "9223372036854775807")}, false},

        // Fixed amount.
        {"amount equals cash", [](AuditInput& in) { fixed_amount(in, dec("1000000.00")); }, {}, true},
        {"amount above cash", [](AuditInput& in) { fixed_amount(in, dec("1000000.50")); },
         {amount_exceeds("1000000.50", "1000000")}, false},
        {"amount absent", [](AuditInput& in) { fixed_amount(in, std::nullopt); }, {}, true},
        {"all-in ignores shares and amount",
         [](AuditInput& in) {
             // Either value would be an error under its own sizing type: 1000000 × 1000 is 10^9,
             // and 99999999 is also above the cash of 1000000. No finding shows that the type
             // alone decides which field is read.
             in.position_sizing = PositionSizing{SizingType::AllIn, 1000000, dec("99999999")};
         },
         {}, true},

        // Period.
        {"30 days", [](AuditInput& in) { in.from_date = "2024-01-01"; in.to_date = "2024-01-31"; }, {}, true},
        {"29 days", [](AuditInput& in) { in.from_date = "2024-01-01"; in.to_date = "2024-01-30"; },
         {short_period()}, true},
        {"one day", [](AuditInput& in) { in.from_date = "2024-02-28"; in.to_date = "2024-02-29"; },
         {short_period()}, true},
        {"7300 days", [](AuditInput& in) { in.from_date = "2000-01-01"; in.to_date = "2019-12-27"; }, {}, true},
        {"7301 days", [](AuditInput& in) { in.from_date = "2000-01-01"; in.to_date = "2019-12-28"; },
         {long_period()}, true},
        {"equal dates", [](AuditInput& in) { in.from_date = "2024-01-01"; in.to_date = "2024-01-01"; }, {}, true},
        {"reversed dates", [](AuditInput& in) { in.from_date = "2024-01-10"; in.to_date = "2024-01-01"; }, {}, true},
        {"other date pattern", [](AuditInput& in) { in.from_date = "2024/01/01"; in.to_date = "2024/01/10"; }, {},
         true},
        {"impossible date", [](AuditInput& in) { in.from_date = "2024-02-01"; in.to_date = "2024-02-30"; }, {},
         true},
        {"empty dates", [](AuditInput& in) { in.from_date.clear(); in.to_date.clear(); }, {}, true},

        // Whole results.
        {"only warnings and info can execute",
         [](AuditInput& in) {
             in.price_count = 30;
             in.commission_rate = dec("0.01");
             // Fourteen days after the baseline start, so the short-period note joins the two
             // warnings without blocking execution.
             in.to_date = "2023-01-15";
         },
         {low_data("30", "26"), high_commission("0.01"), short_period()}, true},
        {"every group at once, in order",
         [](AuditInput& in) {
             // Ten bars are below the required 26, so only the insufficient-data error is
             // expected; the low-count warning must not appear beside it.
             in.price_count = 10;
             in.commission_rate = dec("0.010");
             in.slippage_rate = dec("0.02");
             fixed_shares(in, 100);
             in.lot_size = 100;
             in.initial_cash = dec("5000");
             // Some 34 years before the baseline end date, well past 7300 days. A period cannot be
             // both short and long, so the short-period note is covered elsewhere.
             in.from_date = "1990-01-01";
         },
         {insufficient("10", "26"), high_commission("0.010"), high_slippage("0.02"), cannot_afford("100", "100"),
          long_period()},
         false},
    };
    for (const AuditCase& c : cases) {
        // Built anew for each case, so one case's edits cannot leak into the next.
        AuditInput in = clean_input();
        c.change(in);
        const AuditResult r = audit_backtest_core(in);
        // Compares the whole vector, so a missing, extra or reordered finding fails as well as a
        // wrong parameter. EXPECT keeps the loop going, and the streamed name tells which case
        // broke.
        EXPECT_EQ(r.findings, c.findings) << c.name;
        EXPECT_EQ(r.can_execute, c.can_execute) << c.name;
    }
}

TEST(AuditBacktestCore, NegativePriceBeyondRangeIsAffordable) {
    // A cost that overflows downwards is below any cash, however absurd the price.
    AuditInput in = clean_input();
    // The cost has the same magnitude as in the table's out-of-range case, which must be refused.
    // Only the sign differs, so a failed multiplication alone cannot settle the answer.
    fixed_shares(in, std::numeric_limits<int64_t>::max());
    in.reference_price = dec("-100000000000000000000");
    in.initial_cash = dec("1");
    EXPECT_TRUE(audit_backtest_core(in).findings.empty());
}

// Pins the exact text, including field order, numbers written as strings and parameters sorted by
// key, so min_bars comes before price_count. Any change to the output format shows up here.
TEST(WriteAuditResult, FullResult) {
    AuditInput in = clean_input();
    in.price_count = 10;
    in.commission_rate = dec("0.010");
    in.slippage_rate = dec("0.02");
    fixed_shares(in, 100);
    in.lot_size = 100;
    in.initial_cash = dec("5000");
    // Nineteen days from the baseline start, which brings in the short-period finding and shows
    // that an empty parameter map is written as {}.
    in.to_date = "2023-01-20";
    EXPECT_EQ(write_audit_result(audit_backtest_core(in)),
              R"({"findings":[)"
              R"({"severity":"Error","category":"data","message_key":"audit.insufficientData",)"
              R"("params":{"min_bars":"26","price_count":"10"}},)"
              R"({"severity":"Warning","category":"cost","message_key":"audit.highCommission",)"
              R"("params":{"rate":"0.010"}},)"
              R"({"severity":"Warning","category":"cost","message_key":"audit.highSlippage",)"
              R"("params":{"rate":"0.02"}},)"
              R"({"severity":"Error","category":"sizing","message_key":"audit.cannotAfford",)"
              R"("params":{"fixed_shares":"100","lot_size":"100"}},)"
              R"({"severity":"Info","category":"period","message_key":"audit.shortPeriod","params":{}}],)"
              R"("can_execute":false})");
}

TEST(WriteAuditResult, EmptyResultAndEscaping) {
    EXPECT_EQ(write_audit_result(AuditResult{}), R"({"findings":[],"can_execute":true})");

    // can_execute is left at its default, which the check above shows to be true.
    AuditResult r;
    // The key holds a quote, the parameter name a backslash and the value a real line break. The
    // expected text is a raw string, so its backslashes are the very characters the writer must
    // emit.
    r.findings.push_back(finding("data", AuditSeverity::Warning, "k\"ey", {{"a\\b", "line\nnext"}}));
    EXPECT_EQ(write_audit_result(r),
              R"({"findings":[{"severity":"Warning","category":"data","message_key":"k\"ey",)"
              R"("params":{"a\\b":"line\nnext"}}],"can_execute":true})");
}

}  // namespace
}  // namespace kovalo::engine
