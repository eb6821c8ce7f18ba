#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The machine-readable description of the records that cross to the pages: what each value is, with the
// names, field types and documentation that the pages' typed interface follows. Descriptions are values:
// copying one copies its parts.
namespace quorvale::ipc::bindings {

// The kind of a primitive description, stored as its code.
enum class PrimitiveKind : std::uint8_t {
    u32 = 8,
    u64 = 9,
    // Unsigned size, 64 bits here.
    usize = 11,
    f32 = 12,
    f64 = 13,
    bool_ = 14,
    // UTF-8 text.
    string = 16,
};

// The kind's name as the descriptions write it ("u32", "bool", "String").
std::string_view primitive_name(PrimitiveKind kind);

// Identifies a named type. Keys are ordered by the name's bytes (a prefix first), then by the id.
struct TypeKey {
    std::string name;
    std::uint64_t id = 0;

    friend auto operator<=>(const TypeKey&, const TypeKey&) = default;
};

// Holds one value on the heap so that a description can hold descriptions. A moved-from box may only be
// destroyed or assigned.
template <typename T>
class Box {
public:
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : value_(std::make_unique<T>(*other.value_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        value_ = std::make_unique<T>(*other.value_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }

    friend bool operator==(const Box& a, const Box& b) { return *a.value_ == *b.value_; }

private:
    std::unique_ptr<T> value_;
};

struct TypeDescription;
struct FieldDescription;
struct VariantDescription;

// Every sequence: no fixed length, not marked as holding unique elements.
struct ListDescription {
    Box<TypeDescription> element;
    friend bool operator==(const ListDescription&, const ListDescription&) = default;
};

// A value that may be absent (null in JSON).
struct NullableDescription {
    Box<TypeDescription> inner;
    friend bool operator==(const NullableDescription&, const NullableDescription&) = default;
};

// The empty tuple stands for no value: the result of a command that answers null.
struct TupleDescription {
    std::vector<TypeDescription> elements;
    friend bool operator==(const TupleDescription&, const TupleDescription&) = default;
};

// A use of a named type inside another description. Two references to one type are equal.
struct TypeReference {
    std::string name;
    TypeKey key;
    std::vector<TypeDescription> generic_arguments;
    friend bool operator==(const TypeReference&, const TypeReference&) = default;
};

// A record type: its fields in declaration order, which is the key order of its JSON form.
struct StructDescription {
    std::string name;
    TypeKey key;
    std::vector<TypeDescription> generic_parameters;
    std::vector<FieldDescription> fields;
    friend bool operator==(const StructDescription&, const StructDescription&) = default;
};

// How an enumeration's values are written; every enumeration here writes each value as its name.
enum class EnumRepresentation {
    variant_name,
};

struct EnumDescription {
    std::string name;
    TypeKey key;
    std::vector<TypeDescription> generic_parameters;
    EnumRepresentation representation = EnumRepresentation::variant_name;
    std::vector<VariantDescription> variants;
    friend bool operator==(const EnumDescription&, const EnumDescription&) = default;
};

struct TypeDescription {
    std::variant<PrimitiveKind, ListDescription, NullableDescription, StructDescription, EnumDescription,
                 TupleDescription, TypeReference>
        kind;
    friend bool operator==(const TypeDescription&, const TypeDescription&) = default;
};

// One field of a struct description. A field of a named type holds a reference, never the definition.
struct FieldDescription {
    // The field's JSON key.
    std::string name;
    // Empty when undocumented.
    std::string doc;
    std::optional<std::string> deprecation;
    // The key may be left out of a record that is read; the reader then takes the field's default.
    bool optional = false;
    bool flatten = false;
    TypeDescription type;
    friend bool operator==(const FieldDescription&, const FieldDescription&) = default;
};

// One value of an enumeration; every value here is a unit variant.
struct VariantDescription {
    // The value as it is written in JSON.
    std::string name;
    std::string doc;
    std::optional<std::string> deprecation;
    bool skip = false;
    friend bool operator==(const VariantDescription&, const VariantDescription&) = default;
};

TypeDescription primitive(PrimitiveKind kind);
TypeDescription list_of(TypeDescription element);
TypeDescription nullable(TypeDescription inner);
// The empty tuple: no value.
TypeDescription unit();

}  // namespace quorvale::ipc::bindings
