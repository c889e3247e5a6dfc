/*
 * Checks sealing and unsealing of a text with a key file, through real files in temporary folders.
 * Each test seals first, which must also leave a usable key file behind, then unseals with the
 * same or another key path. Seals that later steps depend on use ASSERT, so a failure there ends
 * the test instead of running on with an empty blob.
 */
#include "platform/sealed_data.h"
#include "tests/fakes/temp_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::readText;
using testsupport::TempFolder;
using testsupport::writeText;

namespace {

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    // A failed stat gives 0, so a missing key file fails the comparison with 0600.
    if (::stat(p.c_str(), &st) != 0) return 0;
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return st.st_mode & 0777;
}

} // namespace

TEST(SealedData, RoundTripKeepsNoPlainTextAndKeyIsPrivate) {
    TempFolder dir;
    // The test doesn't create "sub" itself; sealing has to manage that.
    const auto key = dir / "sub" / "account.key";
    const std::string plain = R"({"p":"Geheim-Passwort-123","u":"gladius"})";
    std::string blob;
    ASSERT_TRUE(platform::sealData(plain, key, blob));
    EXPECT_EQ(blob.find("Geheim-Passwort-123"), std::string::npos);
    EXPECT_EQ(blob.find("gladius"), std::string::npos);
    EXPECT_EQ(modeOf(key), 0600u);
    EXPECT_EQ(std::filesystem::file_size(key), 32u);

    std::string back;
    ASSERT_TRUE(platform::unsealData(blob, key, back));
    EXPECT_EQ(back, plain);

    // Two seals of the same text differ (fresh nonce each time) and both open.
    std::string blob2;
    ASSERT_TRUE(platform::sealData(plain, key, blob2));
    EXPECT_NE(blob, blob2);
    ASSERT_TRUE(platform::unsealData(blob2, key, back));
    EXPECT_EQ(back, plain);
}

TEST(SealedData, DamagedForeignOrKeylessBlobsDoNotOpen) {
    TempFolder dir;
    const auto key = dir / "account.key";
    std::string blob;
    ASSERT_TRUE(platform::sealData("secret text", key, blob));

    struct Case {
        const char* what;
        std::string blob;
    };
    std::string flipped = blob;
    // Flips one bit and keeps the length, so a size check alone can't catch it.
    flipped[flipped.size() / 2] ^= 0x01;
    std::string flippedTag = blob;
    flippedTag.back() ^= 0x80;
    const Case cases[] = {
        {"empty", ""},
        {"truncated", blob.substr(0, blob.size() - 1)},
        {"header only", blob.substr(0, 20)},
        {"flipped cipher byte", flipped},
        {"flipped tag byte", flippedTag},
        {"plain text", "{\"p\":\"x\",\"u\":\"y\"}"},
    };
    for (const Case& c : cases) {
        // A preset value shows that a refused blob leaves the output untouched.
        std::string out = "unchanged";
        EXPECT_FALSE(platform::unsealData(c.blob, key, out)) << c.what;
        EXPECT_EQ(out, "unchanged") << c.what;
    }

    // Another user's key (a different key file) and a missing key both refuse the blob.
    TempFolder other;
    std::string otherBlob;
    // Sealing here creates the second key file; without it the next check would only repeat the
    // missing-key case.
    ASSERT_TRUE(platform::sealData("x", other / "account.key", otherBlob));
    std::string out;
    EXPECT_FALSE(platform::unsealData(blob, other / "account.key", out));
    EXPECT_FALSE(platform::unsealData(blob, dir / "missing.key", out));
}

TEST(SealedData, BrokenKeyFileIsReplacedWhenSealing) {
    TempFolder dir;
    const auto key = dir / "account.key";
    writeText(key, "short");
    std::string blob, out;
    EXPECT_FALSE(platform::unsealData("whatever", key, out));
    ASSERT_TRUE(platform::sealData("text", key, blob));
    // Growing from 5 bytes to 32 shows that the broken key was replaced.
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
    ASSERT_TRUE(platform::unsealData(blob, key, out));
    EXPECT_EQ(out, "text");
}
