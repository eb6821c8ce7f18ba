/*
 * Builds the small unnamed descriptions, which nest by value:
 * `list_of(nullable(primitive(PrimitiveKind::u32)))` is a list whose elements are u32 or null.
 */
#include "ipc/bindings/type_description.hpp"

namespace quorvale::ipc::bindings {

std::string_view primitive_name(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::u32:
            return "u32";
        case PrimitiveKind::u64:
            return "u64";
        case PrimitiveKind::usize:
            return "usize";
        case PrimitiveKind::f32:
            return "f32";
        case PrimitiveKind::f64:
            return "f64";
        case PrimitiveKind::bool_:
            return "bool";
        case PrimitiveKind::string:
            return "String";
    }
    // Reached only by a value outside the enumerators, such as a cast 10. With no default case,
    // compilers can warn about a newly added kind left unhandled.
    return "unknown";
}

TypeDescription primitive(PrimitiveKind kind) {
    return {kind};
}

TypeDescription list_of(TypeDescription element) {
    return {ListDescription{std::move(element)}};
}

TypeDescription nullable(TypeDescription inner) {
    return {NullableDescription{std::move(inner)}};
}

TypeDescription unit() {
    // No elements are given, and that emptiness is what marks "no value".
    return {TupleDescription{}};
}

}  // namespace quorvale::ipc::bindings
