/*
 * Reduces the failure numbers of different systems to one IoErrorKind and gives each kind a stable
 * name. An errno goes through a switch, a Windows code through a table of rows, and a
 * std::error_code is checked for its category and then read as an errno. Every path ends in
 * Uncategorized when nothing matches, so the mappings cannot fail. The functions keep no changing
 * state and can be called in any order.
 */
#include "base/io_error_kind.hpp"

#include <cerrno>
#include <initializer_list>

namespace quorvale::base {

// The name is what AppError::text() returns for an Io error with a typed kind, so a changed
// spelling here also changes messages and diagnostics. The strings are literals, so the view never
// dangles.
std::string_view io_error_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "NotFound";
        case IoErrorKind::PermissionDenied: return "PermissionDenied";
        case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
        case IoErrorKind::ConnectionReset: return "ConnectionReset";
        case IoErrorKind::HostUnreachable: return "HostUnreachable";
        case IoErrorKind::NetworkUnreachable: return "NetworkUnreachable";
        case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
        case IoErrorKind::NotConnected: return "NotConnected";
        case IoErrorKind::AddrInUse: return "AddrInUse";
        case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
        case IoErrorKind::NetworkDown: return "NetworkDown";
        case IoErrorKind::BrokenPipe: return "BrokenPipe";
        case IoErrorKind::AlreadyExists: return "AlreadyExists";
        case IoErrorKind::WouldBlock: return "WouldBlock";
        case IoErrorKind::NotADirectory: return "NotADirectory";
        case IoErrorKind::IsADirectory: return "IsADirectory";
        case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
        case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
        case IoErrorKind::FilesystemLoop: return "FilesystemLoop";
        case IoErrorKind::StaleNetworkFileHandle: return "StaleNetworkFileHandle";
        case IoErrorKind::InvalidInput: return "InvalidInput";
        case IoErrorKind::InvalidData: return "InvalidData";
        case IoErrorKind::TimedOut: return "TimedOut";
        case IoErrorKind::WriteZero: return "WriteZero";
        case IoErrorKind::StorageFull: return "StorageFull";
        case IoErrorKind::NotSeekable: return "NotSeekable";
        case IoErrorKind::QuotaExceeded: return "QuotaExceeded";
        case IoErrorKind::FileTooLarge: return "FileTooLarge";
        case IoErrorKind::ResourceBusy: return "ResourceBusy";
        case IoErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
        case IoErrorKind::Deadlock: return "Deadlock";
        case IoErrorKind::CrossesDevices: return "CrossesDevices";
        case IoErrorKind::TooManyLinks: return "TooManyLinks";
        case IoErrorKind::InvalidFilename: return "InvalidFilename";
        case IoErrorKind::ArgumentListTooLong: return "ArgumentListTooLong";
        case IoErrorKind::Interrupted: return "Interrupted";
        case IoErrorKind::Unsupported: return "Unsupported";
        case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
        case IoErrorKind::OutOfMemory: return "OutOfMemory";
        case IoErrorKind::InProgress: return "InProgress";
        case IoErrorKind::TooManyOpenFiles: return "TooManyOpenFiles";
        case IoErrorKind::InputOutputError: return "InputOutputError";
        case IoErrorKind::Other: return "Other";
        case IoErrorKind::Uncategorized: return "Uncategorized";
    }
    // Reached only by a value that is no enumerator listed above.
    return "Uncategorized";
}

// Several numbers may share a kind, so the way back to the errno is lost: EACCES and EPERM both
// give PermissionDenied. InvalidData, WriteZero, UnexpectedEof and Other have no errno here and
// must be chosen by the code that needs them.
IoErrorKind io_error_kind_from_errno(int error_number) {
    switch (error_number) {
        case ENOENT: return IoErrorKind::NotFound;
        case EACCES:
        case EPERM: return IoErrorKind::PermissionDenied;
        case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
        case ECONNRESET: return IoErrorKind::ConnectionReset;
        case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
        case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
        case ECONNABORTED: return IoErrorKind::ConnectionAborted;
        case ENOTCONN: return IoErrorKind::NotConnected;
        case EADDRINUSE: return IoErrorKind::AddrInUse;
        case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
        case ENETDOWN: return IoErrorKind::NetworkDown;
        case EPIPE: return IoErrorKind::BrokenPipe;
        case EEXIST: return IoErrorKind::AlreadyExists;
        // EWOULDBLOCK has the same number on Linux and macOS, where a second label for it would
        // not compile.
        case EAGAIN: return IoErrorKind::WouldBlock;
        case ENOTDIR: return IoErrorKind::NotADirectory;
        case EISDIR: return IoErrorKind::IsADirectory;
        case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
        case EROFS: return IoErrorKind::ReadOnlyFilesystem;
        case ELOOP: return IoErrorKind::FilesystemLoop;
        case ESTALE: return IoErrorKind::StaleNetworkFileHandle;
        case EINVAL: return IoErrorKind::InvalidInput;
        case ETIMEDOUT: return IoErrorKind::TimedOut;
        case ENOSPC: return IoErrorKind::StorageFull;
        case ESPIPE: return IoErrorKind::NotSeekable;
        case EDQUOT: return IoErrorKind::QuotaExceeded;
        case EFBIG: return IoErrorKind::FileTooLarge;
        case EBUSY: return IoErrorKind::ResourceBusy;
        case ETXTBSY: return IoErrorKind::ExecutableFileBusy;
        case EDEADLK: return IoErrorKind::Deadlock;
        case EXDEV: return IoErrorKind::CrossesDevices;
        case EMLINK: return IoErrorKind::TooManyLinks;
        case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
        case E2BIG: return IoErrorKind::ArgumentListTooLong;
        // The helpers in fd_io retry on EINTR, so this kind comes from calls made elsewhere.
        case EINTR: return IoErrorKind::Interrupted;
        case ENOSYS:
        case EOPNOTSUPP: return IoErrorKind::Unsupported;
        case ENOMEM: return IoErrorKind::OutOfMemory;
        case EINPROGRESS: return IoErrorKind::InProgress;
        // EMFILE is the limit of the process and ENFILE that of the whole system; the kind does
        // not tell them apart.
        case EMFILE:
        case ENFILE: return IoErrorKind::TooManyOpenFiles;
        case EIO: return IoErrorKind::InputOutputError;
        // Also takes 0, so a success value passed in by mistake comes out as an error kind.
        default: return IoErrorKind::Uncategorized;
    }
}

