// The updater against a loopback HTTPS server with its own certificate
// authority, release manifest and minisign key pair, all made by the test.
#include "platform/updater.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/https_test_server.h"
#include "support/temp_dir.h"

namespace kovalo::platform {
namespace {

namespace fs = std::filesystem;
using test::HttpsReply;
using test::HttpsTestServer;
using test::TempDir;

// libsodium ends its output with a NUL and needs room for it, so the string is sized by
// ENCODED_LEN, which counts that byte. Three bytes in give four characters and the NUL, five in
// all, cut back to four. The padded standard alphabet chosen here must stay the one that
// with_trusted_comment decodes.
std::string base64(const void* data, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}
std::string base64(std::string_view text) { return base64(text.data(), text.size()); }

// A minisign key pair, writing its files the way minisign does.
struct SigningKey {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    unsigned char key_id[8];

    // Each object draws a fresh random pair and a random id, so two SigningKey values in one test
    // stand for two unrelated signers.
    SigningKey() {
        // Has to run before the key and random calls below. It returns 1 when the library is
        // already set up, so a second key in the same process passes and only a negative result is
        // a failure.
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        crypto_sign_keypair(public_key, secret_key);
        randombytes_buf(key_id, sizeof key_id);
    }

    // The build setting: the public-key file in Base64.
    std::string pubkey_setting() const {
        // The raw key is 2 letters, 8 id bytes and 32 key bytes: 42 bytes, or 56 Base64
        // characters. It is encoded twice, first as the second line of the key file and then with
        // the whole file around it.
        std::string raw = "Ed";
        raw.append(reinterpret_cast<const char*>(key_id), 8);
        raw.append(reinterpret_cast<const char*>(public_key), sizeof public_key);
        return base64("untrusted comment: minisign public key test\n" + base64(raw) + "\n");
    }

    // The manifest's signature: the signature file in Base64.
    std::string sign(std::string_view file, std::string_view trusted_comment, bool prehashed = true) const {
        // The digest is the 64-byte unkeyed BLAKE2b hash of the file. It is computed in both forms
        // but signed only in the prehashed one.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                           nullptr, 0);
        unsigned char sig[crypto_sign_BYTES];
        // The same secret key signs either the digest or the file's own bytes. The letters put
        // before the key id below must agree with this choice, because they tell a verifier which
        // of the two was signed.
        if (prehashed)
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, secret_key);
        else
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                                 secret_key);
        // The signature line holds 2 letters, 8 id bytes and 64 signature bytes, 74 in all. The id
        // sits outside what is signed, so it only says which key to try and proves nothing by
        // itself.
        std::string line = prehashed ? "ED" : "Ed";
        line.append(reinterpret_cast<const char*>(key_id), 8);
        line.append(reinterpret_cast<const char*>(sig), sizeof sig);
        // The second signature covers the first signature's bytes followed by the trusted comment,
        // without its "trusted comment: " label. That ties the comment to this one signature:
        // changing the comment, or moving it to another signature, breaks the second signature
        // while the first still holds.
        std::string comment(reinterpret_cast<const char*>(sig), sizeof sig);
        comment.append(trusted_comment);
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(comment.data()), comment.size(),
                             secret_key);
        // Four lines in minisign's order: untrusted comment, signature line, trusted comment,
        // second signature. The outer Base64 turns them into a single string that fits in a JSON
        // field.
        return base64("untrusted comment: signature from minisign secret key\n" + base64(line) +
                      "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global, sizeof global) +
                      "\n");
    }
};

