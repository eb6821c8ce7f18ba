/*
 * Writes a shared document as one HTML page or as a ZIP package. Both go into a ".part" file
 * beside the destination, which is renamed over it only once everything is written and synced, so
 * a failure before that leaves an existing destination as it was. For a package, libzip only
 * queues the entries as they are added; zip_close reads their bytes and writes the archive through
 * callbacks. The texts, sources and sink must therefore live until then, and errors met in the
 * callbacks are put aside so that they can be reported instead of libzip's general one.
 */
#include "library/share/share_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "library/share/share_page.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"

namespace quorvale::library::share {
namespace {

namespace fs = std::filesystem;
using base::AppError;

constexpr std::size_t write_buffer_size = 64 * 1024;
constexpr zip_uint32_t deflate_level = 6;
// A regular file with mode 0644, in the upper half of the external attributes as Unix archivers write it.
constexpr zip_uint32_t entry_attributes = static_cast<zip_uint32_t>(S_IFREG | 0644) << 16;

// Ignores the result of fclose, which is enough for a file being given up; commit closes the
// stream itself and checks it.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Drops the archive without writing it, which is what every early return needs.
struct ArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscarder>;

// In the destination's own folder, so that the final rename stays within one file system: "a.zip"
// is written as "a.zip.part".
fs::path part_path(const fs::path& destination) {
    return destination.parent_path() / (destination.filename().native() + ".part");
}

// The ".part" file that becomes the package: written through a buffer, removed unless it was committed.
class PartFile {
public:
    // Removes a leftover of an earlier run and makes the file anew. The result of the removal is
    // not looked at: if something still has the name, the exclusive open fails and that error is
    // returned.
    static base::Result<PartFile> create(const fs::path& destination) {
        PartFile part(part_path(destination));
        ::unlink(part.path_.c_str());
        // O_EXCL demands a file that did not exist, so an existing file or link of that name is
        // neither written to nor followed. The process's umask narrows the 0666.
        const int fd = ::open(part.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            return base::fail(base::app_error_from_errno(errno));
        }
        // Set before fdopen, so that the destructor removes the file if fdopen fails.
        part.created_ = true;
        part.file_.reset(::fdopen(fd, "wb"));
        if (!part.file_) {
            // Saved first, because close may change errno. Without a stream the descriptor is
            // still open and has to be closed here.
            const int error_number = errno;
            ::close(fd);
            return base::fail(base::app_error_from_errno(error_number));
        }
        // Has to come before any other operation on the stream.
        std::setvbuf(part.file_.get(), nullptr, _IOFBF, write_buffer_size);
        return part;
    }

    PartFile(PartFile&& other) noexcept = default;
    PartFile& operator=(PartFile&&) = delete;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // Closes the stream, then removes the file unless commit has renamed it.
    ~PartFile() {
        file_.reset();
        if (created_) {
            ::unlink(path_.c_str());
        }
    }

    std::FILE* file() const { return file_.get(); }

    // Remembers the first failed write, whose system error the package then reports.
    void note_failure(int error_number) {
        if (!failure_) {
            failure_ = error_number;
        }
    }
    std::optional<int> failure() const { return failure_; }

    // Success may mean only that the bytes are in the buffer; an error in writing them out can
    // still appear in commit.
    base::Status write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
            return base::fail(base::app_error_from_errno(errno));
        }
        return {};
    }

    // Empties the buffer, flushes the file to the disk and renames it over the destination.
    base::Status commit(const fs::path& destination) {
        // The order matters: fflush hands the buffer to the system, fsync puts it on the disk, and
        // only then does the file take its final name. Renamed earlier, the destination could be
        // incomplete after a crash. Each early return leaves created_ set, so the destructor
        // removes the ".part" file.
        if (std::fflush(file_.get()) != 0) {
            return base::fail(base::app_error_from_errno(errno));
        }
        if (::fsync(::fileno(file_.get())) != 0) {
            return base::fail(base::app_error_from_errno(errno));
        }
        // Released first, because fclose ends the stream even when it fails, and the deleter must
        // not close it again.
        std::FILE* file = file_.release();
        if (std::fclose(file) != 0) {
            return base::fail(base::app_error_from_errno(errno));
        }
        if (::rename(path_.c_str(), destination.c_str()) != 0) {
            return base::fail(base::app_error_from_errno(errno));
        }
        // The ".part" name no longer exists, so the destructor has nothing to remove.
        created_ = false;
        return {};
    }

private:
    explicit PartFile(fs::path path) : path_(std::move(path)) {}

    fs::path path_;
    FilePtr file_;
    bool created_ = false;
    std::optional<int> failure_;
};

