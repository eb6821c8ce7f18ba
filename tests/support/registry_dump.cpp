/*
 * Turns the registered commands, types and typed events into one indented JSON text.
 * registry_dump() walks the three collections and hands commands and types to the write_ helpers,
 * which all append to the same Writer, so the order of the calls is the order of the output.
 * Nested types go through write_description() again. A reference is written by name, id and
 * generic arguments without being followed to its definition, so a type that refers to itself by
 * reference does not recurse without end.
 */
#include "support/registry_dump.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "json/writer.hpp"

namespace quorvale::testing {
namespace {

using namespace ipc::bindings;
using json::Writer;

// Declared ahead because write_descriptions() and write_description() call each other.
void write_description(Writer& out, const TypeDescription& type);

// An absent text becomes null, so the key stays in the output and absence differs from an empty
// text.
void write_optional_text(Writer& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

// A string, because JSON readers that hold numbers as doubles cannot keep every 64-bit value
// exactly. The width of 18 includes the "0x": 255 becomes "0x00000000000000ff".
void write_id(Writer& out, std::uint64_t id) {
    out.string(fmt::format("{:#018x}", id));
}

void write_descriptions(Writer& out, const std::vector<TypeDescription>& types) {
    out.begin_array();
    for (const TypeDescription& type : types) {
        write_description(out, type);
    }
    out.end_array();
}

// A named kind's name under the kind's word, its id, and its generic list when it has one (none here has).
void write_named(Writer& out, std::string_view kind, const TypeKey& key, const std::string& name,
                 std::string_view generics_word, const std::vector<TypeDescription>& generics) {
    out.key(kind);
    out.string(name);
    // Written only when the two names differ, so a missing "key" means that the key has the same
    // name.
    if (key.name != name) {
        out.key("key");
        out.string(key.name);
    }
    out.key("id");
    write_id(out, key.id);
    if (!generics.empty()) {
        out.key(generics_word);
        write_descriptions(out, generics);
    }
}

// Flags are written when false too, so a changed flag shows up as a changed value and not as a
// line that comes or goes.
void write_field(Writer& out, const FieldDescription& field) {
    out.begin_object();
    out.key("name");
    out.string(field.name);
    out.key("doc");
    out.string(field.doc);
    out.key("deprecation");
    write_optional_text(out, field.deprecation);
    out.key("optional");
    out.boolean(field.optional);
    out.key("flatten");
    out.boolean(field.flatten);
    out.key("type");
    write_description(out, field.type);
    out.end_object();
}

void write_variant(Writer& out, const VariantDescription& variant) {
    out.begin_object();
    out.key("name");
    out.string(variant.name);
    out.key("doc");
    out.string(variant.doc);
    out.key("deprecation");
    write_optional_text(out, variant.deprecation);
    out.key("skip");
    out.boolean(variant.skip);
    out.end_object();
}

// Each kind under its own word: {"list": …}, {"reference": "Settings", "id": …}.
void write_description(Writer& out, const TypeDescription& type) {
    out.begin_object();
    // Each level of nesting adds one object: a nullable list of a primitive becomes {"nullable":
    // {"list": {"primitive": …}}}.
    std::visit(
        [&out](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, PrimitiveKind>) {
                out.key("primitive");
                out.string(primitive_name(kind));
            } else if constexpr (std::is_same_v<Kind, ListDescription>) {
                out.key("list");
                // The element must be set, as it is dereferenced without a test; the same holds
                // for the inner type of a nullable.
                write_description(out, *kind.element);
            } else if constexpr (std::is_same_v<Kind, NullableDescription>) {
                out.key("nullable");
                write_description(out, *kind.inner);
            } else if constexpr (std::is_same_v<Kind, TupleDescription>) {
                out.key("tuple");
                write_descriptions(out, kind.elements);
            } else if constexpr (std::is_same_v<Kind, TypeReference>) {
                write_named(out, "reference", kind.key, kind.name, "generic_arguments",
                            kind.generic_arguments);
            } else if constexpr (std::is_same_v<Kind, StructDescription>) {
                write_named(out, "struct", kind.key, kind.name, "generic_parameters",
                            kind.generic_parameters);
                out.key("fields");
                out.begin_array();
                for (const FieldDescription& field : kind.fields) {
                    write_field(out, field);
                }
                out.end_array();
            } else {
                // Stops the build when the variant gains a kind without a branch of its own, which
                // would otherwise be written as an enum.
                static_assert(std::is_same_v<Kind, EnumDescription>);
                write_named(out, "enum", kind.key, kind.name, "generic_parameters", kind.generic_parameters);
                out.key("representation");
                // The same word for every enum; it is not read from the description.
                out.string("variant_name");
                out.key("variants");
                out.begin_array();
                for (const VariantDescription& variant : kind.variants) {
                    write_variant(out, variant);
                }
                out.end_array();
            }
        },
        type.kind);
    out.end_object();
}

// The keys tell the shapes apart: "plain" alone, "success" together with "error", or "absent". The
// last branch takes whatever is neither plain nor fallible, and its true is there only because a
// key needs a value.
void write_result(Writer& out, const ResultDescription& result) {
    out.begin_object();
    if (const auto* plain = std::get_if<PlainResult>(&result)) {
        out.key("plain");
        write_description(out, plain->value);
    } else if (const auto* fallible = std::get_if<FallibleResult>(&result)) {
        out.key("success");
        write_description(out, fallible->success);
        out.key("error");
        write_description(out, fallible->error);
    } else {
        out.key("absent");
        out.boolean(true);
    }
    out.end_object();
}

void write_command(Writer& out, const CommandDescription& command) {
    out.begin_object();
    out.key("name");
    out.string(command.name);
    out.key("async");
    out.boolean(command.async);
    out.key("arguments");
    // A command without arguments still gets an empty array.
    out.begin_array();
    for (const ArgumentDescription& argument : command.arguments) {
        out.begin_object();
        out.key("name");
        out.string(argument.name);
        out.key("type");
        write_description(out, argument.type);
        out.end_object();
    }
    out.end_array();
    out.key("result");
    write_result(out, command.result);
    out.key("doc");
    out.string(command.doc);
    out.key("deprecation");
    write_optional_text(out, command.deprecation);
    out.end_object();
}

void write_entry(Writer& out, const TypeKey& key, const TypeCollection::Entry& entry) {
    out.begin_object();
    // A key without an entry has no definition to show, so only its name and id are written, with
    // "placeholder" in place of "name". The early return also keeps the code below from
    // dereferencing an empty entry.
    if (!entry) {
        out.key("placeholder");
        out.string(key.name);
        out.key("id");
        write_id(out, key.id);
        out.end_object();
        return;
    }
    out.key("name");
    out.string(entry->name);
    out.key("id");
    // The id comes from the entry's own key; the key it is stored under is used only for
    // placeholders.
    write_id(out, entry->key.id);
    out.key("doc");
    out.string(entry->doc);
    out.key("deprecation");
    write_optional_text(out, entry->deprecation);
    out.key("location");
    out.string(entry->location);
    out.key("definition");
    write_description(out, entry->definition);
    out.end_object();
}

}  // namespace

std::string registry_dump(const BindingsBuilder& bindings) {
    Writer out(json::Layout::indented);
    out.begin_object();
    out.key("commands");
    out.begin_array();
    for (const CommandDescription& command : bindings.commands) {
        write_command(out, command);
    }
    out.end_array();
    out.key("types");
    out.begin_array();
    // Nothing is sorted here, so the dump is only as stable as the order of entries().
    for (const auto& [key, entry] : bindings.types.entries()) {
        write_entry(out, key, entry);
    }
    out.end_array();
    out.key("typed_events");
    out.begin_array();
    for (const std::string& name : bindings.typed_events) {
        out.string(name);
    }
    out.end_array();
    out.end_object();
    // finish() consumes the writer, so nothing may be written after it. A failure is returned as
    // text in place of the dump, so a comparison with the expected JSON fails and shows the
    // reason.
    auto text = std::move(out).finish();
    return text ? std::move(*text) + "\n" : "writing the dump failed: " + text.error();
}

}  // namespace quorvale::testing