// The span borrows the text's memory, so the string behind it has to outlive the call that
// receives the span.
std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Binary mode and stream-buffer iterators keep each byte, blanks and zeros included. A file that
// cannot be opened reads as an empty string, so comparing the result with known content still
// fails.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Directory iteration has no fixed order, hence the sort before the names are compared with a
// list. Hidden files are listed too, so a leftover temporary file shows up whatever its name.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Root writes into any folder whatever its mode; while this lives, the
// calling thread (where the updater writes) obeys the folder's mode again.
class WithoutFileOverride {
public:
    // Only the effective set is lowered. The permitted set keeps the three capabilities, which is
    // what allows the destructor to raise them again. For a thread that does not hold them,
    // clearing the bits changes nothing.
    WithoutFileOverride() {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Capability numbers 0 to 31 live in the first element, and these three are 1, 2 and 3, so
        // the mask clears the value 14 there and leaves the second element as it was.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &header_, lowered);
    }
    ~WithoutFileOverride() { syscall(SYS_capset, &header_, saved_); }

private:
    // Version 3 of the interface carries 64 capability bits in two 32-bit elements, so both arrays
    // must have two entries. The pid of 0 means the calling thread; other threads keep their
    // rights.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

TEST(SemanticVersionOrder, FollowsSemanticVersioningPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a <=> b
    };
    // Several rows are picked so that a plain text comparison would give the opposite answer: as
    // text "1.10.0" sorts before "1.9.0", and "beta.11" before "beta.2".
    const Case cases[] = {
        {"1.0.1", "1.0.0", 1},
        {"1.0.0", "1.0.0", 0},
        {"0.9.9", "1.0.0", -1},
        {"1.10.0", "1.9.0", 1},        // numbers, not texts
        {"2.0.0", "1.99.99", 1},
        {"1.0.0-rc.1", "1.0.0", -1},   // a pre-release comes before its release
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric identifiers below alphanumeric ones
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},
        {"1.0.0+build.7", "1.0.0", 0},  // build metadata has no order
        {"v1.0.1", "1.0.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = parse_semantic_version(c.a), b = parse_semantic_version(c.b);
        // Stops the test before the dereferences below if either text failed to parse.
        ASSERT_TRUE(a && b);
        const auto got = compare_versions(*a, *b);
        // The comparison result is folded to -1, 0 or 1 so that it can be checked against the
        // table's plain integer.
        EXPECT_EQ(got < 0 ? -1 : got > 0 ? 1 : 0, c.order);
    }
    // Each text breaks one rule of the format: too few or too many numbers, a leading zero in a
    // number or a numeric identifier, an empty pre-release or build part, a letter among the
    // numbers, a trailing blank, a sign.
    for (const char* bad :
         {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.a.0", "1.0.0+", "1.0.0 ", "-1.0.0"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// The signature setting with its trusted comment line replaced after signing.
std::string with_trusted_comment(const std::string& signature, std::string_view comment) {
    // Decoded data is shorter than its Base64 text, so a buffer of the encoded size is enough; the
    // real length comes back separately and trims it.
    std::string text(signature.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), signature.data(), signature.size(),
                      nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    text.resize(length);
    // The search starts at the end of the first line because "untrusted comment: " there also
    // contains "trusted comment: ". The 17 is the length of that label, so the position is the
    // comment's first character.
    const std::size_t from = text.find("trusted comment: ", text.find('\n')) + 17;
    // Only the text up to the line's end is replaced. The second signature on the next line stays
    // as made for the old comment, so it no longer fits.
    text.replace(from, text.find('\n', from) - from, comment);
    return base64(text);
}

TEST(UpdateSignature, HoldsOnlyForTheSignedFileUnderTheTrustedKeyAndItsName) {
    const SigningKey key, other;
    // The impostor has the other pair's keys under the trusted id. A check of the id alone would
    // let it through, so it must fail at the signature itself, while the plain other key is
    // already told apart by its id.
    SigningKey impostor = other;  // another key that claims the trusted key's id
    std::memcpy(impostor.key_id, key.key_id, 8);
    const std::string file = "new program";
    // The fields of a trusted comment are separated by a tab, and the field starting with "file:"
    // carries the name that the signature was made for.
    const std::string comment = "timestamp:1767000000\tfile:kovalo-1.0.1";
    const std::string good = key.sign(file, comment);

    struct Case {
        const char* shows;
        std::string file;
        std::string signature;
        const char* file_name;
        const char* error;  // null: verifies
    };
    // Each failing row is wrong in one respect, so its message shows which check refused it. The
    // changed comment names kovalo-9.9.9 and the row expects that same name, so the name check has
    // nothing to object to and the second signature must catch it. The name kovalo-1.0.10 begins
    // with kovalo-1.0.1, which a comparison by prefix would accept.
    const Case cases[] = {
        {"the signed file", file, good, "kovalo-1.0.1", nullptr},
        {"a signature over the file itself (legacy form)", file, key.sign(file, comment, false), "kovalo-1.0.1",
         nullptr},
        {"the comment's fields in another order", file, key.sign(file, "file:kovalo-1.0.1\ttimestamp:1"),
         "kovalo-1.0.1", nullptr},
        {"another file", "new programme", good, "kovalo-1.0.1", "does not match"},
        {"another key", file, other.sign(file, comment), "kovalo-1.0.1", "another key"},
        {"another key under the trusted key's id", file, impostor.sign(file, comment), "kovalo-1.0.1",
         "does not match"},
        {"a trusted comment changed after signing", file, with_trusted_comment(good, "file:kovalo-9.9.9"),
         "kovalo-9.9.9", "not signed"},
        {"made for an older file", file, key.sign(file, "timestamp:1\tfile:kovalo-0.9.0"), "kovalo-1.0.1",
         "another file"},
        {"a name that only begins like the file's", file, key.sign(file, "file:kovalo-1.0.10"), "kovalo-1.0.1",
         "another file"},
        {"no file named", file, key.sign(file, "timestamp:1"), "kovalo-1.0.1", "another file"},
        {"not a signature", file, base64("hello"), "kovalo-1.0.1", "not readable"},
        {"not Base64", file, "@@@", "kovalo-1.0.1", "not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // The trusted key is the same for each row; what varies is the file, the signature and the
        // expected name.
        const auto got = verify_update_signature(bytes_of(c.file), c.signature, key.pubkey_setting(), c.file_name);
        if (!c.error) {
            EXPECT_TRUE(got.ok()) << got.error();
        } else {
            ASSERT_FALSE(got.ok());
            // Looks for a fragment rather than the full message, which leaves the wording free but
            // still tells one reason for refusal from another.
            EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        }
    }
    EXPECT_FALSE(verify_update_signature(bytes_of(file), good, "not a key", "kovalo-1.0.1").ok());
}

// Public members: the case tables arrange the fixture through lambdas.
class UpdaterAgainstServer : public ::testing::Test {
public:
    // Runs before each test on a new fixture with its own temporary folder, so no test sees a
    // program that another one replaced.
    void SetUp() override {
        fs::create_directories(program_.parent_path());
        std::ofstream(program_, std::ios::binary) << kOldProgram;
        fs::permissions(program_, fs::perms(0755));
    }
    // Runs even when a test stops at a failed assertion. Deleting a folder's entries needs write
    // permission on the folder, so a mode of 0555 left behind would hinder the removal of the
    // temporary folder.
    void TearDown() override { fs::permissions(program_.parent_path(), fs::perms(0755)); }

    // Returns a new value at each call, so a case can change its copy without affecting the next.
    // The target must match a key under the manifest's "platforms", and the CA file must be the
    // one this server wrote.
    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.manifest_url = server_.url("/releases/latest.json");
        s.pubkey = key_.pubkey_setting();
        s.current_version = "1.0.0";
        s.target = "linux-x86_64";
        s.program_file = program_;
        s.trusted_ca_file = ca_file_.string();
        return s;
    }

    // A manifest offering `version` with the file `name`, served as `file`.
    void publish(const std::string& version, const std::string& name, const std::string& file,
                 std::optional<std::string> signature = std::nullopt, std::string notes = "Faster imports") {
        // Unless a signature is passed in, the file is signed with the fixture's key under its own
        // name, giving a release that verifies. The Windows entry has an unusable signature, so
        // picking the wrong platform's entry would make an install fail.
        const nlohmann::json manifest = {
            {"version", version},
            {"notes", notes},
            {"pub_date", "2026-12-20T09:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", server_.url("/files/" + name)},
                {"signature", signature.value_or(key_.sign(file, "timestamp:1767000000\tfile:" + name))}}},
              {"windows-x86_64", {{"url", server_.url("/files/other.exe")}, {"signature", "x"}}}}}};
        // The manifest and the file are separate replies, so a test can replace either one after
        // publishing and leave the other intact.
        server_.set_reply("/releases/latest.json", HttpsReply{200, manifest.dump(), std::nullopt});
        server_.set_reply("/files/" + name, HttpsReply{200, file, std::nullopt});
    }

    void expect_old_program_untouched() const {
        // Content and folder listing are checked together: an install that fails halfway could
        // keep the program and still leave a partial file beside it.
        EXPECT_EQ(read_file(program_), kOldProgram);
        EXPECT_EQ(folder_entries(program_.parent_path()), std::vector<std::string>{"kovalo"})
            << "no temporary file is left behind";
    }

    static constexpr const char* kOldProgram = "#!/bin/sh\necho old\n";
    // The order of these members matters. The CA path, the server and the program path are built
    // from the temporary folder, so it comes first; destruction runs in reverse, so the server is
    // gone before the folder is.
    TempDir tmp_;
    fs::path ca_file_ = tmp_ / "ca.pem";
    HttpsTestServer server_{ca_file_, {"127.0.0.1", "localhost"}};
    SigningKey key_;
    fs::path program_ = tmp_ / "bin" / "kovalo";
};