// The archive's own destination for the ZIP writer: a new, empty file that is written, sought and told.
class ArchiveSink {
public:
    explicit ArchiveSink(PartFile& part) : part_(part) { zip_error_init(&error_); }
    ~ArchiveSink() { zip_error_fini(&error_); }
    ArchiveSink(const ArchiveSink&) = delete;
    ArchiveSink& operator=(const ArchiveSink&) = delete;

    // `state` is the sink given to zip_source_function_create. libzip does not own it: the free
    // command does nothing here, unlike in FileEntrySource.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<ArchiveSink*>(state)->handle(data, length, command);
    }

private:
    // The system error goes to the PartFile as well, where write_zip finds it after zip_close has
    // failed.
    zip_int64_t fail_with(int zip_error, int error_number) {
        part_.note_failure(error_number);
        zip_error_set(&error_, zip_error, error_number);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        std::FILE* file = part_.file();
        switch (command) {
            case ZIP_SOURCE_STAT:
                // No archive is there yet, so the writer starts a new one.
                zip_error_set(&error_, ZIP_ER_READ, ENOENT);
                return -1;
            case ZIP_SOURCE_WRITE:
                if (std::fwrite(data, 1, length, file) != length) {
                    return fail_with(ZIP_ER_WRITE, errno);
                }
                return static_cast<zip_int64_t>(length);
            case ZIP_SOURCE_SEEK_WRITE: {
                // The macro checks that `length` covers the struct and sets the error itself when
                // it does not, so null needs no error of its own.
                const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
                if (seek == nullptr) {
                    return -1;
                }
                // libzip goes back to an entry's header once its sizes and checksum are known, so
                // the output must be seekable. Seeking can also write out the buffer, so a full
                // disk may show here.
                if (::fseeko(file, static_cast<off_t>(seek->offset), seek->whence) != 0) {
                    return fail_with(ZIP_ER_SEEK, errno);
                }
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE: {
                const off_t position = ::ftello(file);
                if (position < 0) {
                    return fail_with(ZIP_ER_TELL, errno);
                }
                return position;
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, length);
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_WRITABLE;
            // Writing begins on the empty file and is finished by the package itself; there is nothing to
            // read, close or remove.
            case ZIP_SOURCE_BEGIN_WRITE:
            // A rollback leaves the bytes written so far; the PartFile removes them with the file.
            case ZIP_SOURCE_COMMIT_WRITE:
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE:
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_SEEK:
            case ZIP_SOURCE_TELL:
            case ZIP_SOURCE_FREE:
                return 0;
            default:
                zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    PartFile& part_;
    zip_error_t error_;
};

// A file of the package, opened only while the archive reads it when it is finished: a package of many
// screenshots holds one of them open at a time.
class FileEntrySource {
public:
    // `failure` is a slot of the ArchiveWriter that all its file entries share, so the writer has
    // to live until zip_close is done.
    FileEntrySource(fs::path path, std::uint64_t size, std::optional<AppError>& failure)
        : path_(std::move(path)), size_(size), failure_(failure) {
        zip_error_init(&error_);
    }
    ~FileEntrySource() { zip_error_fini(&error_); }
    FileEntrySource(const FileEntrySource&) = delete;
    FileEntrySource& operator=(const FileEntrySource&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<FileEntrySource*>(state);
        // Handled before the object is used: the unique_ptr takes it over and deletes it, after
        // which `self` must not be touched.
        if (command == ZIP_SOURCE_FREE) {
            const std::unique_ptr<FileEntrySource> owned(self);
            return 0;
        }
        return self->handle(data, length, command);
    }

private:
    zip_int64_t fail_with(AppError error) {
        // The first failure stays. libzip's error holds only numeric codes, so the full error is
        // kept beside it.
        if (!failure_) {
            failure_ = std::move(error);
        }
        zip_error_set(&error_, ZIP_ER_READ, 0);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN: {
                auto opened = storage::open_regular_file(path_);
                if (!opened) {
                    return fail_with(std::move(opened.error()));
                }
                file_ = std::move(*opened);
                // Every opening reads from the start of the file, so the count starts over.
                read_ = 0;
                return 0;
            }
            case ZIP_SOURCE_READ: {
                // A read is valid only between the open and close commands.
                if (!file_) {
                    return fail_with(base::app_error_from_io(base::IoErrorKind::InvalidInput));
                }
                // Bounded by the size noted when the entry was added, so a file that has grown
                // gives only its first `size_` bytes. With 100 noted and 90 read, a request for
                // 8192 becomes 10, and the next call returns 0, the end of the entry.
                const std::size_t wanted =
                    static_cast<std::size_t>(std::min<zip_uint64_t>(length, size_ - read_));
                if (wanted == 0) {
                    return 0;
                }
                auto got = base::read_some(file_->fd.get(), std::span(static_cast<char*>(data), wanted));
                if (!got) {
                    return fail_with(base::app_error_from_io(got.error()));
                }
                if (*got == 0) {
                    // Shorter than when it was added: the entry would not match its header.
                    return fail_with(base::app_error_from_io(base::IoErrorKind::UnexpectedEof));
                }
                // A short read is fine: libzip asks again until it gets 0.
                read_ += *got;
                return static_cast<zip_int64_t>(*got);
            }
            case ZIP_SOURCE_CLOSE:
                file_.reset();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
                if (stat == nullptr) {
                    return -1;
                }
                zip_stat_init(stat);
                // Only the size is reported, marked as valid; the entry's time is set separately
                // in ArchiveWriter::add.
                stat->size = size_;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, length);
            case ZIP_SOURCE_SUPPORTS:
                // The bitmap zip_source_make_command_bitmap makes, from the header's own bits: that call's
                // list of commands, of any length, could not be handed on to the library opened later.
                return ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_OPEN) |
                       ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_READ) |
                       ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_CLOSE) |
                       ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_STAT) |
                       ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ERROR) |
                       ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_FREE);
            default:
                zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    fs::path path_;
    std::uint64_t size_;
    std::optional<AppError>& failure_;
    // Holds the file from the open command to the close command.
    std::optional<storage::OpenedFile> file_;
    std::uint64_t read_ = 0;
    zip_error_t error_;
};

