/*
 * Checks that a small window over a file returns the same bytes as the file, whatever order the
 * requests come in. One window serves all requests, so each starts from the state the previous one
 * left, including a failed one.
 */
#include "audio/file_window.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::audio {
namespace {

TEST(FileWindow, AnswersForwardsBackwardsAndAcrossItsEdgesWithTheFilesBytes) {
    testing::TempDir dir;
    std::string content(1000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The added i / 256 keeps the pattern from repeating every 256 bytes: offset 0 holds 0 and
        // offset 256 holds 1, so bytes from the wrong place show.
        content[i] = static_cast<char>(i * 7 + i / 256);
    }
    testing::write_file(dir / "file", content);
    const platform::UniqueFd fd(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // The window gets the bare descriptor, which fd keeps open for the whole test.
    FileWindow window(fd.get(), content.size(), 64);

    struct Request {
        std::uint64_t offset;
        std::size_t size;
    };
    // Inside the window, across its end, larger than it, behind it, at the file's end, empty.
    for (const Request request : std::initializer_list<Request>{
             {0, 10}, {5, 10}, {60, 10}, {500, 200}, {520, 30}, {100, 10}, {99, 12}, {990, 10}, {400, 0}}) {
        // With 64 bytes of window, 60+10 crosses the first edge, and 99+12 reaches one byte beyond
        // 100+10 on both sides.
        SCOPED_TRACE(::testing::Message() << request.offset << "+" << request.size);
        auto bytes = window.bytes_at(request.offset, request.size);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                  content.substr(request.offset, request.size));
    }

    // Past the end is an error, and what comes after it is still right.
    EXPECT_EQ(window.bytes_at(995, 10).error(), base::app_error_from_io(base::IoErrorKind::UnexpectedEof));
    // 100 bytes are more than the window holds.
    std::string copied(100, '\0');
    ASSERT_TRUE(
        window.read_at(900, std::span(reinterpret_cast<std::uint8_t*>(copied.data()), copied.size())));
    EXPECT_EQ(copied, content.substr(900));
    ASSERT_TRUE(window.read_at(3, std::span(reinterpret_cast<std::uint8_t*>(copied.data()), 5)));
    EXPECT_EQ(copied.substr(0, 5), content.substr(3, 5));
}

}  // namespace
}  // namespace quorvale::audio