TEST_F(UpdaterAgainstServer, FindsANewerReleaseAndInstallsItsFileByteForByte) {
    std::string file(200000, '\0');
    // Gives a pattern of all values from 0 to 250 that repeats after 251 bytes: 0, 131, 11 and so
    // on. Since 251 is an odd prime, losing or repeating a block whose size is a power of two
    // shifts the pattern and the comparison fails.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 131 % 251);
    publish("1.0.1", "kovalo-1.0.1", file);

    Updater updater(settings());
    auto description = updater.check();
    ASSERT_TRUE(description.ok()) << description.error();
    ASSERT_TRUE(description->is_object());
    // The manifest's "notes" and "pub_date" come back under the names "body" and "date", next to
    // the current version from the settings.
    EXPECT_EQ((*description)["available"], true);
    EXPECT_EQ((*description)["currentVersion"], "1.0.0");
    EXPECT_EQ((*description)["version"], "1.0.1");
    EXPECT_EQ((*description)["body"], "Faster imports");
    EXPECT_EQ((*description)["date"], "2026-12-20T09:00:00Z");
    EXPECT_EQ(server_.requests("/releases/latest.json"), 1);

    std::vector<DownloadEvent> events;
    // The "rid" from the description is the sole link between the two steps: the install gets no
    // address, version or signature from the caller.
    const auto installed = updater.download_and_install((*description)["rid"].get<std::uint64_t>(),
                                                        [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_file(program_), file);
    EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms(0755)) << "still executable";
    EXPECT_EQ(folder_entries(program_.parent_path()), std::vector<std::string>{"kovalo"});

    // The least possible run is one Started, one Progress and one Finished event. How many
    // Progress events arrive depends on how the transfer is split, so their lengths are added up
    // instead of counted.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, file.size());
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    std::uint64_t received = 0;
    for (const auto& e : events)
        if (e.kind == DownloadEvent::Kind::Progress) received += e.chunk_length;
    EXPECT_EQ(received, file.size());
    // The JSON library sorts object keys by default, which is why "data" comes before "event" in
    // the expected text.
    EXPECT_EQ(download_event_json(events.front()).dump(),
              R"({"data":{"contentLength":200000},"event":"Started"})");

    EXPECT_FALSE(updater.download_and_install(999, nullptr).ok()) << "an unknown resource id";
}

