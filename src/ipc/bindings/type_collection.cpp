/*
 * Holds the name-and-id map of described types and the helpers that generated describe functions
 * call to build definitions. Registration recurses: describing one type registers the types its
 * fields use, all in the same collection, and each caller gets back only a reference. Definitions
 * therefore live in the map alone, and cyclic types stay finite.
 */
#include "ipc/bindings/type_collection.hpp"

namespace quorvale::ipc::bindings {

const TypeCollection::Entry* TypeCollection::find(const TypeKey& key) const {
    auto found = entries_.find(key);
    // Null means absent; a pointer to an empty optional means a placeholder, so callers must test
    // both levels before reading a record.
    return found == entries_.end() ? nullptr : &found->second;
}

void TypeCollection::insert_placeholder(const TypeKey& key) {
    // An existing entry is left untouched, so a finished record can't be reset to a placeholder.
    entries_.try_emplace(key);
}

void TypeCollection::insert_record(NamedTypeRecord record) {
    // Copied because the key is needed twice: in the map and inside the stored record.
    TypeKey key = record.key;
    entries_.insert_or_assign(std::move(key), std::move(record));
}

TypeDescription reference_to(const NamedTypeInfo& type) {
    return {TypeReference{std::string(type.name), type.key(), {}}};
}

NamedTypeRecord named_type_record(const NamedTypeInfo& type, TypeDescription definition) {
    return {std::string(type.name),     std::string(type.doc), std::nullopt, type.key(),
            std::string(type.location), std::move(definition)};
}

TypeDescription register_named_type(TypeCollection& types, const NamedTypeInfo& type, DescribeType describe) {
    TypeKey key = type.key();
    // A placeholder counts as present. If a struct holds a list of itself, the inner call stops
    // here and returns a reference instead of recursing forever.
    if (types.find(key) == nullptr) {
        types.insert_placeholder(key);
        TypeDescription definition = describe(types);
        types.insert_record(named_type_record(type, std::move(definition)));
    }
    return reference_to(type);
}

TypeDescription struct_description(const NamedTypeInfo& type, std::vector<FieldDescription> fields) {
    return {StructDescription{std::string(type.name), type.key(), {}, std::move(fields)}};
}

TypeDescription enum_description(const NamedTypeInfo& type, std::vector<VariantDescription> variants) {
    return {EnumDescription{
        std::string(type.name), type.key(), {}, EnumRepresentation::variant_name, std::move(variants)}};
}

FieldDescription field(std::string_view name, std::string_view doc, TypeDescription type, bool optional) {
    // The two adjacent bools are `optional` then `flatten`; swapping them would still compile.
    return {std::string(name), std::string(doc), std::nullopt, optional, false, std::move(type)};
}

VariantDescription unit_variant(std::string_view name, std::string_view doc) {
    return {std::string(name), std::string(doc), std::nullopt, false};
}

}  // namespace quorvale::ipc::bindings
