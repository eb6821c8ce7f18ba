#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvale::testing {

// A file system of a few kilobytes mounted over a folder (a tmpfs of that size), to fill up at will;
// unmounted on destruction. Mounting needs the right to mount (root); without it, problem() says why.
class SmallFileSystem {
public:
    SmallFileSystem(std::filesystem::path folder, std::size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::optional<std::string>& problem() const { return problem_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> problem_;
};

}  // namespace quorvale::testing
