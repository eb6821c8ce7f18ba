#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvale::testing {

// Builds tar archives in memory, well-formed or deliberately not, for the package reader's tests.
class TarBuilder {
public:
    // One ustar member; `type` is the header's type flag ('0' file, '5' folder, '2' symlink, ...).
    TarBuilder& entry(std::string_view name, char type, std::string_view content = {},
                      std::string_view link = {}, std::uint32_t mode = 0644);
    TarBuilder& file(std::string_view name, std::string_view content, std::uint32_t mode = 0644) {
        return entry(name, '0', content, {}, mode);
    }
    TarBuilder& folder(std::string_view name) { return entry(name, '5', {}, {}, 0755); }
    TarBuilder& symlink(std::string_view name, std::string_view target) {
        return entry(name, '2', {}, target, 0777);
    }
    // A pax extended header giving the next member's path.
    TarBuilder& pax_path(std::string_view path);
    // A GNU long-name member giving the next member's name.
    TarBuilder& gnu_long_name(std::string_view name);

    // The archive with its two closing zero blocks.
    std::string finish() const;
    // The archive so far, with no end.
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

std::span<const std::uint8_t> as_bytes(std::string_view text);

}  // namespace quorvale::testing
