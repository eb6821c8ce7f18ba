/*
 * Checks the text names of the enums used in records, in both directions and through JSON. One
 * template walks the values of an enum, and further tests pin individual spellings and the error
 * for an unknown name. These names appear in the JSON, so changing one changes what can be read
 * back.
 */
#include "records/enums.hpp"

#include <gtest/gtest.h>

#include <set>

#include "json/json.hpp"

namespace quorvale::records {
namespace {

using json::enum_from_name;
using json::enum_name;
using json::enum_names;
using json::NamedEnum;

// Counts from 0 to the number of names and casts the index to the enum. This needs values that run
// from 0 without gaps, in step with the name list.
template <NamedEnum E>
void expect_names_round_trip() {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < enum_names<E>().size(); ++i) {
        auto value = static_cast<E>(i);
        std::string_view name = enum_name(value);
        // The insert fails for a name already seen, so two values sharing a name are caught here.
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_EQ(enum_from_name<E>(name), value);
        EXPECT_EQ(json::to_compact(value).value(), fmt::format("\"{}\"", name));
        EXPECT_EQ(json::from_text<E>(fmt::format("\"{}\"", name)).value(), value);
    }
}

// Enums are listed by hand, so a new one is tested only after a line is added for it.
TEST(Enums, EveryNameReadsBackAsItsValue) {
    expect_names_round_trip<RecordingType>();
    expect_names_round_trip<TranscriptionEngine>();
    expect_names_round_trip<TransformProvider>();
    expect_names_round_trip<ShareFormat>();
    expect_names_round_trip<Corner>();
    expect_names_round_trip<Modifier>();
    expect_names_round_trip<UnsupportedReason>();
    expect_names_round_trip<PipelineStage>();
    expect_names_round_trip<ImportSource>();
    expect_names_round_trip<SearchField>();
    expect_names_round_trip<DocKind>();
    expect_names_round_trip<Capture>();
    expect_names_round_trip<PermissionKind>();
    expect_names_round_trip<Access>();
    expect_names_round_trip<ModelState>();
    expect_names_round_trip<DownloadState>();
    expect_names_round_trip<ProjectActivity>();
    expect_names_round_trip<Provider>();
    expect_names_round_trip<Link>();
    expect_names_round_trip<UpdateState>();
    expect_names_round_trip<MenuAction>();
    expect_names_round_trip<ProxyMode>();
    expect_names_round_trip<ProxyOrigin>();
    expect_names_round_trip<ProxyUnsupported>();
    expect_names_round_trip<ScreenshotPlacement>();
    expect_names_round_trip<ScreenshotLinks>();
}

TEST(Enums, NamesKeepTheirMixedStyles) {
    EXPECT_EQ(enum_name(Corner::top_left), "top-left");
    EXPECT_EQ(enum_name(UpdateState::up_to_date), "upToDate");
    EXPECT_EQ(enum_name(Capture::mic_system), "micSystem");
    EXPECT_EQ(enum_name(Provider::openai_writing), "openai_writing");
    EXPECT_EQ(enum_name(Link::openai_keys), "openai-keys");
    // The underscore is there because inline is a C++ keyword; it is not part of the text.
    EXPECT_EQ(enum_name(ScreenshotPlacement::inline_), "inline");
    EXPECT_EQ(json::to_compact(MenuAction::kind_brainstorm).value(), "\"kind:brainstorm\"");
    EXPECT_EQ(json::to_compact(MenuAction::new_project).value(), "\"new-project\"");
    EXPECT_EQ(json::to_compact(ProjectActivity::processing).value(), "\"processing\"");
}

// Lookup does not fold case, trim spaces or accept another style: "meeting " with its trailing
// space is unknown.
TEST(Enums, NamesAreComparedExactly) {
    EXPECT_FALSE(enum_from_name<Corner>("topLeft"));
    EXPECT_FALSE(enum_from_name<Corner>("Top-left"));
    EXPECT_FALSE(enum_from_name<UpdateState>("up-to-date"));
    EXPECT_FALSE(enum_from_name<RecordingType>("meeting "));
    // Column 8 is the closing quote of "Claude", the last character of the value read.
    EXPECT_EQ(json::from_text<TransformProvider>(R"("Claude")").error().text(),
              "unknown variant `Claude`, expected one of `claude`, `openai`, `ollama`, `claude_code`, "
              "`local` at line 1 "
              "column 8");
}

}  // namespace
}  // namespace quorvale::records
