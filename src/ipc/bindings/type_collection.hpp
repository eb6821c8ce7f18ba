#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/bindings/type_description.hpp"

// The collection in which every named type is described once, and the registration that fills it.
//
// Threading: the collection is built on the start-up thread before any other thread exists; registrations
// nest on that thread's stack, so it takes no lock.
namespace quorvale::ipc::bindings {

// What the collection holds for one named type.
struct NamedTypeRecord {
    std::string name;
    // Empty when undocumented.
    std::string doc;
    std::optional<std::string> deprecation;
    TypeKey key;
    // "src\module.hpp:line:column".
    std::string location;
    // A struct or enum description.
    TypeDescription definition;
    friend bool operator==(const NamedTypeRecord&, const NamedTypeRecord&) = default;
};

// Named types in key order. An entry without a record is a placeholder: the type's definition is being
// built.
class TypeCollection {
public:
    using Entry = std::optional<NamedTypeRecord>;

    // Null when the key is absent.
    const Entry* find(const TypeKey& key) const;
    // Enters a placeholder under a key that is absent.
    void insert_placeholder(const TypeKey& key);
    // Enters a record under its key, replacing whatever the key held.
    void insert_record(NamedTypeRecord record);

    const std::map<TypeKey, Entry>& entries() const { return entries_; }
    friend bool operator==(const TypeCollection&, const TypeCollection&) = default;

private:
    std::map<TypeKey, Entry> entries_;
};

// The fixed facts of one named type, as the generated registry gives them.
struct NamedTypeInfo {
    std::string_view name;
    std::uint64_t id;
    std::string_view doc;
    std::string_view location;

    TypeKey key() const { return {std::string(name), id}; }
};

// Builds a type's struct or enum description, registering the named types its fields refer to.
using DescribeType = TypeDescription (*)(TypeCollection&);

// A type that the bindings builder enters itself after the commands, built afresh.
struct BuilderType {
    const NamedTypeInfo* type;
    DescribeType describe;
};

// The reference description of a named type.
TypeDescription reference_to(const NamedTypeInfo& type);

NamedTypeRecord named_type_record(const NamedTypeInfo& type, TypeDescription definition);

// Registers a type once: when its key is absent, enters a placeholder, builds the definition (which may
// register others, and finds this type's placeholder if it comes back to it) and enters the record in the
// placeholder's place. Answers the type's reference in every case.
TypeDescription register_named_type(TypeCollection& types, const NamedTypeInfo& type, DescribeType describe);

// The parts of a definition, for the generated describe operations.
TypeDescription struct_description(const NamedTypeInfo& type, std::vector<FieldDescription> fields);
TypeDescription enum_description(const NamedTypeInfo& type, std::vector<VariantDescription> variants);
FieldDescription field(std::string_view name, std::string_view doc, TypeDescription type,
                       bool optional = false);
VariantDescription unit_variant(std::string_view name, std::string_view doc);

}  // namespace quorvale::ipc::bindings