namespace {

// A plain scan is enough, as the longest row holds 17 codes.
bool is_one_of(std::uint32_t code, std::initializer_list<std::uint32_t> codes) {
    for (std::uint32_t candidate : codes) {
        if (candidate == code) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Looks the code up row by row: 10013 is not in the NotFound row, is found in the next one and
// gives PermissionDenied. Windows codes need their own table because the same number can mean
// something else as an errno.
IoErrorKind io_error_kind_from_windows_code(std::uint32_t code) {
    // Keep this an aggregate. Brace-initializing the member directly makes the list's backing
    // array live as long as the static rows; through a constructor the array would be gone after
    // the initialization, leaving the lists dangling.
    struct Row {
        IoErrorKind kind;
        std::initializer_list<std::uint32_t> codes;
    };
    // No code appears in two rows, so the order of the rows does not affect the result. If one
    // were repeated, the earlier row would win. Kinds such as Interrupted, InProgress and
    // StaleNetworkFileHandle have no row and are not returned for a Windows code.
    static const Row rows[] = {
        {IoErrorKind::NotFound, {2, 3, 15, 53, 67}},
        {IoErrorKind::PermissionDenied, {5, 10013}},
        {IoErrorKind::ConnectionRefused, {10061}},
        {IoErrorKind::ConnectionReset, {10054}},
        {IoErrorKind::HostUnreachable, {1232, 10065}},
        {IoErrorKind::NetworkUnreachable, {1231, 10051}},
        {IoErrorKind::ConnectionAborted, {10053}},
        {IoErrorKind::NotConnected, {10057}},
        {IoErrorKind::AddrInUse, {10048}},
        {IoErrorKind::AddrNotAvailable, {10049}},
        {IoErrorKind::NetworkDown, {10050}},
        {IoErrorKind::BrokenPipe, {109, 232, 10058}},
        {IoErrorKind::AlreadyExists, {80, 183}},
        {IoErrorKind::WouldBlock, {10035}},
        {IoErrorKind::NotADirectory, {267}},
        {IoErrorKind::IsADirectory, {336}},
        {IoErrorKind::DirectoryNotEmpty, {145}},
        {IoErrorKind::ReadOnlyFilesystem, {19}},
        {IoErrorKind::FilesystemLoop, {1921}},
        {IoErrorKind::InvalidInput, {87, 131, 10022}},
        {IoErrorKind::TimedOut,
         {121, 258, 594, 995, 1053, 1121, 1460, 5910, 7012, 7040, 8014, 8226, 9705, 10060, 13805, 15402,
          15403}},
        {IoErrorKind::StorageFull, {39, 112}},
        {IoErrorKind::NotSeekable, {132}},
        {IoErrorKind::QuotaExceeded, {1295, 10069}},
        {IoErrorKind::FileTooLarge, {223}},
        {IoErrorKind::ResourceBusy, {170}},
        {IoErrorKind::Deadlock, {1131}},
        {IoErrorKind::CrossesDevices, {17}},
        {IoErrorKind::TooManyLinks, {1142}},
        {IoErrorKind::InvalidFilename, {123, 161, 206}},
        {IoErrorKind::Unsupported, {120}},
        {IoErrorKind::OutOfMemory, {8, 14}},
        {IoErrorKind::TooManyOpenFiles, {4, 10024}},
        {IoErrorKind::InputOutputError, {1117}},
    };
    for (const Row& row : rows) {
        if (is_one_of(code, row.codes)) {
            return row.kind;
        }
    }
    return IoErrorKind::Uncategorized;
}

// Works from the category and the number only; the message text of the error is not looked at.
IoErrorKind io_error_kind_of(const std::error_code& error) {
    // On POSIX systems both categories carry errno numbers. Other categories number their errors
    // in their own way, so the value 2 of a library's category must not be read as ENOENT and
    // turned into NotFound.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return io_error_kind_from_errno(error.value());
    }
    return IoErrorKind::Uncategorized;
}

}  // namespace quorvale::base
