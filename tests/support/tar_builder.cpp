/*
 * Builds an archive by appending to one string: entry writes a 512-byte header, the content and
 * its padding, and the long-name helpers go through entry with type flags of their own. Call such
 * a helper right before the member it names.
 */
#include "support/tar_builder.hpp"

#include <cstdio>
#include <cstring>

namespace quorvale::testing {
namespace {

constexpr std::size_t block = 512;

// Text longer than the field is cut; shorter text keeps the header's zeros behind it.
void put(std::string& header, std::size_t offset, std::string_view text, std::size_t length) {
    std::memcpy(header.data() + offset, text.data(), std::min(text.size(), length));
}

// Writes length - 1 digits and leaves the last byte zero: 0644 in 8 bytes becomes "0000644".
void put_octal(std::string& header, std::size_t offset, std::size_t length, std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(length - 1),
                  static_cast<unsigned long long>(value));
    put(header, offset, text, length - 1);
}

}  // namespace

TarBuilder& TarBuilder::entry(std::string_view name, char type, std::string_view content,
                              std::string_view link, std::uint32_t mode) {
    std::string header(block, '\0');
    put(header, 0, name, 100);
    put_octal(header, 100, 8, mode);
    put_octal(header, 108, 8, 0);
    put_octal(header, 116, 8, 0);
    put_octal(header, 124, 12, content.size());
    put_octal(header, 136, 12, 0);
    header[156] = type;
    put(header, 157, link, 100);
    // The literal is split so that the digits do not join the \0 escape.
    put(header, 257,
        std::string_view("ustar\0"
                         "00",
                         8),
        8);
    // The checksum counts its own field as spaces, so this follows all other fields.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) {
        sum += static_cast<unsigned char>(c);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    std::memcpy(header.data() + 148, checksum, 7);
    bytes_ += header;
    bytes_ += content;
    // The outer remainder avoids a whole block of padding: 100 bytes get 412, 512 get none.
    bytes_.append((block - content.size() % block) % block, '\0');
    return *this;
}

TarBuilder& TarBuilder::pax_path(std::string_view path) {
    std::string record = " path=" + std::string(path) + "\n";
    std::size_t length = record.size();
    // The length counts its own digits, so it is repeated until stable: a 91-byte path goes 98,
    // 100, 101.
    while (std::to_string(length).size() + record.size() != length) {
        length = std::to_string(length).size() + record.size();
    }
    return entry("PaxHeader", 'x', std::to_string(length) + record);
}

TarBuilder& TarBuilder::gnu_long_name(std::string_view name) {
    return entry("././@LongLink", 'L', std::string(name) + '\0');
}

std::string TarBuilder::finish() const {
    return bytes_ + std::string(2 * block, '\0');
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quorvale::testing