TEST_F(UpdaterAgainstServer, OffersNothingThatIsNotNewer) {
    // The list covers equal, older, a pre-release of the current version, and the current version
    // with build metadata, which compares as equal to 1.0.0 and so is not newer.
    for (const char* version : {"1.0.0", "0.9.9", "1.0.0-rc.2", "1.0.0+rebuilt"}) {
        SCOPED_TRACE(version);
        publish(version, "kovalo-old", "old signed program");
        const auto found = check_for_update(settings());
        ASSERT_TRUE(found.ok()) << found.error();
        // Having nothing newer is a success that holds no offer, distinct from a check that
        // failed.
        EXPECT_FALSE(found->has_value());
    }
    // An offer that claims an older version is refused before anything is
    // fetched, whoever made it.
    UpdateOffer offer;
    offer.version = "0.9.0";
    offer.url = server_.url("/files/kovalo-old");
    // The signature is valid for what the server has under this path and names the right file, so
    // the version is the one thing left to refuse.
    offer.signature = key_.sign("old signed program", "file:kovalo-old");
    EXPECT_FALSE(download_and_install(settings(), offer, nullptr).ok());
    // The count covers the whole test, so it also shows that none of the checks in the loop
    // fetched the file.
    EXPECT_EQ(server_.requests("/files/kovalo-old"), 0);
    expect_old_program_untouched();
}

