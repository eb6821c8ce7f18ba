/*
 * Finds the template text for a recording kind and puts starter files into template folders.
 * template_for_pipeline looks in the project's folder, then in the library's, then takes the
 * built-in text, while seed_templates writes the files that are missing and leaves the rest alone.
 * read_template is the shared reader: it tells a missing file, which lets the search go on, from a
 * broken one, which is an error. migrate_templates_folder stands apart and only renames a folder.
 */
#include "pipeline/run/templates.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "base/failure.hpp"
#include "storage/file_access.hpp"
#include "storage/pending_file.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using base::AppError;

// Sets the order in which files are seeded and listed. A new kind needs an entry here as well as a
// case in both switches below, or it is never seeded.
constexpr std::array<RecordingType, 3> all_kinds = {RecordingType::meeting, RecordingType::brainstorm,
                                                    RecordingType::prompt};

constexpr std::string_view meeting_text =
    "You are given the transcript of a meeting. Write a concise summary in Markdown with these sections:\n"
    "\n"
    "## Summary\n"
    "A short paragraph on what the meeting was about.\n"
    "\n"
    "## Decisions\n"
    "A bullet list of decisions that were made.\n"
    "\n"
    "## Action items\n"
    "A bullet list of tasks, with the owner and due date when they were mentioned.\n"
    "\n"
    "## Open questions\n"
    "A bullet list of questions that stayed unresolved.\n"
    "\n"
    "Reply in the language of the transcript. Do not invent details that are not in the transcript.\n";

constexpr std::string_view brainstorm_text =
    "You are given the transcript of a brainstorming session. Organize it in Markdown with these sections:\n"
    "\n"
    "## Themes\n"
    "The main topics that came up, each with one line of context.\n"
    "\n"
    "## Ideas\n"
    "A bullet list of the distinct ideas, grouped by theme.\n"
    "\n"
    "## Next steps\n"
    "A bullet list of what to try or decide next.\n"
    "\n"
    "Reply in the language of the transcript. Do not invent ideas that are not in the transcript.\n";

constexpr std::string_view prompt_text =
    "You are given a transcript of someone thinking aloud about a task they want an AI assistant to do. Turn "
    "it "
    "into one clean, self-contained prompt for an AI assistant.\n"
    "\n"
    "State the goal, the relevant context, the constraints and the expected output format. Remove filler "
    "words "
    "and false starts. Keep every requirement the speaker mentioned and add none.\n"
    "\n"
    "Reply with the prompt only, in the language of the transcript.\n";

AppError template_invalid(std::string message) {
    return AppError(AppError::Kind::Template, std::move(message));
}

std::string project_label(std::string_view project) {
    return fmt::format("{}/{}", project, templates_folder_name);
}

// Numbers the temporary names of this process so concurrent seeders never share one.
std::atomic<std::uint64_t> temp_name_counter{0};

// For meeting.md, process 812 and a counter at 3 this gives ".meeting.md.812.3.tmp". The process
// id keeps two programs apart, the counter two threads.
std::string seed_temp_name(std::string_view file_name) {
    return fmt::format(".{}.{}.{}.tmp", file_name, ::getpid(), temp_name_counter.fetch_add(1));
}

enum class SeedOutcome { written, taken };

// A name already in use is a normal outcome when two seeders race, so it becomes taken; other
// errors stay errors.
base::Result<SeedOutcome> seed_outcome(const base::Status& placed) {
    if (placed) {
        return SeedOutcome::written;
    }
    if (placed.error().io_kind() == base::IoErrorKind::AlreadyExists) {
        return SeedOutcome::taken;
    }
    return base::fail(placed.error());
}

// Puts one file in place so that it only ever appears complete; a file that shows up meanwhile wins.
base::Result<SeedOutcome> seed_one(const std::filesystem::path& folder, std::string_view file_name,
                                   std::string_view content) {
    auto opened = TRY(storage::open_folder(folder, true));
    auto temp = TRY(storage::PendingFile::start(std::move(opened), seed_temp_name(file_name), 0666));
    TRY(temp.write(content));
    const std::string name(file_name);
    // A name that is already in use makes this fail, so a template that appeared since the
    // caller's check is kept. Any other error leads to the second way below.
    auto linked = temp.add_as(name);
    if (linked || linked.error().io_kind() == base::IoErrorKind::AlreadyExists) {
        return seed_outcome(linked);
    }
    // A file system without hard links: the file is made under its own name, which must still be free.
    auto reopened = TRY(storage::open_folder(folder, true));
    auto direct = storage::PendingFile::start_new(std::move(reopened), name, 0666);
    if (!direct) {
        return seed_outcome(base::fail(std::move(direct.error())));
    }
    TRY(direct->write(content));
    return seed_outcome(direct->keep());
}

}  // namespace

std::string_view template_file_name(RecordingType kind) {
    switch (kind) {
        case RecordingType::meeting:
            return "meeting.md";
        case RecordingType::brainstorm:
            return "brainstorm.md";
        case RecordingType::prompt:
            return "prompt.md";
    }
    // Reached only with a value that no case handles; such a kind is treated as a meeting, as in
    // builtin_template.
    return "meeting.md";
}

