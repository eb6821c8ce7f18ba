// Feeds arbitrary bytes, under each import extension's hint, to the import decoding: the probe, the
// decodability test and a whole conversion into an encoder that keeps nothing. Any crash, read out of
// bounds or undefined behaviour is a finding; refusing the input is the expected outcome.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "audio/import_decode/conversion.hpp"

namespace {

using namespace quorvale;

constexpr std::array<std::string_view, 8> hints{"mp3", "wav", "flac", "ogg", "m4a", "aiff", "caf", ""};

// Counts what it is given, as a file that is never written.
class DiscardingEncoder final : public audio::encoder::AudioEncoder {
public:
    base::Status push(std::span<const float> samples) override {
        for (float sample : samples) {
            if (!std::isfinite(sample)) {
                __builtin_trap();  // an infinity or NaN would silence the rest of the resampled stream
            }
        }
        count_ += samples.size();
        return {};
    }
    base::Result<std::uint64_t> finish() override { return count_; }

private:
    std::uint64_t count_ = 0;
};

platform::UniqueFd memory_file(const std::uint8_t* data, std::size_t size) {
    platform::UniqueFd fd(::memfd_create("fuzz-input", MFD_CLOEXEC));
    std::size_t done = 0;
    while (fd && done < size) {
        const ssize_t put = ::write(fd.get(), data + done, size - done);
        if (put <= 0) {
            return {};
        }
        done += static_cast<std::size_t>(put);
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view hint = hints[data[0] % hints.size()];
    const auto open = [&]() {
        return audio::import_decode::AudioFile::open(memory_file(data + 1, size - 1),
                                                     hint.empty() ? std::nullopt : std::optional(hint));
    };
    if (auto file = open()) {
        (void)audio::import_decode::check_decodable(*file);
    }
    if (auto file = open()) {
        const audio::encoder::EncoderFactory discard =
            [](const std::filesystem::path&, std::uint32_t,
               std::uint16_t) -> base::Result<std::unique_ptr<audio::encoder::AudioEncoder>> {
            return std::make_unique<DiscardingEncoder>();
        };
        // A minute of output at most, so that a tiny input that claims hours stays quick.
        (void)audio::import_decode::convert_to_m4a(*file, "/nonexistent/audio.m4a.partial", discard, 60);
    }
    return 0;
}