TEST_F(UpdaterAgainstServer, EveryFailedInstallLeavesTheOldProgram) {
    const std::string file = "#!/bin/sh\necho new\n";
    const SigningKey other;
    struct Case {
        const char* shows;
        // Gets the fixture to change what is served and the settings to change how the updater
        // runs. The lambdas hold references to the locals above, which outlive the loop that calls
        // them.
        std::function<void(UpdaterAgainstServer&, UpdaterSettings&)> arrange;
        const char* error;
    };
    const Case cases[] = {
        {"a bad signature",
         [&](UpdaterAgainstServer& t, UpdaterSettings&) {
             // The key and the file name are right but the signed content is not, so the refusal
             // comes from the signature over the downloaded bytes.
             t.publish("1.0.1", "kovalo-1.0.1", file, t.key_.sign("something else", "file:kovalo-1.0.1"));
         },
         "does not match"},
        {"another key",
         [&](UpdaterAgainstServer& t, UpdaterSettings&) {
             t.publish("1.0.1", "kovalo-1.0.1", file, other.sign(file, "file:kovalo-1.0.1"));
         },
         "another key"},
        {"an older signed file offered as new",
         [&](UpdaterAgainstServer& t, UpdaterSettings&) {
             // The signature is genuine for exactly these bytes. Only the name in its trusted
             // comment gives away that the manifest offers an old file under a new version.
             t.publish("1.0.1", "kovalo-1.0.1", file, t.key_.sign(file, "timestamp:1\tfile:kovalo-0.9.0"));
         },
         "another file"},
        {"an oversized file",
         [&](UpdaterAgainstServer& t, UpdaterSettings& s) {
             t.publish("1.0.1", "kovalo-1.0.1", file);
             // The file has 19 bytes and the limit becomes 18, the smallest excess possible.
             s.max_download_bytes = file.size() - 1;
         },
         "larger than"},
        {"a truncated download",
         [&](UpdaterAgainstServer& t, UpdaterSettings&) {
             t.publish("1.0.1", "kovalo-1.0.1", file);
             // Announces 119 bytes, sends 19 and closes the connection, so the shortfall has to be
             // noticed from the announced length.
             t.server_.set_reply("/files/kovalo-1.0.1", HttpsReply{200, file, file.size() + 100});
         },
         "Could not download the update"},
        {"a missing file",
         [&](UpdaterAgainstServer& t, UpdaterSettings&) {
             t.publish("1.0.1", "kovalo-1.0.1", file);
             t.server_.set_reply("/files/kovalo-1.0.1", HttpsReply{404, "gone", std::nullopt});
         },
         "HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        UpdaterSettings s = settings();
        c.arrange(*this, s);
        const auto found = check_for_update(s);
        // In each case the check itself must succeed with an offer, so the failure that follows
        // belongs to the install.
        ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "no offer" : found.error());
        const auto installed = download_and_install(s, **found, nullptr);
        ASSERT_FALSE(installed.ok());
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        expect_old_program_untouched();
    }
}

TEST_F(UpdaterAgainstServer, AProgramFolderThatIsNotWritableFailsCleanly) {
    const std::string file = "#!/bin/sh\necho new\n";
    publish("1.0.1", "kovalo-1.0.1", file);
    const auto found = check_for_update(settings());
    ASSERT_TRUE(found.ok() && found->has_value());
    // Set only after the check has succeeded. Creating or replacing a file in a folder needs write
    // permission on the folder, whatever the mode of the program file.
    fs::permissions(program_.parent_path(), fs::perms(0555));
    // A placeholder that is already a failure; its text lacks "Permission denied", so it could not
    // pass for the expected result if the call below were dropped.
    Result<void, std::string> installed = fail("not run");
    {
        // The inner block limits the lowered capabilities to the install. They are back before the
        // test restores the mode and reads the folder.
        WithoutFileOverride as_a_user;
        installed = download_and_install(settings(), **found, nullptr);
    }
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find("Permission denied"), std::string::npos) << installed.error();
    fs::permissions(program_.parent_path(), fs::perms(0755));
    expect_old_program_untouched();
}

