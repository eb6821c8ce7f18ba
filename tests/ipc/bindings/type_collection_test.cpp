/*
 * Checks the collection that named types are registered in, using small types made for the
 * purpose. Registering a type puts a placeholder under its key, runs its describe function, which
 * may register further types, and replaces the placeholder with the record; the caller gets back a
 * reference. Global counters show how often a definition ran. The last cases check the order of
 * keys, the codes and names of primitive kinds, and that descriptions copy by value.
 */
#include "ipc/bindings/type_collection.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvale::ipc::bindings {
namespace {

// Two small types, Outer holding Inner twice, whose definitions count their runs.
int inner_runs = 0;
int outer_runs = 0;
constexpr NamedTypeInfo inner_type{"Inner", 2, " Held by Outer.", "src\\test.hpp:1:1"};
constexpr NamedTypeInfo outer_type{"Outer", 1, "", "src\\test.hpp:2:1"};

// Does not use the collection, but takes it so that the function has the form register_named_type
// is given. Calling it directly raises the counter as well.
TypeDescription describe_inner(TypeCollection&) {
    ++inner_runs;
    return enum_description(inner_type, {unit_variant("one", ""), unit_variant("two", " The second.")});
}

// Hands over the function, not its result, so the registration can skip the definition when the
// key is already there.
TypeDescription register_inner(TypeCollection& types) {
    return register_named_type(types, inner_type, describe_inner);
}

TypeDescription describe_outer(TypeCollection& types) {
    ++outer_runs;
    std::vector<FieldDescription> fields;
    fields.push_back(field("first", "", register_inner(types)));
    // The second registration of Inner finds the key and returns a reference without running
    // describe_inner. The final true marks the field as optional.
    fields.push_back(field("second", "", nullable(register_inner(types)), true));
    return struct_description(outer_type, std::move(fields));
}

TypeDescription register_outer(TypeCollection& types) {
    return register_named_type(types, outer_type, describe_outer);
}

// A type whose definition comes back to itself: what it sees of its own entry while it is being defined.
constexpr NamedTypeInfo looping_type{"Looping", 3, "", "src\\test.hpp:3:1"};
// Set by describe_looping and read by the one test that registers Looping. SetUp does not reset
// them.
bool saw_placeholder = false;
std::optional<TypeDescription> inner_reference;

// Declared ahead because this function and describe_looping refer to each other.
TypeDescription register_looping(TypeCollection& types);

TypeDescription describe_looping(TypeCollection& types) {
    inner_reference = register_looping(types);
    const TypeCollection::Entry* entry = types.find(looping_type.key());
    // A null pointer would mean an unknown key. A placeholder is an entry that exists and has no
    // value, which is what the type sees of itself until its definition returns.
    saw_placeholder = entry != nullptr && !entry->has_value();
    return struct_description(looping_type, {field("again", "", *inner_reference)});
}

TypeDescription register_looping(TypeCollection& types) {
    return register_named_type(types, looping_type, describe_looping);
}

class TypeCollectionTest : public ::testing::Test {
protected:
    // The counters are globals that outlive a test, while the collection below is new for each
    // one. Without the reset, the counts would depend on which tests ran before.
    void SetUp() override {
        inner_runs = 0;
        outer_runs = 0;
    }
    TypeCollection types;
};

TEST_F(TypeCollectionTest, ATypeHoldingOthersRegistersEachOnce) {
    TypeDescription outer = register_outer(types);

    EXPECT_EQ(outer, reference_to(outer_type));
    // Has to come before the direct call of describe_inner further down, which raises the counter
    // to 2.
    EXPECT_EQ(inner_runs, 1);
    ASSERT_EQ(types.entries().size(), 2u);
    const auto& record = *types.find(inner_type.key());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->doc, " Held by Outer.");
    EXPECT_EQ(record->location, "src\\test.hpp:1:1");
    EXPECT_EQ(record->definition, describe_inner(types));

    const auto& fields = std::get<StructDescription>((*types.find(outer_type.key()))->definition.kind).fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].type, reference_to(inner_type));
    EXPECT_EQ(fields[1].type, nullable(reference_to(inner_type)));
    EXPECT_FALSE(fields[0].optional);
    EXPECT_TRUE(fields[1].optional);
}

