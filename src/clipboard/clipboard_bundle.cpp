#include "clipboard/clipboard_bundle.hpp"

#include "base/clock.hpp"
#include "base/hex.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

#include <array>
#include <memory>
#include <openssl/evp.h>

namespace velmora::clipboard {

namespace {

using platform::ClipboardFormat;

std::optional<std::string> read_text(platform::ClipboardReader& reader, ClipboardFormat format)
{
    auto bytes = reader.read(format);
    if (!bytes) {
        VELMORA_DEBUG(log_targets::clipboard, "clipboard {} could not be read: {}",
            platform::clipboard_format_name(format), bytes.error());
        return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    // The wire carries text as UTF-8; anything else is left out rather than altered.
    if (!is_valid_utf8(text)) {
        VELMORA_DEBUG(
            log_targets::clipboard, "clipboard {} is not UTF-8", platform::clipboard_format_name(format));
        return std::nullopt;
    }
    return text;
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

void add_field(EVP_MD_CTX* context, const void* data, std::size_t length)
{
    std::array<std::uint8_t, 8> prefix {};
    for (std::size_t index = 0; index < prefix.size(); ++index)
        prefix[index] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(length) >> (8 * index));
    EVP_DigestUpdate(context, prefix.data(), prefix.size());
    EVP_DigestUpdate(context, data, length);
}

} // namespace

std::optional<protocol::ClipboardBundle> read_clipboard_bundle(
    platform::ClipboardReader& reader, std::string_view origin_device_id, RandomSource& random)
{
    auto formats = reader.available_formats();
    if (!formats) {
        VELMORA_DEBUG(log_targets::clipboard, "clipboard formats could not be read: {}", formats.error());
        return std::nullopt;
    }
    protocol::ClipboardBundle bundle;
    for (ClipboardFormat format : *formats) {
        switch (format) {
        case ClipboardFormat::Text:
            bundle.text = read_text(reader, format);
            break;
        case ClipboardFormat::Html:
            bundle.html = read_text(reader, format);
            break;
        case ClipboardFormat::Rtf:
            bundle.rtf = read_text(reader, format);
            break;
        case ClipboardFormat::Png: {
            auto bytes = reader.read(format);
            if (bytes)
                bundle.png = std::move(*bytes);
            else
                VELMORA_DEBUG(log_targets::clipboard, "clipboard png could not be read: {}", bytes.error());
            break;
        }
        }
    }
    if (!has_any_clipboard_format(bundle)) return std::nullopt;
    bundle.id = new_uuid_v4(random);
    bundle.origin_device_id = std::string(origin_device_id);
    bundle.created_at_ms = epoch_millis_now();
    return bundle;
}

std::string fingerprint_clipboard_bundle(const protocol::ClipboardBundle& bundle)
{
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    if (bundle.text) add_field(context.get(), bundle.text->data(), bundle.text->size());
    if (bundle.html) add_field(context.get(), bundle.html->data(), bundle.html->size());
    if (bundle.rtf) add_field(context.get(), bundle.rtf->data(), bundle.rtf->size());
    if (bundle.png) add_field(context.get(), bundle.png->data(), bundle.png->size());
    std::array<std::uint8_t, 32> digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return to_lower_hex(digest);
}

std::vector<std::string> clipboard_bundle_formats(const protocol::ClipboardBundle& bundle)
{
    std::vector<std::string> formats;
    if (bundle.text) formats.emplace_back("text/plain");
    if (bundle.html) formats.emplace_back("text/html");
    if (bundle.rtf) formats.emplace_back("text/rtf");
    if (bundle.png) formats.emplace_back("image/png");
    return formats;
}

bool has_any_clipboard_format(const protocol::ClipboardBundle& bundle)
{
    return bundle.text || bundle.html || bundle.rtf || bundle.png;
}

std::size_t clipboard_bundle_bytes(const protocol::ClipboardBundle& bundle)
{
    return (bundle.text ? bundle.text->size() : 0) + (bundle.html ? bundle.html->size() : 0)
        + (bundle.rtf ? bundle.rtf->size() : 0) + (bundle.png ? bundle.png->size() : 0);
}

} // namespace velmora::clipboard