TEST_F(UpdaterAgainstServer, ChecksFailWithoutATrustedServerOrAUsableManifest) {
    // This server has its own authority and a certificate for update.invalid alone, yet it is
    // reached at 127.0.0.1. Trusting its CA file therefore leaves the host name as the one
    // mismatch.
    HttpsTestServer other_host(tmp_ / "other-ca.pem", {"update.invalid"});
    other_host.set_reply("/releases/latest.json", HttpsReply{200, R"({"version":"1.0.1"})", std::nullopt});
    struct Case {
        const char* shows;
        std::function<void(UpdaterAgainstServer&, UpdaterSettings&)> arrange;
        const char* error;
        bool refused_before_asking;  // the manifest was never requested
    };
    const Case cases[] = {
        {"a certificate of an authority that the system does not trust",
         [](UpdaterAgainstServer&, UpdaterSettings& s) { s.trusted_ca_file.clear(); }, "certificate", true},
        {"a trusted certificate for another host",
         [&](UpdaterAgainstServer& t, UpdaterSettings& s) {
             s.manifest_url = other_host.url("/releases/latest.json");
             s.trusted_ca_file = (t.tmp_ / "other-ca.pem").string();
         },
         "host name", true},
        {"plain http",
         [](UpdaterAgainstServer& t, UpdaterSettings& s) {
             // Same address and port as the real manifest, with only the scheme changed, so the
             // refusal is about plain HTTP and not about an unreachable server.
             s.manifest_url = "http://127.0.0.1:" + std::to_string(t.server_.port()) + "/releases/latest.json";
         },
         "\"http\" not supported", true},
        {"no manifest",
         [](UpdaterAgainstServer& t, UpdaterSettings& s) { s.manifest_url = t.server_.url("/missing/latest.json"); },
         "HTTP 404", false},
        {"no update address", [](UpdaterAgainstServer&, UpdaterSettings& s) { s.manifest_url.clear(); },
         "No update address", true},
        {"no file for this platform", [](UpdaterAgainstServer&, UpdaterSettings& s) { s.target = "darwin-aarch64"; },
         "no file for this platform", false},
        {"a manifest that is not JSON",
         [](UpdaterAgainstServer& t, UpdaterSettings&) {
             t.server_.set_reply("/releases/latest.json", HttpsReply{200, "<html>", std::nullopt});
         },
         "not readable", false},
        {"a version that is no semantic version",
         [](UpdaterAgainstServer& t, UpdaterSettings&) {
             t.server_.set_reply("/releases/latest.json", HttpsReply{200, R"({"version":"2.0"})", std::nullopt});
         },
         "no semantic version", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // Publishes a good release again for each case, since an earlier case may have put an
        // unusable manifest in its place.
        publish("1.0.1", "kovalo-1.0.1", "new");
        UpdaterSettings s = settings();
        c.arrange(*this, s);
        // Requests add up over the cases, so the count before the check is the baseline. Both
        // servers are summed because one case points the updater at the second one.
        const int asked = server_.requests("/releases/latest.json") + other_host.requests("/releases/latest.json");
        const auto found = check_for_update(s);
        ASSERT_FALSE(found.ok());
        EXPECT_NE(found.error().find(c.error), std::string::npos) << found.error();
        if (c.refused_before_asking) {
            EXPECT_EQ(server_.requests("/releases/latest.json") + other_host.requests("/releases/latest.json"), asked);
        }
    }
}

TEST(UpdaterCheck, AnUnreachableEndpointFailsAtOnce) {
    // A port that was just free: nothing listens there.
    int port;
    {
        TempDir tmp;
        HttpsTestServer gone(tmp / "ca.pem", {"127.0.0.1"});
        // The port is copied out before the block ends, where the server is destroyed and stops
        // listening.
        port = gone.port();
    }
    UpdaterSettings s;
    s.manifest_url = "https://127.0.0.1:" + std::to_string(port) + "/latest.json";
    s.current_version = "1.0.0";
    const auto started = std::chrono::steady_clock::now();
    const auto found = check_for_update(s);
    EXPECT_FALSE(found.ok());
    // Half the connect timeout separates a refusal reported at once from a client that waits or
    // retries until time runs out. The steady clock is not disturbed by changes to the system
    // time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, s.connect_timeout / 2)
        << "a refused connection is not waited out";
}

}  // namespace
}  // namespace kovalo::platform
