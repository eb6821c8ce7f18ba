#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::pipeline {

// A fresh bearer key for one local server run: 24 random bytes as 48 lower-case hexadecimal characters.
base::Result<std::string> make_writer_key();

// ".writer-key-" + this process's id + "-" + a number counted up for every run, so that two runs at once
// never share a key file.
std::string next_writer_key_file_name();

// The file that hands the key to the local server. Only this process can read it, and it goes at the latest
// when the owner does.
class WriterKeyFile {
public:
    // Creates the folder when missing and writes the key into a new file there.
    static base::Result<WriterKeyFile> create(const std::filesystem::path& folder, std::string_view key);

    WriterKeyFile(WriterKeyFile&& other) noexcept;
    WriterKeyFile& operator=(WriterKeyFile&& other) noexcept;
    WriterKeyFile(const WriterKeyFile&) = delete;
    WriterKeyFile& operator=(const WriterKeyFile&) = delete;
    ~WriterKeyFile();

    const std::filesystem::path& path() const { return path_; }
    // Removes the file now; a failure is ignored.
    void remove();

private:
    explicit WriterKeyFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace quorvale::pipeline
