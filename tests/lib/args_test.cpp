// The one-pass parse of an argument object and the byte-array reader: bytes
// read without a tree must decode, and be refused, exactly as the same array
// read from a parsed tree.
#include "lib/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovalo::lib {
namespace {

// The member names that parse is told to read as bytes. A member not listed here stays ordinary
// JSON.
constexpr std::string_view kBytesKey[] = {"fileBytes"};

// The "parse: " prefix sets a failure of the parse itself apart from a refusal by read_bytes_arg,
// so an expected refusal text cannot be met by the wrong stage.
ArgResult<std::vector<uint8_t>> bytes_via_parse(std::string_view text) {
    auto args = CallArgs::parse(text, kBytesKey);
    if (!args.ok()) return fail("parse: " + args.error());
    return read_bytes_arg("cmd", "fileBytes", *args);
}

// No byte keys are passed here, so read_bytes_arg has to convert the array from the finished tree.
ArgResult<std::vector<uint8_t>> bytes_via_tree(std::string_view text) {
    auto args = CallArgs::from_json(Json::parse(text));
    return read_bytes_arg("cmd", "fileBytes", args);
}

// The table does not say which inputs are good, only that both routes agree. It covers the u8
// limits, numbers written as floats though whole (1.0, 2e0), an integer at the top of the unsigned
// 64-bit range, nested values inside the array, a missing member and texts that are not objects.
TEST(ByteArrayArgument, ReadsWithoutATreeExactlyAsFromATree) {
    const char* cases[] = {
        R"({"fileBytes":[]})",
        R"({"fileBytes":[0,1,127,128,255]})",
        R"({"fileBytes":[ 10 , 13 ,0 ]})",
        R"({"fileBytes":[1,256]})",
        R"({"fileBytes":[-1]})",
        R"({"fileBytes":[1.0]})",
        R"({"fileBytes":[2e0]})",
        R"({"fileBytes":["a"]})",
        R"({"fileBytes":[null]})",
        R"({"fileBytes":[true]})",
        R"({"fileBytes":[[1]]})",
        R"({"fileBytes":[{"a":[1,2]},300]})",
        R"({"fileBytes":[5,18446744073709551615]})",
        R"({"fileBytes":"abc"})",
        R"({"fileBytes":{"a":1}})",
        R"({"fileBytes":null})",
        R"({"fileBytes":7})",
        R"({"other":[1,2]})",
        R"([1,2,3])",
        R"(5)",
    };
    for (const char* text : cases) {
        const auto streamed = bytes_via_parse(text);
        const auto tree = bytes_via_tree(text);
        // Agreement on success comes first, since only then is it known whether to compare values
        // or errors on both sides.
        ASSERT_EQ(streamed.ok(), tree.ok()) << text;
        if (streamed.ok()) {
            EXPECT_EQ(*streamed, *tree) << text;
        } else {
            EXPECT_EQ(streamed.error(), tree.error()) << text;
        }
    }
}

// Reading stops being acceptable at the first bad element, and that one is reported: in [1,256,-1]
// the 1 passes, 256 is named and -1 is not mentioned. A value that is no array is reported as a
// whole, with "expected a sequence" in place of "expected u8".
TEST(ByteArrayArgument, RefusalsNameTheFirstBadElement) {
    const std::pair<const char*, std::string> cases[] = {
        {R"({"fileBytes":[1,256,-1]})", "invalid value: integer `256`, expected u8"},
        {R"({"fileBytes":[-1]})", "invalid value: integer `-1`, expected u8"},
        {R"({"fileBytes":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"fileBytes":[[1],"a"]})", "invalid type: sequence, expected u8"},
        {R"({"fileBytes":["a"]})", "invalid type: string \"a\", expected u8"},
        {R"({"fileBytes":"abc"})", "invalid type: string \"abc\", expected a sequence"},
        {R"({"fileBytes":{}})", "invalid type: map, expected a sequence"},
        {R"({})", "command cmd missing required key fileBytes"},
    };
    for (const auto& [text, reason] : cases) {
        const auto r = bytes_via_parse(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), "invalid args `fileBytes` for command `cmd`: " + reason) << text;
    }
}

// The cases cover the padding lengths: "AA==" is one byte, "AP8=" is two (0x00, 0xff) and "gZKD"
// is three with no padding. An empty text is a valid empty array, not a missing argument.
TEST(ByteArrayArgument, Base64FormGivesTheSameBytesAsTheArray) {
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {R"({"fileBytes":{"$base64":""}})", {}},
        {R"({"fileBytes":{"$base64":"AA=="}})", {0}},
        {R"({"fileBytes":{"$base64":"AP8="}})", {0, 255}},
        {R"({"fileBytes":{"$base64":"gZKD"}})", {0x81, 0x92, 0x83}},
        // Shift_JIS "日付" and a CRLF: every byte value class survives.
        {R"({"fileBytes":{"$base64":"k/qVdA0K"}})", {0x93, 0xfa, 0x95, 0x74, 0x0d, 0x0a}},
    };
    for (const auto& [text, bytes] : cases) {
        const auto r = bytes_via_parse(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error();
        EXPECT_EQ(*r, bytes) << text;
    }
}

