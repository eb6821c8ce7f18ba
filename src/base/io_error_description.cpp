/*
 * Turns an IoErrorKind into a fixed phrase for people to read. It is the wordy counterpart of
 * io_error_kind_name, which gives the enumerator's own spelling: StorageFull reads "no storage
 * space" here and "StorageFull" there. The two switches cover the same kinds, so a new kind needs
 * a case in both.
 */
#include "base/io_error_description.hpp"

namespace quorvale::base {

// The phrases are string literals, so the returned view stays valid for the whole run. They start
// in lower case and have no closing period, which lets a caller set them inside a longer sentence.
// The switch has no default label, so a compiler that checks enum switches can point out a kind
// without a case.
std::string_view io_error_kind_description(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound:
            return "entity not found";
        case IoErrorKind::PermissionDenied:
            return "permission denied";
        case IoErrorKind::ConnectionRefused:
            return "connection refused";
        case IoErrorKind::ConnectionReset:
            return "connection reset";
        case IoErrorKind::HostUnreachable:
            return "host unreachable";
        case IoErrorKind::NetworkUnreachable:
            return "network unreachable";
        case IoErrorKind::ConnectionAborted:
            return "connection aborted";
        case IoErrorKind::NotConnected:
            return "not connected";
        case IoErrorKind::AddrInUse:
            return "address in use";
        case IoErrorKind::AddrNotAvailable:
            return "address not available";
        case IoErrorKind::NetworkDown:
            return "network down";
        case IoErrorKind::BrokenPipe:
            return "broken pipe";
        case IoErrorKind::AlreadyExists:
            return "entity already exists";
        case IoErrorKind::WouldBlock:
            return "operation would block";
        case IoErrorKind::NotADirectory:
            return "not a directory";
        case IoErrorKind::IsADirectory:
            return "is a directory";
        case IoErrorKind::DirectoryNotEmpty:
            return "directory not empty";
        case IoErrorKind::ReadOnlyFilesystem:
            return "read-only filesystem or storage medium";
        case IoErrorKind::FilesystemLoop:
            return "filesystem loop or indirection limit (e.g. symlink loop)";
        case IoErrorKind::StaleNetworkFileHandle:
            return "stale network file handle";
        case IoErrorKind::InvalidInput:
            return "invalid input parameter";
        case IoErrorKind::InvalidData:
            return "invalid data";
        case IoErrorKind::TimedOut:
            return "timed out";
        // write_all does not lead here: a write that takes nothing is reported there as
        // no_space_on_device, which maps to StorageFull.
        case IoErrorKind::WriteZero:
            return "write zero";
        case IoErrorKind::StorageFull:
            return "no storage space";
        case IoErrorKind::NotSeekable:
            return "seek on unseekable file";
        case IoErrorKind::QuotaExceeded:
            return "quota exceeded";
        case IoErrorKind::FileTooLarge:
            return "file too large";
        case IoErrorKind::ResourceBusy:
            return "resource busy";
        case IoErrorKind::ExecutableFileBusy:
            return "executable file busy";
        case IoErrorKind::Deadlock:
            return "deadlock";
        case IoErrorKind::CrossesDevices:
            return "cross-device link or rename";
        case IoErrorKind::TooManyLinks:
            return "too many links";
        case IoErrorKind::InvalidFilename:
            return "invalid filename";
        case IoErrorKind::ArgumentListTooLong:
            return "argument list too long";
        case IoErrorKind::Interrupted:
            return "operation interrupted";
        case IoErrorKind::Unsupported:
            return "unsupported";
        case IoErrorKind::UnexpectedEof:
            return "unexpected end of file";
        case IoErrorKind::OutOfMemory:
            return "out of memory";
        case IoErrorKind::InProgress:
            return "in progress";
        case IoErrorKind::TooManyOpenFiles:
            return "too many open files";
        case IoErrorKind::InputOutputError:
            return "input/output error";
        // The errno and Windows mappings do not yield this kind; a number they don't know becomes
        // Uncategorized.
        case IoErrorKind::Other:
            return "other error";
        case IoErrorKind::Uncategorized:
            return "uncategorized error";
    }
    // Reached only by a value outside the cases above, such as an integer cast to the enum; it
    // gets the same phrase as Uncategorized.
    return "uncategorized error";
}

}  // namespace quorvale::base
