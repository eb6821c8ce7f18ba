#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/app_error_variants.hpp"
#include "base/failure.hpp"
#include "base/io_error_kind.hpp"
#include "base/io_refusal.hpp"
#include "base/model_download_failure.hpp"
#include "base/provider.hpp"

namespace quorvale::base {

// The one error type of the program: a variant with a stable snake_case code and a user-facing message.
class AppError {
public:
    // The variants and their codes are declared in schema/errors.toml.
    using Kind = AppErrorKind;
    static constexpr int kind_count = static_cast<int>(app_error_variants.size());

    // What a variant carries besides its kind. A text variant may carry its text typed: Io carries the
    // system's failure kind or the program's refusal, shown by its name; ModelDownload its reason.
    using PayloadKind = AppErrorPayload;
    using Payload =
        std::variant<std::monostate, std::string, Provider, IoErrorKind, IoRefusal, ModelDownloadFailure>;

    // A variant that carries nothing.
    explicit AppError(Kind kind);
    // A variant that carries a text.
    AppError(Kind kind, std::string text);
    // The MissingApiKey variant.
    AppError(Kind kind, Provider provider);
    // The Io variant for a failed system operation.
    explicit AppError(IoErrorKind failure);
    // The Io variant for a file the program refuses.
    explicit AppError(IoRefusal refusal);
    // The ModelDownload variant for a reason that has its own sentence.
    explicit AppError(ModelDownloadFailure failure);

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    // The carried text (a typed one by its name), empty for variants without one.
    std::string_view text() const;
    // The system's failure kind an Io error carries; none for other errors and for an Io error's own text.
    std::optional<IoErrorKind> io_kind() const;
    // The refusal an Io error carries; none otherwise.
    std::optional<IoRefusal> io_refusal() const;
    // The reason a ModelDownload error carries; none for other errors and for a text of its own (a proxy's).
    std::optional<ModelDownloadReason> model_download_reason() const;

    std::string_view code() const;
    std::string message() const;
    // The code, ": " and the message; the form used in log lines.
    std::string text_form() const;
    // The variant name with its payload in parentheses, for the program's own diagnostics.
    std::string diagnostic() const;

    static std::string_view code_of(Kind kind);
    static std::string_view variant_name(Kind kind);
    static PayloadKind payload_kind(Kind kind);

    friend bool operator==(const AppError&, const AppError&) = default;

private:
    Kind kind_;
    Payload payload_;
};

// A value or the AppError that kept it from being made. Not to be dropped: a caller that truly has nothing
// to do with a failure casts it to void and says why.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
public:
    using Expected = std::expected<T, AppError>;
    using Expected::Expected;
    using Expected::operator=;
    constexpr Result() = default;
    constexpr Result(const Expected& other) : Expected(other) {}
    constexpr Result(Expected&& other) : Expected(std::move(other)) {}

    // Compared as the std::expected it is; declared here so that no comparison of the base is reached
    // through a conversion.
    template <std::same_as<Result> Self, typename Other>
    friend constexpr bool operator==(const Self& self, const Other& other) {
        if constexpr (std::same_as<Other, Result>) {
            return static_cast<const Expected&>(self) == static_cast<const Expected&>(other);
        } else {
            return static_cast<const Expected&>(self) == other;
        }
    }
};
using Status = Result<void>;

inline std::unexpected<AppError> fail(AppError error) {
    return std::unexpected<AppError>(std::move(error));
}
inline std::unexpected<AppError> fail(AppError::Kind kind) {
    return fail(AppError(kind));
}
inline std::unexpected<AppError> fail(AppError::Kind kind, std::string text) {
    return fail(AppError(kind, std::move(text)));
}

// AppError::Io carrying the kind of the failure and nothing else of it (no system text, no path).
AppError app_error_from_io(IoErrorKind kind);
AppError app_error_from_io(const std::error_code& error);
AppError app_error_from_errno(int error_number);
// AppError::Io carrying one of the program's own refusals; its text is the refusal's name ("too_large").
AppError io_refused(IoRefusal refusal);
// AppError::Io carrying a text of its own; nothing tells such errors apart but their kind.
AppError io_error(std::string text);

}  // namespace quorvale::base
