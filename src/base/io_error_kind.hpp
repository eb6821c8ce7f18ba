#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

namespace quorvale::base {

// The kinds by which a failed file or system operation is named in messages ("NotFound", ...).
enum class IoErrorKind {
    NotFound, PermissionDenied, ConnectionRefused, ConnectionReset, HostUnreachable, NetworkUnreachable,
    ConnectionAborted, NotConnected, AddrInUse, AddrNotAvailable, NetworkDown, BrokenPipe, AlreadyExists,
    WouldBlock, NotADirectory, IsADirectory, DirectoryNotEmpty, ReadOnlyFilesystem, FilesystemLoop,
    StaleNetworkFileHandle, InvalidInput, InvalidData, TimedOut, WriteZero, StorageFull, NotSeekable,
    QuotaExceeded, FileTooLarge, ResourceBusy, ExecutableFileBusy, Deadlock, CrossesDevices, TooManyLinks,
    InvalidFilename, ArgumentListTooLong, Interrupted, Unsupported, UnexpectedEof, OutOfMemory, InProgress,
    TooManyOpenFiles, InputOutputError, Other, Uncategorized,
};

std::string_view io_error_kind_name(IoErrorKind kind);

// The kind of a POSIX errno value; unknown values are Uncategorized.
IoErrorKind io_error_kind_from_errno(int error_number);

// The kind of a Windows system error code: the kind-name table of failed saves, kept as plain logic.
IoErrorKind io_error_kind_from_windows_code(std::uint32_t code);

// The kind of an error code from the standard library (generic or system category, both errno here).
IoErrorKind io_error_kind_of(const std::error_code& error);

}  // namespace quorvale::base
