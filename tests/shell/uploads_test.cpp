// The shell's upload buffer: chunks in order onto one reserved vector, taken
// once and whole, freed whenever something goes wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/uploads.h"

namespace kovalo::shell {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Uploads, ChunksArriveInOrderInOneReservedVector) {
    UploadStore store;
    auto id = store.begin(11);
    ASSERT_TRUE(id.ok());
    // "hello wor" + "ld": the middle chunk has no padding, the last one has.
    ASSERT_TRUE(store.append(*id, 0, "aGVs").ok());
    ASSERT_TRUE(store.append(*id, 3, "bG8gd29y").ok());
    ASSERT_TRUE(store.append(*id, 9, "bGQ=").ok());
    auto taken = store.take(*id);
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(*taken, bytes_of("hello world"));
    EXPECT_GE(taken->capacity(), 11u);
    EXPECT_EQ(store.pending(), 0u);
}

TEST(Uploads, TheBytesAreTheVectorTheChunksFilled) {
    // The vector is reserved once at the start: no chunk moves it, and the
    // take hands over that same buffer.
    UploadStore store;
    const std::string chunk(4 * 1000, 'A');  // 3000 zero bytes
    auto id = store.begin(30000);
    ASSERT_TRUE(id.ok());
    for (uint64_t i = 0; i < 10; ++i) ASSERT_TRUE(store.append(*id, i * 3000, chunk).ok());
    auto taken = store.take(*id);
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(taken->size(), 30000u);
    EXPECT_EQ(taken->capacity(), 30000u);
    EXPECT_EQ(std::count(taken->begin(), taken->end(), 0), 30000);
}

TEST(Uploads, EachUploadIsTakenOnceAndOnlyWhole) {
    UploadStore store;
    auto id = store.begin(3);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(store.append(*id, 0, "YWJj").ok());
    ASSERT_TRUE(store.take(*id).ok());
    auto again = store.take(*id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "unknown or already used upload \"" + *id + "\"");
    EXPECT_EQ(store.append(*id, 3, "YWJj").error(), unknown_upload_text(*id));

    EXPECT_EQ(store.take("42").error(), "unknown or already used upload \"42\"");
    EXPECT_EQ(store.take("").error(), "unknown or already used upload \"\"");

    auto partial = store.begin(6);
    ASSERT_TRUE(partial.ok());
    ASSERT_TRUE(store.append(*partial, 0, "YWJj").ok());
    EXPECT_EQ(store.take(*partial).error(), "upload \"" + *partial + "\" is incomplete: 3 of 6 bytes arrived");
    // Refused and freed: not there for a second try.
    EXPECT_EQ(store.take(*partial).error(), unknown_upload_text(*partial));
    EXPECT_EQ(store.pending(), 0u);

    auto empty = store.begin(0);
    ASSERT_TRUE(empty.ok());
    auto none = store.take(*empty);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST(Uploads, ARefusedChunkFreesItsUpload) {
    struct Case {
        const char* name;
        uint64_t offset;
        const char* chunk;
        std::string error;  // after "upload \"ID\": "
    };
    const Case cases[] = {
        {"a gap", 3, "YWJj", "a chunk for byte 3 arrived where byte 0 was due"},
        {"a repeat", 0, "YWJj", ""},  // filled below: the second chunk at 0
        {"not Base64", 0, "YW*j", "invalid Base64 text"},
        {"a ragged length", 0, "YWJ", "invalid Base64 text"},
        {"past the announced size", 0, "YWJjZGVmZ2g=", "more bytes arrived than the 6 announced"},
    };
    for (const Case& c : cases) {
        UploadStore store;
        auto id = store.begin(6);
        ASSERT_TRUE(id.ok());
        std::string error = c.error;
        if (std::string_view(c.name) == "a repeat") {
            ASSERT_TRUE(store.append(*id, 0, "YWJj").ok());
            error = "a chunk for byte 0 arrived where byte 3 was due";
        }
        auto appended = store.append(*id, c.offset, c.chunk);
        ASSERT_FALSE(appended.ok()) << c.name;
        EXPECT_EQ(appended.error(), "upload \"" + *id + "\": " + error) << c.name;
        EXPECT_EQ(store.pending(), 0u) << c.name;
        EXPECT_EQ(store.take(*id).error(), unknown_upload_text(*id)) << c.name;
    }
}

TEST(Uploads, SizeAndPendingCountAreBounded) {
    UploadStore store(100, 2);
    EXPECT_EQ(store.begin(101).error(), "an upload of 101 bytes is over the limit of 100 bytes");
    EXPECT_TRUE(UploadStore().begin(kMaxUploadBytes).ok());
    EXPECT_EQ(UploadStore().begin(kMaxUploadBytes + 1).error(),
              "an upload of " + std::to_string(kMaxUploadBytes + 1) + " bytes is over the limit of " +
                  std::to_string(kMaxUploadBytes) + " bytes");
    EXPECT_GE(kMaxUploadBytes, std::size_t{100} * 1024 * 1024);

    auto a = store.begin(100);
    auto b = store.begin(1);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
    EXPECT_EQ(store.begin(1).error(), "too many uploads are pending (at most 2)");
    // Each way out of the store makes room again.
    store.discard(*a);
    auto c = store.begin(1);
    ASSERT_TRUE(c.ok());
    EXPECT_NE(*c, *a);  // an id is never given twice
    ASSERT_TRUE(store.take(*b).error().find("incomplete") != std::string::npos);
    ASSERT_TRUE(store.begin(1).ok());
    store.clear();
    EXPECT_EQ(store.pending(), 0u);
    EXPECT_EQ(store.take(*c).error(), unknown_upload_text(*c));
    store.discard("no such upload");  // nothing to free is no fault
}

}  // namespace
}  // namespace kovalo::shell
