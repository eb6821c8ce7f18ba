/*
 * Checks the registration functions of the real types. Registering one type also registers those
 * it holds, directly or through others, and the cases read the result back from the collection:
 * the names in key order, or the fields of a struct found through its reference. The last case
 * checks that describing a type from the builder's list gives the same record as registering it.
 */
#include "ipc/bindings/type_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvale::ipc::bindings {
namespace {

// Also reports entries left as placeholders, so a registration that did not finish fails here even
// if the names are right.
std::vector<std::string> names_in_order(const TypeCollection& types) {
    std::vector<std::string> names;
    for (const auto& [key, entry] : types.entries()) {
        EXPECT_TRUE(entry.has_value()) << key.name << " is still a placeholder";
        names.push_back(key.name);
    }
    return names;
}

// The reference must name a registered struct, as neither the lookup nor the variant is checked
// first. The result points into the collection, which has to outlive it.
const StructDescription& struct_of(const TypeCollection& types, const TypeDescription& reference) {
    const auto& key = std::get<TypeReference>(reference.kind).key;
    return std::get<StructDescription>((*types.find(key))->definition.kind);
}

TEST(TypeRegistry, ARecordRegistersTheTypesItHoldsInKeyOrder) {
    struct Case {
        TypeDescription (*register_type)(TypeCollection&);
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {register_hot_corner_config, {"Corner", "HotCornerConfig", "Modifier"}},
        {register_share_preview, {"RecordingType", "ShareFile", "SharePreview", "ShareShot"}},
        {register_recording_entry,
         {"ImportInfo", "ImportSource", "PipelineStage", "Provider", "RecordingEntry", "RecordingType"}},
        {register_permissions_status, {"Access", "PermissionsStatus"}},
        {register_search_results,
         {"RecordingType", "SearchField", "SearchHit", "SearchResults", "SnippetPart"}},
        {register_shortcut_status, {"AppError", "ShortcutStatus"}},
        {register_settings,
         {"Corner", "HotCornerConfig", "Modifier", "ProxyMode", "RecordingType", "ScreenshotLinks",
          "ScreenshotPlacement", "Settings", "ShareDefaults", "ShareFormat", "TranscriptionEngine",
          "TransformProvider"}},
    };
    for (const Case& c : cases) {
        // A new collection for each case, so that types left by an earlier one cannot hide a
        // missing registration.
        TypeCollection types;
        c.register_type(types);
        EXPECT_EQ(names_in_order(types), c.names);
    }
}

TEST(TypeRegistry, AFieldOfANamedTypeHoldsItsReference) {
    TypeCollection types;
    TypeDescription preview = register_share_preview(types);
    // ShareFile is already there through SharePreview, so this just gives its reference. The same
    // goes for the registrations inside the checks below, and the final count of 4 confirms that
    // nothing was added.
    TypeDescription file = register_share_file(types);
    const auto& fields = struct_of(types, preview).fields;
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[1].type, nullable(register_recording_type(types)));
    for (std::size_t i : {4u, 5u, 6u}) {
        EXPECT_EQ(fields[i].type, nullable(file)) << fields[i].name;
    }
    EXPECT_EQ(fields[7].type, list_of(register_share_shot(types)));
    EXPECT_EQ(types.entries().size(), 4u);
}

TEST(TypeRegistry, SettingsFieldsAndTheirTypes) {
    TypeCollection types;
    // The argument is evaluated before struct_of runs, so Settings is already registered when it
    // is looked up.
    const auto& fields = struct_of(types, register_settings(types)).fields;
    ASSERT_EQ(fields.size(), 26u);
    EXPECT_EQ(fields[0].name, "root");
    EXPECT_EQ(fields[0].type, primitive(PrimitiveKind::string));
    // Two fields of the same type give equal descriptions, wherever they stand in the struct.
    EXPECT_EQ(fields[2].type, fields[19].type);
    EXPECT_EQ(fields[14].name, "exportDir");
    EXPECT_EQ(fields[14].type, nullable(primitive(PrimitiveKind::string)));
    EXPECT_EQ(fields[17].name, "watchDir");
    EXPECT_EQ(fields[17].type, nullable(primitive(PrimitiveKind::string)));
    EXPECT_EQ(fields[18].doc, " Whether the import folder is watched; never on without `watch_dir`.");
    // Index 25 is the last of the 26 fields, so a field added or moved shifts the positions
    // checked here.
    EXPECT_EQ(fields[25].name, "version");
    EXPECT_EQ(fields[25].type, primitive(PrimitiveKind::u32));
    EXPECT_EQ(fields[25].doc, "");
}

TEST(TypeRegistry, ABuilderTypeDescribedAgainEqualsItsRegisteredRecord) {
    TypeCollection registered;
    register_chunk_progress(registered);
    TypeCollection described;
    for (const BuilderType& entry : builder_types()) {
        if (entry.type->name == "ChunkProgress") {
            // Describing a type does not store its own record, so that is inserted by hand. The
            // same collection is passed to describe, which puts any types it holds there too. If
            // the list had no ChunkProgress, the collection would stay empty and the comparison
            // would fail.
            described.insert_record(named_type_record(*entry.type, entry.describe(described)));
        }
    }
    EXPECT_EQ(described, registered);
}

}  // namespace
}  // namespace quorvale::ipc::bindings