TEST_F(TypeCollectionTest, RegisteringAgainGivesAnEqualReferenceAndChangesNothing) {
    TypeDescription first = register_outer(types);
    // A full copy, taken to show that the two registrations below leave the collection as it was.
    TypeCollection before = types;

    TypeDescription second = register_outer(types);
    TypeDescription inner = register_inner(types);

    EXPECT_EQ(first, second);
    EXPECT_EQ(inner, reference_to(inner_type));
    EXPECT_EQ(types, before);
    EXPECT_EQ(outer_runs, 1);
    EXPECT_EQ(inner_runs, 1);
}

// The placeholder is what ends the recursion: without it, describe_looping and register_looping
// would call each other until the stack ran out.
TEST_F(TypeCollectionTest, ARegistrationUnderItsOwnPlaceholderReturnsAtOnce) {
    TypeDescription reference = register_looping(types);

    EXPECT_TRUE(saw_placeholder);
    EXPECT_EQ(inner_reference, reference);
    const auto& entry = *types.find(looping_type.key());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(std::get<StructDescription>(entry->definition.kind).fields[0].type, reference);
}

TEST_F(TypeCollectionTest, ARecordReplacesWhateverItsKeyHeld) {
    types.insert_placeholder(inner_type.key());
    types.insert_record(named_type_record(inner_type, describe_inner(types)));
    // A copy, since find returns a pointer into the collection and the entry is about to be
    // touched again.
    TypeCollection::Entry first = *types.find(inner_type.key());
    types.insert_placeholder(inner_type.key());
    // A placeholder does not displace a finished record, whereas a record replaces both a
    // placeholder and, as shown below, an earlier record.
    EXPECT_EQ(*types.find(inner_type.key()), first);

    NamedTypeRecord changed = named_type_record(inner_type, describe_inner(types));
    changed.doc = " Changed.";
    types.insert_record(changed);
    EXPECT_EQ(*types.find(inner_type.key()), changed);
    EXPECT_EQ(types.entries().size(), 1u);
}

TEST(TypeKeyOrder, NameBytesFirstThenId) {
    // Listed in the expected order. Capitals sort before small letters, so SnipSession precedes
    // SnippetPart; a prefix comes before the longer name; UpdateState with 7 precedes UpdateStatus
    // with 2, as the id decides only between equal names. The last name starts with byte 0xc3,
    // which compares as unsigned and so follows the ASCII names despite its id of 0.
    std::vector<TypeKey> sorted{
        {"SnipSession", 9},  {"SnippetPart", 1},       {"Update", 5}, {"UpdateState", 7}, {"UpdateStatus", 2},
        {"UpdateStatus", 3}, {"\xc3\x89t\xc3\xa9", 0},
    };
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        EXPECT_LT(sorted[i - 1], sorted[i]) << sorted[i - 1].name << " / " << sorted[i].name;
    }
}

TEST(PrimitiveKinds, CodesAndNames) {
    struct Case {
        PrimitiveKind kind;
        int code;
        std::string_view name;
    };
    // The codes are fixed numbers with gaps, such as 9 to 11 and 14 to 16, so inserting or
    // reordering enumerators must not shift them.
    for (const Case& c : {Case{PrimitiveKind::u32, 8, "u32"}, Case{PrimitiveKind::u64, 9, "u64"},
                          Case{PrimitiveKind::usize, 11, "usize"}, Case{PrimitiveKind::f32, 12, "f32"},
                          Case{PrimitiveKind::f64, 13, "f64"}, Case{PrimitiveKind::bool_, 14, "bool"},
                          Case{PrimitiveKind::string, 16, "String"}}) {
        EXPECT_EQ(static_cast<int>(c.kind), c.code) << c.name;
        EXPECT_EQ(primitive_name(c.kind), c.name);
    }
}

TEST(Descriptions, AreValuesThatCopyTheirParts) {
    TypeDescription original = list_of(nullable(primitive(PrimitiveKind::u64)));
    TypeDescription copy = original;
    EXPECT_EQ(copy, original);
    // Compares addresses: the copy has an element of its own, equal in value but not shared with
    // the original.
    EXPECT_NE(&*std::get<ListDescription>(copy.kind).element,
              &*std::get<ListDescription>(original.kind).element);
    EXPECT_NE(original, list_of(primitive(PrimitiveKind::u64)));
    EXPECT_NE(unit(), primitive(PrimitiveKind::string));
}

}  // namespace
}  // namespace quorvale::ipc::bindings