// The entries of one archive, all with the same time and mode.
class ArchiveWriter {
public:
    // The archive and the stem are borrowed and must outlive the writer.
    ArchiveWriter(zip_t* archive, DosTime time, std::string_view stem)
        : archive_(archive), time_(time), stem_(stem) {}

    // `bytes` must stay until the archive is closed.
    base::Status add_text(std::string_view name, std::string_view bytes) {
        // The last argument tells libzip not to free the bytes; it keeps a pointer to them and
        // makes no copy.
        zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
        if (source == nullptr) {
            return base::fail(zip_error_to_app_error(zip_get_error(archive_)));
        }
        return add(name, source, ZIP_CM_DEFLATE, deflate_level);
    }

    // The file is checked now and read while the archive is finished.
    base::Status add_file(std::string_view name, const fs::path& path) {
        std::uint64_t size = 0;
        {
            // Opened for its size alone and closed at the end of this block. A file that cannot be
            // opened is reported here, before it is queued.
            auto opened = TRY(storage::open_regular_file(path));
            size = opened.facts.size;
        }
        // The unique_ptr keeps the entry until the source exists; if making the source fails, it
        // is deleted on return.
        auto entry = std::make_unique<FileEntrySource>(path, size, read_failure_);
        zip_source_t* source = zip_source_function(archive_, &FileEntrySource::callback, entry.get());
        if (source == nullptr) {
            return base::fail(zip_error_to_app_error(zip_get_error(archive_)));
        }
        // The source owns the entry from here and frees it with itself.
        entry.release();
        return add(name, source, ZIP_CM_STORE, 0);
    }

    // Why reading a file failed while the archive was finished.
    const std::optional<AppError>& read_failure() const { return read_failure_; }

private:
    // Puts each entry in a folder named after the stem: "notes" and "a.png" give "notes/a.png". It
    // takes over the source in every case: zip_file_add owns it on success and it is freed here on
    // failure, which for a file also deletes its FileEntrySource. Once it has been added, a later
    // failure must not free it again.
    base::Status add(std::string_view name, zip_source_t* source, zip_int32_t method, zip_uint32_t level) {
        const std::string entry = fmt::format("{}/{}", stem_, name);
        const zip_int64_t index = zip_file_add(archive_, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return base::fail(zip_error_to_app_error(zip_get_error(archive_)));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive_, at, method, level) != 0 ||
            zip_file_set_dostime(archive_, at, time_.time, time_.date, 0) != 0 ||
            zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, entry_attributes) != 0) {
            return base::fail(zip_error_to_app_error(zip_get_error(archive_)));
        }
        return {};
    }

    zip_t* archive_;
    DosTime time_;
    std::string_view stem_;
    std::optional<AppError> read_failure_;
};