// In order: a group of three characters without its padding, padding inside a group, more data
// after the padding, and the URL-safe characters "-" and "_", which the standard alphabet lacks.
TEST(ByteArrayArgument, MalformedBase64IsRefusedNotTruncated) {
    for (const char* text : {R"({"fileBytes":{"$base64":"AAA"}})", R"({"fileBytes":{"$base64":"A=AA"}})",
                             R"({"fileBytes":{"$base64":"AA==AAAA"}})", R"({"fileBytes":{"$base64":"AA-_"}})"}) {
        const auto r = bytes_via_parse(text);
        ASSERT_FALSE(r.ok()) << text;
        // There is no "parse: " prefix, so the parse itself succeeded and the bad text was
        // reported when the argument was read.
        EXPECT_EQ(r.error(), "invalid args `fileBytes` for command `cmd`: invalid Base64 text") << text;
    }
    // Another member of that shape is no byte array: it stays an object.
    auto args = CallArgs::parse(R"({"name":{"$base64":"AA=="}})", kBytesKey);
    ASSERT_TRUE(args.ok());
    ASSERT_NE(args->find("name"), nullptr);
    EXPECT_TRUE(args->find("name")->is_object());
}

TEST(ByteArrayArgument, AnUploadMovesIntoTheMemberUncopied) {
    std::vector<uint8_t> upload{0x93, 0xfa, 0x0d, 0x0a};
    // Taken before the vector is moved away. A moved vector keeps its buffer, so finding this
    // address again at the end proves that no copy was made on the way.
    const uint8_t* buffer = upload.data();
    std::vector<std::string> asked;
    // Notes every id it is asked for, so the test can check how often the source was used and that
    // it was left alone when it should be.
    const UploadSource uploads = [&](std::string_view id) -> Result<std::vector<uint8_t>, std::string> {
        asked.emplace_back(id);
        if (id == "7") return std::move(upload);
        return fail("unknown or already used upload \"" + std::string(id) + "\"");
    };
    auto args = CallArgs::parse(R"({"fileBytes":{"$upload":"7"},"previewRows":3})", kBytesKey, uploads);
    ASSERT_TRUE(args.ok()) << args.error();
    auto bytes = read_bytes_arg("cmd", "fileBytes", *args);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{0x93, 0xfa, 0x0d, 0x0a}));
    // The address has survived both parse and read_bytes_arg, so each of them passed the buffer
    // on.
    EXPECT_EQ(bytes->data(), buffer);
    EXPECT_EQ(asked, std::vector<std::string>{"7"});

    // The source's refusal, or no source at all, is the argument's error.
    const std::pair<const char*, std::string> refused[] = {
        {R"({"fileBytes":{"$upload":"8"}})", "unknown or already used upload \"8\""},
    };
    for (const auto& [text, reason] : refused) {
        // The second round passes an empty UploadSource. The lambda cannot run then, so the same
        // wording has to come from the library itself.
        for (const UploadSource* source : {&uploads, static_cast<const UploadSource*>(nullptr)}) {
            auto r = CallArgs::parse(text, kBytesKey, source ? *source : UploadSource{});
            // A refused upload does not fail the parse; the error is kept with the argument and
            // appears when it is read.
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(read_bytes_arg("cmd", "fileBytes", *r).error(),
                      "invalid args `fileBytes` for command `cmd`: " + reason);
        }
    }
    // Only a byte argument takes uploads; an id that is no string names none.
    asked.clear();
    auto other = CallArgs::parse(R"({"name":{"$upload":"7"},"fileBytes":{"$upload":7}})", kBytesKey, uploads);
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(other->find("name")->is_object());
    EXPECT_FALSE(read_bytes_arg("cmd", "fileBytes", *other).ok());
}

