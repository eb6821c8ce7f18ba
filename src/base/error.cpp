/*
 * Builds error values and turns them into text for users, logs and diagnostics. Code, name,
 * payload kind and message pattern come from the app_error_variants table, read through info().
 * The constructors pair a kind with a payload, and the readers ask the payload which alternative
 * it holds. message() tries a few special sentences before it fills the table's pattern with
 * text(), and text_form() puts the code in front. The free functions at the end narrow system
 * failures to an IoErrorKind and wrap them as Io errors.
 */
#include "base/error.hpp"

#include <fmt/format.h>

#include <cassert>


namespace quorvale::base {
namespace {

using Kind = AppError::Kind;
using PayloadKind = AppError::PayloadKind;

// The kind's number is the row index, unchecked, so the table must list its rows in the order of
// the enumerators.
const AppErrorVariant& info(Kind kind) { return app_error_variants[static_cast<std::size_t>(kind)]; }

// Replaces the first "{}" only: "a {} b" with "x" gives "a x b". The inserted text is not scanned,
// so braces in it stay as they are.
std::string fill_template(std::string_view pattern, std::string_view text) {
    std::string message;
    const std::size_t hole = pattern.find("{}");
    // A pattern without a hole is a complete sentence; the text is left out.
    if (hole == std::string_view::npos) {
        return std::string(pattern);
    }
    message.reserve(pattern.size() + text.size());
    message.append(pattern.substr(0, hole));
    message.append(text);
    message.append(pattern.substr(hole + 2));
    return message;
}

// The sentence for a download that stopped for this reason.
std::string model_download_message(ModelDownloadReason reason) {
    switch (reason) {
        case ModelDownloadReason::DiskFull:
            return "There isn't enough free disk space for the model. Free up some space and try again";
        case ModelDownloadReason::Incomplete:
        case ModelDownloadReason::NetworkError:
            return "The download stopped. Check your internet connection and try again";
        case ModelDownloadReason::HttpStatus:
        case ModelDownloadReason::LargerThanExpected:
        case ModelDownloadReason::UnexpectedSize:
            return "The model can't be downloaded right now. Try again later";
    }
    // Each case above returns, so only a value that no case lists gets here.
    return {};
}

}  // namespace

AppError::AppError(Kind kind) : kind_(kind) { assert(payload_kind(kind) == PayloadKind::none); }

// The assertion checks the kind against the table and vanishes under NDEBUG; the later readers
// rely on the pairing it states.
AppError::AppError(Kind kind, std::string text) : kind_(kind), payload_(std::move(text)) {
    assert(payload_kind(kind) == PayloadKind::text);
}

AppError::AppError(Kind kind, Provider provider) : kind_(kind), payload_(provider) {
    assert(payload_kind(kind) == PayloadKind::provider);
}

AppError::AppError(IoErrorKind failure) : kind_(Kind::Io), payload_(failure) {}

AppError::AppError(IoRefusal refusal) : kind_(Kind::Io), payload_(refusal) {}

AppError::AppError(ModelDownloadFailure failure) : kind_(Kind::ModelDownload), payload_(std::move(failure)) {}

// The view of a carried string points into this error, so it must not outlive it. A provider or an
// empty payload gives an empty view.
std::string_view AppError::text() const {
    if (const auto* text = std::get_if<std::string>(&payload_)) {
        return *text;
    }
    if (const auto* failure = std::get_if<IoErrorKind>(&payload_)) {
        return io_error_kind_name(*failure);
    }
    if (const auto* refusal = std::get_if<IoRefusal>(&payload_)) {
        return io_refusal_name(*refusal);
    }
    if (const auto* failure = std::get_if<ModelDownloadFailure>(&payload_)) {
        return failure->text;
    }
    return {};
}

std::optional<IoErrorKind> AppError::io_kind() const {
    if (const auto* failure = std::get_if<IoErrorKind>(&payload_)) {
        return *failure;
    }
    return std::nullopt;
}

std::optional<IoRefusal> AppError::io_refusal() const {
    if (const auto* refusal = std::get_if<IoRefusal>(&payload_)) {
        return *refusal;
    }
    return std::nullopt;
}

std::optional<ModelDownloadReason> AppError::model_download_reason() const {
    if (const auto* failure = std::get_if<ModelDownloadFailure>(&payload_)) {
        return failure->reason;
    }
    return std::nullopt;
}

std::string_view AppError::code() const { return code_of(kind_); }
std::string_view AppError::code_of(Kind kind) { return info(kind).code; }
std::string_view AppError::variant_name(Kind kind) { return info(kind).name; }
AppError::PayloadKind AppError::payload_kind(Kind kind) { return info(kind).payload; }

std::string AppError::message() const {
    switch (kind_) {
        case Kind::MissingApiKey: {
            // std::get throws if the payload is not a Provider, so this kind must be built with
            // the provider constructor.
            const Provider provider = std::get<Provider>(payload_);
            return fill_template(info(kind_).message, provider_display_name(provider));
        }
        case Kind::DocumentNotFound:
            if (text() == "output") {
                return "No output has been written for this recording yet";
            }
            break;
        case Kind::ModelDownload:
            // A ModelDownload error built from plain text has no reason and goes on to the table's
            // pattern.
            if (const auto reason = model_download_reason()) {
                return model_download_message(*reason);
            }
            break;
        default: break;
    }
    const AppErrorVariant& variant = info(kind_);
    // An empty pattern marks a variant whose carried text is the whole message.
    if (variant.message.empty()) {
        return std::string(text());
    }
    return fill_template(variant.message, text());
}

std::string AppError::text_form() const { return fmt::format("{}: {}", code(), message()); }

std::string AppError::diagnostic() const {
    const std::string_view name = variant_name(kind_);
    switch (payload_kind(kind_)) {
        case PayloadKind::none: return std::string(name);
        case PayloadKind::text:
            // A typed payload shows bare, so that it reads apart from the same word carried as text.
            if (!std::holds_alternative<std::string>(payload_)) {
                return fmt::format("{}({})", name, text());
            }
            // {:?} quotes and escapes: the string NotFound prints as "NotFound" in quotes, the
            // typed kind without them.
            return fmt::format("{}({:?})", name, text());
        case PayloadKind::provider:
            return fmt::format("{}({})", name, provider_name(std::get<Provider>(payload_)));
    }
    return std::string(name);
}

AppError app_error_from_io(IoErrorKind kind) {
    return AppError(kind);
}

// A code from a category other than generic or system ends up as Uncategorized.
AppError app_error_from_io(const std::error_code& error) { return app_error_from_io(io_error_kind_of(error)); }

AppError app_error_from_errno(int error_number) {
    return app_error_from_io(io_error_kind_from_errno(error_number));
}

AppError io_refused(IoRefusal refusal) {
    return AppError(refusal);
}

// Not equal to a typed Io error even when text() matches, because the payloads hold different
// alternatives.
AppError io_error(std::string text) { return AppError(AppError::Kind::Io, std::move(text)); }

}  // namespace quorvale::base
