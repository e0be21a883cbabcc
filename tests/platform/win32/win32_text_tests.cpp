#include "platform/win32/win32_text.hpp"

#include <gtest/gtest.h>

namespace velmora::platform::win32 {
namespace {

TEST(Win32Text, ConvertsBetweenUtf8AndUtf16)
{
    struct Case {
        const char* reason;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        { "empty stays empty", "", L"" },
        { "ASCII is one unit per byte", "Velmora", L"Velmora" },
        { "two-byte letters are one unit", "O\xC3\xA9", L"O\u00E9" },
        { "typographic quotes (three bytes) are one unit", "\xE2\x80\x99", L"\u2019" },
        { "beyond the BMP is a surrogate pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00" },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(to_wide(row.utf8), row.wide) << row.reason;
        EXPECT_EQ(to_utf8(row.wide), row.utf8) << row.reason;
    }
}

TEST(Win32Text, BrokenInputBecomesReplacementCharacters)
{
    EXPECT_EQ(to_wide("a\xFF"
                      "b"),
        L"a\uFFFDb");
    EXPECT_EQ(to_utf8(std::wstring { L'a', static_cast<wchar_t>(0xD800), L'b' }),
        "a\xEF\xBF\xBD"
        "b");
}

TEST(Win32Text, ErrorsCarryTheSystemsTextAndTheirKind)
{
    struct Case {
        const char* reason;
        DWORD code;
        ErrorKind kind;
    };
    const Case cases[] = {
        { "a missing file is not found", ERROR_FILE_NOT_FOUND, ErrorKind::NotFound },
        { "a missing folder is not found", ERROR_PATH_NOT_FOUND, ErrorKind::NotFound },
        { "a refused access is refused", ERROR_ACCESS_DENIED, ErrorKind::Refused },
        { "a file in use is refused", ERROR_SHARING_VIOLATION, ErrorKind::Refused },
        { "any other failure is an I/O error", ERROR_GEN_FAILURE, ErrorKind::IoError },
    };
    for (const auto& row : cases) {
        const Error error = win32_error(row.code);
        EXPECT_EQ(error.kind(), row.kind) << row.reason;
        EXPECT_FALSE(error.message().empty()) << row.reason;
        // The chain adds its own separators: no line break or full stop of the system's.
        EXPECT_FALSE(error.message().ends_with('\n') || error.message().ends_with('.')) << row.reason;
    }
    const Error wrapped = win32_error("could not open state.json", ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(wrapped.kind(), ErrorKind::NotFound);
    EXPECT_EQ(
        wrapped.chain_text(), "could not open state.json: " + win32_error(ERROR_FILE_NOT_FOUND).message());
}

} // namespace
} // namespace velmora::platform::win32