// Only a member at the top level is read as bytes. "fileBytes" inside "nested" has the same name
// but stays JSON, and so does "list" although it holds small integers. A byte member is found
// through has_bytes, while find returns null for it.
TEST(ByteArrayArgument, LeavesTheOtherMembersAsJson) {
    auto args = CallArgs::parse(R"({"instrumentCode":"7203","fileBytes":[65,66],"nested":{"fileBytes":[1]},"list":[1,2]})",
                                kBytesKey);
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_TRUE(args->has_bytes("fileBytes"));
    EXPECT_EQ(args->find("fileBytes"), nullptr);
    EXPECT_EQ(read_text_arg("cmd", "instrumentCode", *args).value(), "7203");
    ASSERT_NE(args->find("nested"), nullptr);
    EXPECT_EQ(*args->find("nested"), Json::parse(R"({"fileBytes":[1]})"));
    EXPECT_EQ(*args->find("list"), Json::parse("[1,2]"));
    EXPECT_EQ(read_bytes_arg("cmd", "fileBytes", *args).value(), (std::vector<uint8_t>{65, 66}));
}

// The last value decides in both directions: a bad value is forgotten when a good one follows, and
// good bytes must not survive a bad value after them.
TEST(ByteArrayArgument, AMemberGivenTwiceKeepsItsLastValue) {
    const std::pair<const char*, ArgResult<std::vector<uint8_t>>> cases[] = {
        {R"({"fileBytes":[1],"fileBytes":[2,3]})", std::vector<uint8_t>{2, 3}},
        {R"({"fileBytes":"x","fileBytes":[4]})", std::vector<uint8_t>{4}},
        {R"({"fileBytes":[4],"fileBytes":"x"})",
         fail(std::string("invalid args `fileBytes` for command `cmd`: invalid type: string \"x\", expected a sequence"))},
    };
    for (const auto& [text, expected] : cases) {
        const auto r = bytes_via_parse(text);
        ASSERT_EQ(r.ok(), expected.ok()) << text;
        if (r.ok()) {
            EXPECT_EQ(*r, *expected) << text;
        } else {
            EXPECT_EQ(r.error(), expected.error()) << text;
        }
    }
}

// set_bytes must also remove the JSON form of the member, otherwise find and read_bytes_arg would
// give two different answers for one name.
TEST(ByteArrayArgument, BytesPutInPlaceOfAMemberReplaceIt) {
    auto args = CallArgs::parse(R"({"fileBytes":{"$file":"/x"}})", kBytesKey);
    ASSERT_TRUE(args.ok());
    args->set_bytes("fileBytes", {9, 8});
    EXPECT_EQ(args->find("fileBytes"), nullptr);
    EXPECT_EQ(read_bytes_arg("cmd", "fileBytes", *args).value(), (std::vector<uint8_t>{9, 8}));
}

// The third and fifth texts break off inside the byte array, so errors met while reading bytes
// must come out as parse errors as well, not as a refusal of the argument. The fourth has text
// left over after a complete object.
TEST(CallArguments, MalformedTextIsRefusedWithTheParsersMessage) {
    for (const char* text : {"", "{", R"({"fileBytes":[1,2})", R"({"a":1} x)", R"({"fileBytes":[1,,2]})"}) {
        const auto r = CallArgs::parse(text, kBytesKey);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
    }
}

// The optional readers are included because they must fail here too: a raw payload is not the same
// as an absent key, for which they would return no value.
TEST(CallArguments, ARawBytesPayloadRefusesEveryKind) {
    CallArgs raw = CallArgs::raw_bytes_payload();
    const std::string reason = "command cmd expected a value for key k but the IPC call used a bytes payload";
    const std::string expected = "invalid args `k` for command `cmd`: " + reason;
    EXPECT_EQ(read_text_arg("cmd", "k", raw).error(), expected);
    EXPECT_EQ(read_optional_text_arg("cmd", "k", raw).error(), expected);
    EXPECT_EQ(read_i64_arg("cmd", "k", raw).error(), expected);
    EXPECT_EQ(read_optional_u64_arg("cmd", "k", raw).error(), expected);
    EXPECT_EQ(read_bool_arg("cmd", "k", raw).error(), expected);
    EXPECT_EQ(read_bytes_arg("cmd", "k", raw).error(), expected);
    EXPECT_EQ(read_object_arg("cmd", "k", raw, read_string).error(), expected);
}

// Such a text parses without error and then acts like an empty object: a required key is missing
// and an optional one has no value. The string "k" is there to show that a value equal to the key
// does not count as a member.
TEST(CallArguments, AnythingButAnObjectHasNoMembers) {
    for (const char* text : {"[1]", "null", "\"k\"", "3"}) {
        auto args = CallArgs::parse(text);
        ASSERT_TRUE(args.ok()) << text;
        EXPECT_EQ(read_i64_arg("cmd", "k", *args).error(),
                  "invalid args `k` for command `cmd`: command cmd missing required key k");
        EXPECT_EQ(read_optional_text_arg("cmd", "k", *args).value(), std::nullopt);
    }
}

}  // namespace
}  // namespace kovalo::lib