base::Status write_zip(PartFile& part, const SharedDocument& document, std::string_view stem, DosTime time) {
    // Declared before the archive and so destroyed after it, since discarding the archive still
    // calls the sink.
    ArchiveSink sink(part);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&ArchiveSink::callback, &sink, &error);
    if (source == nullptr) {
        // The message is made before zip_error_fini, which frees the text libzip may keep in the
        // error.
        const AppError failure = zip_error_to_app_error(&error);
        zip_error_fini(&error);
        return base::fail(failure);
    }
    ArchivePtr archive(zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        // The archive owns the source only if it was opened; otherwise it is still ours to free.
        zip_source_free(source);
        const AppError failure = zip_error_to_app_error(&error);
        zip_error_fini(&error);
        return base::fail(failure);
    }
    zip_error_fini(&error);

    ArchiveWriter writer(archive.get(), time, stem);
    for (const SharedPart& part_document : document.parts) {
        TRY(writer.add_text(part_document.name, part_document.markdown));
    }
    // Declared outside the block below, because the archive points into this string until
    // zip_close.
    std::string page;
    // A package of audio alone has no page.
    if (!document.parts.empty() || !document.shots.empty()) {
        page = linked_share_page(document);
        TRY(writer.add_text(share_page_name(document), page));
    }
    for (const SharedShot& shot : document.shots) {
        TRY(writer.add_file(shot.file, shot.path));
    }
    if (document.audio) {
        TRY(writer.add_file(storage::audio_file_name, *document.audio));
    }
    // All reading and writing of entries happens here. A failed write to the package is reported
    // first, then a failed read of a file, and libzip's own message only when neither was noted.
    // After a failure the archive is still valid, and ArchivePtr discards it.
    if (zip_close(archive.get()) != 0) {
        if (const auto failure = part.failure()) {
            return base::fail(base::app_error_from_errno(*failure));
        }
        if (const auto& failure = writer.read_failure()) {
            return base::fail(*failure);
        }
        return base::fail(zip_error_to_app_error(zip_get_error(archive.get())));
    }
    // A successful zip_close has already freed the archive, so it must not be discarded as well.
    archive.release();
    return {};
}

}  // namespace

DosTime zip_entry_time(const base::CalendarFields& local) {
    // The year field has seven bits counted from 1980, so it ends at 1980 + 127 = 2107. Years
    // beyond either end are moved to it and keep their month and day.
    const int year = std::clamp(local.year, 1980, 2107);
    const bool valid = local.month >= 1 && local.month <= 12 && local.day >= 1 && local.day <= 31 &&
                       local.hour >= 0 && local.hour <= 23 && local.minute >= 0 && local.minute <= 59 &&
                       local.second >= 0 && local.second <= 59;
    if (!valid) {
        // A field out of range, such as second 60, gives midnight on the first day of 1980: month
        // 1 and day 1 make 33. A month or day of 0 would not be valid in this format.
        return {0, static_cast<std::uint16_t>((1 << 5) | 1)};
    }
    // Hours take the top five bits, minutes six and seconds the lowest five in steps of two.
    // 14:30:45 gives 28672 + 960 + 22 = 29654, so the odd second is lost.
    return {static_cast<std::uint16_t>((local.hour << 11) | (local.minute << 5) | (local.second / 2)),
            static_cast<std::uint16_t>(((year - 1980) << 9) | (local.month << 5) | local.day)};
}

AppError zip_error_to_app_error(zip_error_t* error) {
    return AppError(AppError::Kind::Io,
                    fmt::format("Could not write the zip: {}", zip_error_strerror(error)));
}

base::Result<std::uint64_t> write_share_file(const SharedDocument& document, records::ShareFormat format,
                                             std::string_view stem, const fs::path& destination) {
    // The time is taken once, so every entry of a package has the same one.
    return write_share_file(document, format, stem, destination, base::local_now());
}

base::Result<std::uint64_t> write_share_file(const SharedDocument& document, records::ShareFormat format,
                                             std::string_view stem, const fs::path& destination,
                                             base::LocalDateTime now) {
    auto part = TRY(PartFile::create(destination));
    // The HTML page uses neither the stem nor the time.
    const base::Status written =
        format == records::ShareFormat::html
            ? part.write(inline_share_page(document))
            : write_zip(part, document, stem, zip_entry_time(base::calendar_fields(now)));
    // Returning here destroys `part`, which removes the unfinished file; the destination has not
    // been touched.
    if (!written) {
        return base::fail(written.error());
    }
    TRY(part.commit(destination));
    // Read after the rename, so it is the size of the finished file. If it cannot be read, the
    // file is still in place and the result is a success with 0.
    const auto facts = storage::entry_facts(destination);
    return facts ? facts->size : 0;
}

}  // namespace quorvale::library::share
