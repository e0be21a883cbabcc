#include "base/uuid.hpp"
#include "clipboard/clipboard_bundle.hpp"
#include "platform/sim/sim_clipboard.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace velmora::clipboard {
namespace {

using platform::ClipboardContent;
using platform::ClipboardFormat;
using protocol::ClipboardBundle;

std::string sha256_hex(const std::vector<std::uint8_t>& bytes)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(ClipboardFingerprint, TextAbcIsTheDigestOfItsLengthAndBytes)
{
    ClipboardBundle bundle;
    bundle.text = "abc";
    EXPECT_EQ(fingerprint_clipboard_bundle(bundle), sha256_hex({ 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c' }));
}

TEST(ClipboardFingerprint, DependsOnContentAloneAndOnWhichFieldHoldsIt)
{
    ClipboardBundle first;
    first.id = "one";
    first.origin_device_id = "a";
    first.created_at_ms = 1;
    first.text = "x";
    ClipboardBundle second = first;
    second.id = "two";
    second.origin_device_id = "b";
    second.created_at_ms = 2;
    EXPECT_EQ(fingerprint_clipboard_bundle(first), fingerprint_clipboard_bundle(second));

    // An empty RTF beside the text is other content.
    ClipboardBundle with_empty_rtf = first;
    with_empty_rtf.rtf = "";
    EXPECT_NE(fingerprint_clipboard_bundle(first), fingerprint_clipboard_bundle(with_empty_rtf));
    // Length prefixes keep field boundaries apart: "ab"+"c" is not "a"+"bc".
    ClipboardBundle split_one;
    split_one.text = "ab";
    split_one.html = "c";
    ClipboardBundle split_two;
    split_two.text = "a";
    split_two.html = "bc";
    EXPECT_NE(fingerprint_clipboard_bundle(split_one), fingerprint_clipboard_bundle(split_two));
}

TEST(ClipboardFormats, NamesThePresentFieldsInOrder)
{
    ClipboardBundle bundle;
    bundle.png = std::vector<std::uint8_t> { 1 };
    bundle.text = "t";
    bundle.rtf = "r";
    EXPECT_EQ(clipboard_bundle_formats(bundle),
        (std::vector<std::string> { "text/plain", "text/rtf", "image/png" }));
    EXPECT_TRUE(clipboard_bundle_formats(ClipboardBundle {}).empty());
}

TEST(ReadClipboardBundle, ReadsEveryHeldFormatWithANewIdAndTheOrigin)
{
    platform::SimClipboard clipboard;
    clipboard.copy_from_other_program(ClipboardContent {
        "hello", "<b>hello</b>", "{\\rtf1 hello}", std::vector<std::uint8_t> { 0x89, 'P' }, {} });
    auto reader = clipboard.open_reader();
    ASSERT_TRUE(reader);
    auto first = read_clipboard_bundle(**reader, "origin");
    auto second = read_clipboard_bundle(**reader, "origin");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, "hello");
    EXPECT_EQ(first->html, "<b>hello</b>");
    EXPECT_EQ(first->rtf, "{\\rtf1 hello}");
    EXPECT_EQ(first->png, (std::vector<std::uint8_t> { 0x89, 'P' }));
    EXPECT_EQ(first->origin_device_id, "origin");
    EXPECT_TRUE(parse_uuid(first->id));
    EXPECT_NE(first->id, second->id);
    EXPECT_GT(first->created_at_ms, 1'600'000'000'000u);
}

TEST(ReadClipboardBundle, AFormatThatCannotBeReadIsLeftOut)
{
    struct Case {
        const char* reason;
        ClipboardContent content;
        std::optional<ClipboardFormat> failing;
        std::vector<std::string> formats; // empty: no bundle at all
    };
    const std::vector<Case> cases {
        { "nothing on the clipboard", {}, std::nullopt, {} },
        { "the only format fails", { "t", {}, {}, {}, {} }, ClipboardFormat::Text, {} },
        { "one of two fails", { "t", "<i>h</i>", {}, {}, {} }, ClipboardFormat::Html, { "text/plain" } },
        { "text that is not UTF-8", { std::string("\xff\xfe"), {}, "{\\rtf1}", {}, {} }, std::nullopt,
            { "text/rtf" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        platform::SimClipboard clipboard;
        clipboard.copy_from_other_program(test.content);
        if (test.failing) clipboard.fail_reads_of(*test.failing, true);
        auto reader = clipboard.open_reader();
        ASSERT_TRUE(reader);
        auto bundle = read_clipboard_bundle(**reader, "origin");
        if (test.formats.empty()) {
            EXPECT_FALSE(bundle);
        } else {
            ASSERT_TRUE(bundle);
            EXPECT_EQ(clipboard_bundle_formats(*bundle), test.formats);
        }
    }
}

} // namespace
} // namespace velmora::clipboard
