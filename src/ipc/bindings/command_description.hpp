#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/bindings/type_collection.hpp"
#include "ipc/bindings/type_description.hpp"

// The descriptions of the commands the pages call.
namespace quorvale::ipc::bindings {

// One JSON argument that the page sends: its key and the type of its value.
struct ArgumentDescription {
    std::string name;
    TypeDescription type;
    friend bool operator==(const ArgumentDescription&, const ArgumentDescription&) = default;
};

// The command declares no result at all (not the same as answering null).
struct AbsentResult {
    friend bool operator==(const AbsentResult&, const AbsentResult&) = default;
};

// A synchronous command's value.
struct PlainResult {
    TypeDescription value;
    friend bool operator==(const PlainResult&, const PlainResult&) = default;
};

// An asynchronous command's success, or its error (always `AppError`).
struct FallibleResult {
    TypeDescription success;
    TypeDescription error;
    friend bool operator==(const FallibleResult&, const FallibleResult&) = default;
};

using ResultDescription = std::variant<AbsentResult, PlainResult, FallibleResult>;

struct CommandDescription {
    // False only for the commands the dispatcher answers itself.
    bool async = true;
    // As the pages invoke it, snake_case.
    std::string name;
    // The page-sent parameters in declaration order; the shared states have no entry.
    std::vector<ArgumentDescription> arguments;
    ResultDescription result;
    std::string doc;
    std::optional<std::string> deprecation;
    friend bool operator==(const CommandDescription&, const CommandDescription&) = default;
};

// One entry of the command catalogue, as the metadata step hands it to a command's describe operation.
struct CommandEntry {
    bool async;
    std::string_view name;
    // Every parameter's name in declaration order, the shared states first.
    std::span<const std::string_view> parameter_names;
    // Already in the descriptions' form: each line after one space.
    std::string doc;
};

// Hands out the names of a command's page-sent parameters in order, passing over those of shared states.
class ArgumentNames {
public:
    ArgumentNames(std::span<const std::string_view> parameter_names,
                  std::span<const std::string_view> shared_state_names);
    // The next page-sent name. The generated signatures match the catalogue; running out is a fault of the
    // build and ends the program.
    std::string next();

private:
    std::span<const std::string_view> names_;
    std::span<const std::string_view> states_;
    std::size_t position_ = 0;
};

CommandDescription command_description(const CommandEntry& entry, std::vector<ArgumentDescription> arguments,
                                       ResultDescription result);

// The 83 command descriptions in catalogue order; describing them registers every type they use.
std::vector<CommandDescription> command_metadata(TypeCollection& types);

}  // namespace quorvale::ipc::bindings