std::string builtin_template(RecordingType kind) {
    switch (kind) {
        case RecordingType::meeting:
            return std::string(meeting_text);
        case RecordingType::brainstorm:
            return std::string(brainstorm_text);
        case RecordingType::prompt:
            return std::string(prompt_text);
    }
    return std::string(meeting_text);
}

// A missing folder passes, since both reading and seeding can deal with that. The link test comes
// first so that a link gets its own message.
base::Status check_templates_folder(const std::filesystem::path& folder) {
    const auto facts = storage::entry_facts(folder);
    if (!facts) {
        return {};
    }
    if (facts->is_link()) {
        return base::fail(template_invalid("Template folder is a symbolic link"));
    }
    if (facts->is_real_folder()) {
        return {};
    }
    return base::fail(template_invalid("Template folder is not a folder"));
}

AppError template_error(std::string_view label, RecordingType kind, std::string_view reason) {
    return template_invalid(fmt::format("Template {}/{}: {}", label, template_file_name(kind), reason));
}

// An empty optional means that the file isn't there and the next place may be tried. A file that
// is there but unusable is an error, so that the caller can tell a broken template from a missing
// one.
base::Result<std::optional<std::string>> read_template(const std::filesystem::path& folder,
                                                       std::string_view label, RecordingType kind) {
    TRY(check_templates_folder(folder));
    auto bytes = storage::read_file_capped(folder / template_file_name(kind), storage::small_json_cap);
    if (!bytes) {
        const AppError& error = bytes.error();
        if (error.io_kind() == base::IoErrorKind::NotFound) {
            return std::optional<std::string>();
        }
        if (error.io_refusal() == base::IoRefusal::TooLarge) {
            return base::fail(template_error(label, kind, "is larger than 64 KiB"));
        }
        if (error.io_refusal() == base::IoRefusal::NotRegular) {
            return base::fail(template_error(label, kind, "is not a file"));
        }
        return base::fail(template_error(label, kind, "could not be read"));
    }
    if (!text::is_valid_utf8(*bytes)) {
        return base::fail(template_error(label, kind, "is not UTF-8"));
    }
    // Trimming serves only this test: a file of blanks and line breaks fails, while a usable one
    // is returned with its outer spaces intact.
    if (text::trim(*bytes).empty()) {
        return base::fail(template_error(label, kind, "is empty"));
    }
    return std::optional<std::string>(std::move(*bytes));
}

// The first template found wins, project before library. An error stops the search, so a broken
// project file fails the run even if the library has a good one.
base::Result<std::string> template_for_pipeline(const std::filesystem::path& root, std::string_view project,
                                                RecordingType kind) {
    const std::filesystem::path project_folder = root / project / templates_folder_name;
    for (const auto& [folder, label] :
         {std::pair{project_folder, project_label(project)},
          std::pair{root / templates_folder_name, std::string(templates_folder_name)}}) {
        auto found = TRY(read_template(folder, label, kind));
        if (found) {
            return std::move(*found);
        }
    }
    return builtin_template(kind);
}

// More lenient than template_for_pipeline: an unusable library file is answered with the built-in
// text just like a missing one, so seeding a project doesn't fail over it.
std::string template_for_kind(const std::filesystem::path& library_templates, RecordingType kind) {
    auto found = read_template(library_templates, templates_folder_name, kind);
    if (found && *found) {
        return std::move(**found);
    }
    return builtin_template(kind);
}

// Returns just the kinds it wrote, so a second call on a full folder gives an empty list. When one
// file fails, those written before it stay in place.
base::Result<std::vector<RecordingType>> seed_templates(const std::filesystem::path& folder,
                                                        const TemplateSource& content) {
    // Has to come before create_directories, which accepts a link to a folder as an existing
    // folder.
    TRY(check_templates_folder(folder));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    std::vector<RecordingType> written;
    for (const RecordingType kind : all_kinds) {
        const std::string_view file_name = template_file_name(kind);
        // Saves making the content for files that exist; seed_one still handles one that appears
        // after this test.
        if (storage::entry_exists(folder / file_name)) {
            continue;
        }
        auto outcome = TRY(seed_one(folder, file_name, content(kind)));
        if (outcome == SeedOutcome::written) {
            written.push_back(kind);
        }
    }
    return written;
}

// Copies the library's templates into the project as they are now. As template_for_pipeline looks
// at the project first, later changes to the library don't reach a kind seeded here.
base::Result<std::vector<RecordingType>> ensure_templates(const std::filesystem::path& root,
                                                          std::string_view project) {
    const std::filesystem::path library = root / templates_folder_name;
    return seed_templates(root / project / templates_folder_name,
                          [&library](RecordingType kind) { return template_for_kind(library, kind); });
}

// Returns true only when the folder was renamed, so a call with nothing left to move gives false.
// If the new name is already taken, the old folder stays where it is and nothing is merged.
base::Result<bool> migrate_templates_folder(const std::filesystem::path& root) {
    const std::filesystem::path old_folder = root / "templates";
    const auto old_facts = storage::entry_facts(old_folder);
    if (!old_facts || !old_facts->is_real_folder()) {
        return false;
    }
    const std::filesystem::path new_folder = root / templates_folder_name;
    if (storage::entry_exists(new_folder)) {
        return false;
    }
    std::error_code error;
    std::filesystem::rename(old_folder, new_folder, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    return true;
}

}  // namespace quorvale::pipeline
