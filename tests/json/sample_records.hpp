/*
 * Small records that describe themselves to the JSON framework. Each one has a json_name, which
 * appears in error texts, and json_fields(), a tuple that ties a key to a member pointer and,
 * where needed, to flags. The order of that tuple is part of the behaviour: it gives the places in
 * the array form and decides which missing field is reported first. Together the records cover
 * required, optional and defaulted fields, enumerations, nesting, paths and free JSON values.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.hpp"
#include "records/enums.hpp"

// Records shaped like the program's own, declared here so that the framework is tested on its own.
namespace quorvale::json::samples {

// The smallest mixed record, with neither field optional: leaving out offsetMs is an error even
// though the member has an initial value.
struct Shot {
    std::string file;
    std::uint64_t offsetMs = 0;

    static constexpr std::string_view json_name = "Shot";
    static constexpr auto json_fields() {
        return std::tuple{field("file", &Shot::file), field("offsetMs", &Shot::offsetMs)};
    }
    // Lets a test compare a whole record in one expectation; it covers every member, so a member
    // added later is compared too.
    friend bool operator==(const Shot&, const Shot&) = default;
};

// With a single field, this record brings out the singular `1 element` in the error for an array
// that is too short.
struct ShareDefaults {
    records::ShareFormat format = records::ShareFormat::zip;

    static constexpr std::string_view json_name = "ShareDefaults";
    static constexpr auto json_fields() { return std::tuple{field("format", &ShareDefaults::format)}; }
    friend bool operator==(const ShareDefaults&, const ShareDefaults&) = default;
};

// All three fields are required. Its array form has exactly three places, and a fourth element is
// an error.
struct HotCornerConfig {
    bool enabled = false;
    records::Corner corner = records::Corner::top_left;
    records::Modifier modifier = records::Modifier::alt;

    static constexpr std::string_view json_name = "HotCornerConfig";
    static constexpr auto json_fields() {
        return std::tuple{field("enabled", &HotCornerConfig::enabled),
                          field("corner", &HotCornerConfig::corner),
                          field("modifier", &HotCornerConfig::modifier)};
    }
    friend bool operator==(const HotCornerConfig&, const HotCornerConfig&) = default;
};

struct PipelineState {
    // Limits the version to 32 bits: 4294967296 is refused as a value out of range for u32.
    std::uint32_t version = 0;
    records::RecordingType kind = records::RecordingType::meeting;
    records::PipelineStage stage = records::PipelineStage::transcribing;
    // An optional without a flag may be missing from an object and is written as null when empty.
    // In the array form it still needs its place.
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    std::optional<std::string> output;
    // The one field here with two flags. Being defaulted doesn't free it from its place in the
    // array form, where it stands seventh of eight.
    std::optional<std::string> language;
    std::string updatedAt;

    static constexpr std::string_view json_name = "PipelineState";
    static constexpr auto json_fields() {
        return std::tuple{field("version", &PipelineState::version),
                          field("kind", &PipelineState::kind),
                          field("stage", &PipelineState::stage),
                          field("errorCode", &PipelineState::errorCode),
                          field("errorMessage", &PipelineState::errorMessage),
                          field("output", &PipelineState::output),
                          field("language", &PipelineState::language, defaulted | omit_when_absent),
                          field("updatedAt", &PipelineState::updatedAt)};
    }
    friend bool operator==(const PipelineState&, const PipelineState&) = default;
};

// Only query is required: {"query":"q"} is enough and leaves the other members at their initial
// values.
struct SearchRequest {
    std::string query;
    // Neither this list nor archivedOnly is an optional type, so the defaulted flag is what allows
    // their keys to be missing.
    std::vector<records::RecordingType> kinds;
    std::optional<std::string> project;
    bool archivedOnly = false;
    std::optional<std::uint32_t> limit;

    static constexpr std::string_view json_name = "SearchRequest";
    static constexpr auto json_fields() {
        return std::tuple{field("query", &SearchRequest::query),
                          field("kinds", &SearchRequest::kinds, defaulted),
                          field("project", &SearchRequest::project, defaulted),
                          field("archivedOnly", &SearchRequest::archivedOnly, defaulted),
                          field("limit", &SearchRequest::limit, defaulted)};
    }
    friend bool operator==(const SearchRequest&, const SearchRequest&) = default;
};

// Three fields whose keys sort in another order than they are declared.
struct ShareChoice {
    std::string project;
    // Can hold three different things: no list, an empty list and a list with entries.
    std::optional<std::vector<std::string>> shots;
    bool audio = false;

    static constexpr std::string_view json_name = "ShareChoice";
    static constexpr auto json_fields() {
        // Declared as project, shots, audio; sorted by key they would be audio, project, shots.
        // Any code that sorts keys therefore gives a visibly different order.
        return std::tuple{field("project", &ShareChoice::project), field("shots", &ShareChoice::shots),
                          field("audio", &ShareChoice::audio)};
    }
    friend bool operator==(const ShareChoice&, const ShareChoice&) = default;
};

struct Area {
    double x = 0;
    double w = 0;

    static constexpr std::string_view json_name = "Area";
    static constexpr auto json_fields() { return std::tuple{field("x", &Area::x), field("w", &Area::w)}; }
    // Compares the doubles exactly, so a value that went through JSON has to come back without any
    // rounding to be equal.
    friend bool operator==(const Area&, const Area&) = default;
};

// The one record here without an equality operator; tests have to compare its float members one at
// a time or compare its text.
struct Level {
    float mic = 0;
    std::optional<float> system;

    static constexpr std::string_view json_name = "Level";
    static constexpr auto json_fields() {
        return std::tuple{field("mic", &Level::mic), field("system", &Level::system)};
    }
};

// Nesting, paths and a member kept as any JSON value.
struct Library {
    // Read from a JSON string; another type is refused with `expected path string`.
    std::filesystem::path root;
    HotCornerConfig hotCorner;
    std::optional<ShareDefaults> share;
    // Each element may be an object or an array of fields, and both forms can be mixed in one
    // list.
    std::vector<Shot> shots;
    // Keeps whatever JSON stands under the key. Inside it a repeated key is allowed and the last
    // one counts, unlike a repeated field of a record.
    std::optional<Value> extra;

    static constexpr std::string_view json_name = "Library";
    static constexpr auto json_fields() {
        return std::tuple{field("root", &Library::root), field("hotCorner", &Library::hotCorner),
                          field("share", &Library::share), field("shots", &Library::shots),
                          field("extra", &Library::extra)};
    }
    // Works only while each member's type has its own equality, as the nested records above do.
    friend bool operator==(const Library&, const Library&) = default;
};

}  // namespace quorvale::json::samples
