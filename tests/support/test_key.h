// The fixed key of the throw-away databases of tests and benchmarks: a known
// key lets a test reopen its file. Never the application's key, which is
// drawn at random on a first start.
#pragma once

#include <string_view>

#include "db/open.h"

namespace kovalo::test {

inline constexpr std::string_view kTestDbKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

inline db::DatabaseKey test_db_key() {
    db::DatabaseKey key;
    auto area = key.input_area();
    kTestDbKey.copy(area.data(), kTestDbKey.size());
    (void)key.accept_input(kTestDbKey.size());
    return key;
}

}  // namespace kovalo::test
