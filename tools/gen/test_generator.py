"""Tests of the schema reader and the C++ generator: python3 -m unittest discover -s tools/gen"""

from __future__ import annotations

import io
import os
import tempfile
import textwrap
import unittest
from contextlib import redirect_stderr
from pathlib import Path

import cpp
import generate
from schema import ListOf, Named, Optional, SchemaError, load_schema, parse_type

REPO_SCHEMA = Path(__file__).resolve().parents[2] / "schema"

SMALL_SCHEMA = """
[[enum]]
name = "Color"
module = "paint"
values = ["dark-red", "lightBlue", { name = "inline", doc = "Inside the text." }]

[[record]]
name = "Stroke"
module = "paint"
doc = "One stroke."
fields = [
    { key = "color", type = "Color" },
    { key = "width", type = "f32?" },
    { key = "points", type = "[Point]", defaulted = true },
    { key = "label", type = "string?", defaulted = true, omit_when_absent = true },
]

[[record]]
name = "Point"
module = "paint"
fields = [{ key = "x", type = "u32", default = 7 }, { key = "y", type = "u64" }]

[[record]]
name = "AppError"
module = "error"
fields = [{ key = "code", type = "string" }, { key = "message", type = "string" }]

[[command]]
name = "draw_stroke"
states = ["core"]
args = [{ key = "stroke", type = "Stroke" }, { key = "note", type = "string?" }]
result = "unit"

[[event]]
name = "stroke-drawn"
payload = "Stroke"
"""


class SchemaFolder:
    """A temporary schema folder holding one file."""

    def __init__(self, text: str):
        self.folder = tempfile.TemporaryDirectory()
        self.path = Path(self.folder.name)
        (self.path / "schema.toml").write_text(textwrap.dedent(text), encoding="utf-8")

    def __enter__(self) -> Path:
        return self.path

    def __exit__(self, *_) -> None:
        self.folder.cleanup()


def load_text(text: str):
    with SchemaFolder(text) as folder:
        return load_schema(folder)


def error_of(text: str) -> str:
    with SchemaFolder(text) as folder:
        try:
            load_schema(folder)
        except SchemaError as error:
            return str(error)
    raise AssertionError("the schema was accepted")


class TypeTextTest(unittest.TestCase):
    def test_forms(self):
        self.assertEqual(parse_type("string"), Named("string"))
        self.assertEqual(parse_type("[Shot]"), ListOf(Named("Shot")))
        self.assertEqual(parse_type("[string]?"), Optional(ListOf(Named("string"))))
        self.assertEqual(parse_type("[u32?]"), ListOf(Optional(Named("u32"))))
        self.assertEqual(str(parse_type(" SnipArea? ")), "SnipArea?")

    def test_malformed(self):
        for text in ("string??", "[string", "", "a b"):
            with self.subTest(text=text), self.assertRaises(ValueError):
                parse_type(text)


class RepositorySchemaTest(unittest.TestCase):
    """The program's own schema loads and has the whole surface."""

    @classmethod
    def setUpClass(cls):
        cls.schema = load_schema(REPO_SCHEMA)

    def test_counts(self):
        self.assertEqual(len(self.schema.enums), 26)
        self.assertEqual(len(self.schema.records), 51)
        self.assertEqual(len(self.schema.commands), 83)
        self.assertEqual(len(self.schema.events), 14)
        self.assertEqual(len(self.schema.errors), 53)

    def test_error_codes_are_the_stable_ones(self):
        codes = {e.name: e.code for e in self.schema.errors}
        self.assertEqual(self.schema.errors[0].code, "invalid_project_name")
        self.assertEqual(self.schema.errors[-1].code, "import_failed")
        self.assertEqual((codes["Io"], codes["Encoder"], codes["ModelDownload"]),
                         ("io_error", "encoder_failed", "model_download_failed"))

    def test_synchronous_commands(self):
        self.assertEqual([c.name for c in self.schema.commands if c.sync],
                         ["snip_session", "snip_ready", "snip_finish", "languages"])

    def test_every_file_is_generated(self):
        files = cpp.generate(self.schema)
        self.assertEqual(set(files), set(cpp.OUTPUTS))
        self.assertIn("struct Settings {", files["records/records.hpp"])
        self.assertIn("struct ListRecordings {", files["ipc/args.hpp"])
        self.assertIn("constexpr std::array<CommandInfo, 83> catalogue", files["ipc/command_table.cpp"])

    def test_build_lists_the_same_outputs(self):
        cmake = (REPO_SCHEMA.parent / "cmake" / "Generated.cmake").read_text(encoding="utf-8")
        for path in cpp.OUTPUTS:
            self.assertIn(path, cmake)


class SchemaErrorsTest(unittest.TestCase):
    def test_unknown_kind_is_named_with_its_place(self):
        message = error_of("""
            [[record]]
            name = "Shot"
            module = "screenshots"
            fields = [{ key = "file", type = "strng" }]
        """)
        self.assertEqual(message, "schema.toml: record `Shot`, field `file`: unknown type `strng`")

    def test_unknown_kind_inside_a_list_or_option(self):
        self.assertIn("unknown type `Missing`", error_of("""
            [[command]]
            name = "a"
            args = [{ key = "x", type = "[Missing]?" }]
            result = "unit"
        """))
        self.assertIn("command `a`: unknown type `Nope`", error_of("""
            [[command]]
            name = "a"
            result = "Nope"
        """))
        self.assertIn("event `e`: unknown type `Nope`", error_of("""
            [[event]]
            name = "e"
            payload = "Nope"
        """))

    def test_mistakes_in_marks_and_names(self):
        cases = {
            'fields = [{ key = "a", type = "string", omit_when_absent = true }]':
                "only a value that may be absent can be left out",
            'fields = [{ key = "a", type = "u32", default = -1 }]': "the default -1 is not a u32",
            'fields = [{ key = "a", type = "string", optional = true }]': "unknown key `optional`",
            'fields = [{ key = "a", type = "string" }, { key = "a", type = "bool" }]': "the field `a` is listed twice",
            'fields = [{ key = "a", type = "R?" }]': "contains itself",
            'fields = [{ key = "a", type = "bool", defaulted = "yes" }]': "`defaulted` must be true or false",
        }
        for fields, message in cases.items():
            with self.subTest(fields=fields):
                self.assertIn(message, error_of(f'[[record]]\nname = "R"\nmodule = "m"\n{fields}\n'))

    def test_mistakes_in_commands_and_enums(self):
        self.assertIn("unknown state `window`",
                      error_of('[[command]]\nname = "a"\nstates = ["window"]\nresult = "unit"\n'))
        self.assertIn("the command `a` is listed twice",
                      error_of('[[command]]\nname = "a"\nresult = "unit"\n[[command]]\nname = "a"\nresult = "unit"\n'))
        self.assertIn("the value `x` is listed twice",
                      error_of('[[enum]]\nname = "E"\nmodule = "m"\nvalues = ["x", "x"]\n'))
        self.assertIn("the type `E` is declared twice", error_of(
            '[[enum]]\nname = "E"\nmodule = "m"\nvalues = ["x"]\n[[record]]\nname = "E"\nmodule = "m"\n'))
        self.assertIn("unknown section `records`", error_of('[[records]]\nname = "R"\n'))
        self.assertIn("`module` is missing", error_of('[[record]]\nname = "R"\n'))
        self.assertIn("`cpp` must name a type called `R`",
                      error_of('[[record]]\nname = "R"\nmodule = "m"\ncpp = "x::S"\ninclude = "x/s.hpp"\n'))
        self.assertIn("`cpp` and `include` go together",
                      error_of('[[enum]]\nname = "E"\nmodule = "m"\ncpp = "x::E"\nvalues = ["a"]\n'))
        self.assertIn("only a type defined elsewhere has a hand-written codec",
                      error_of('[[record]]\nname = "R"\nmodule = "m"\ncustom_codec = true\n'))


    def test_mistakes_in_errors(self):
        entry = '[[error]]\nname = "{name}"\ncode = "{code}"\npayload = "{payload}"\nmessage = "{message}"\n'
        cases = [
            (dict(name="Busy", code="Busy", payload="none", message="Busy"), "`Busy` must be snake_case"),
            (dict(name="busy", code="busy", payload="none", message="Busy"), "PascalCase"),
            (dict(name="Busy", code="busy", payload="list", message="Busy"), "the payload must be one of"),
            (dict(name="Busy", code="busy", payload="none", message=""), "carries nothing needs a message"),
            (dict(name="Busy", code="busy", payload="none", message="Busy {}"), "carries nothing needs a message"),
            (dict(name="Key", code="key", payload="provider", message="Add a key"), "show the provider"),
            (dict(name="Key", code="key", payload="text", message="{} and {}"), "more than one `{}`"),
        ]
        for fields, message in cases:
            with self.subTest(fields=fields):
                self.assertIn(message, error_of(entry.format(**fields)))
        twice = entry.format(name="A", code="a", payload="text", message="")
        self.assertIn("the error `A` is listed twice", error_of(twice + twice))
        self.assertIn("the error code `a` is given twice",
                      error_of(twice + entry.format(name="B", code="a", payload="text", message="")))


class CppTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load_text(SMALL_SCHEMA)
        cls.files = cpp.generate(cls.schema)

    def test_identifiers(self):
        cases = {"top-left": "top_left", "upToDate": "up_to_date", "kind:meeting": "kind_meeting",
                 "inline": "inline_", "openai_writing": "openai_writing", "micSystem": "mic_system"}
        for name, expected in cases.items():
            self.assertEqual(cpp.identifier(name), expected)
        self.assertEqual(cpp.pascal("set_screenshot_prefs"), "SetScreenshotPrefs")

    def test_enumeration(self):
        header = self.files["records/enums.hpp"]
        self.assertIn("enum class Color {\n    dark_red,\n    light_blue,\n    // Inside the text.\n    inline_,\n};",
                      header)
        self.assertIn('names{"dark-red", "lightBlue", "inline"}', header)

    def test_record_follows_the_records_it_holds(self):
        header = self.files["records/records.hpp"]
        self.assertLess(header.index("struct Point {"), header.index("struct Stroke {"))
        self.assertIn("    std::uint32_t x = 7;\n    std::uint64_t y = 0;\n", header)

    def test_record_members_and_fields(self):
        header = self.files["records/records.hpp"]
        self.assertIn(textwrap.dedent("""\
            // One stroke.
            struct Stroke {
                Color color{};
                std::optional<float> width;
                std::vector<Point> points;
                std::optional<std::string> label;

                static constexpr std::string_view json_name = "Stroke";
                static constexpr auto json_fields() {
                    return std::tuple{
                        json::field("color", &Stroke::color),
                        json::field("width", &Stroke::width),
                        json::field("points", &Stroke::points, json::defaulted),
                        json::field("label", &Stroke::label, json::defaulted | json::omit_when_absent),
                    };
                }
                friend bool operator==(const Stroke&, const Stroke&) = default;
            };
            """), header)

    def test_a_changed_field_changes_the_record(self):
        changed = SMALL_SCHEMA.replace('{ key = "y", type = "u64" }', '{ key = "depth", type = "f64" }')
        header = cpp.generate(load_text(changed))["records/records.hpp"]
        self.assertNotIn("std::uint64_t y", header)
        self.assertIn("    double depth = 0.0;", header)
        self.assertIn('json::field("depth", &Point::depth)', header)

    def test_arguments_catalogue_and_events(self):
        self.assertIn(textwrap.dedent("""\
            struct DrawStroke {
                records::Stroke stroke;
                std::optional<std::string> note;

                static constexpr std::string_view command = "draw_stroke";
            """), self.files["ipc/args.hpp"])
        self.assertIn('ipc::argument("note", &DrawStroke::note),', self.files["ipc/args.hpp"])
        table = self.files["ipc/command_table.cpp"]
        self.assertIn('constexpr ArgumentInfo draw_stroke_arguments[] = {{"stroke", "Stroke"}, {"note", "string?"}};',
                      table)
        self.assertIn('{"draw_stroke", false, draw_stroke_states, draw_stroke_arguments, "unit", ""},', table)
        self.assertIn('inline constexpr Event<records::Stroke> stroke_drawn{"stroke-drawn"};', self.files["ipc/events.hpp"])

    def test_types_owned_by_other_modules_are_mapped(self):
        owned = SMALL_SCHEMA.replace('name = "Point"\nmodule = "paint"\n',
                                     'name = "Point"\nmodule = "paint"\ncpp = "geometry::Point"\n'
                                     'include = "geometry/point.hpp"\n')
        owned = owned.replace('name = "Color"\nmodule = "paint"\n',
                              'name = "Color"\nmodule = "paint"\ncpp = "paint::Color"\ninclude = "paint/color.hpp"\n')
        files = cpp.generate(load_text(owned))
        header = files["records/records.hpp"]
        self.assertNotIn("struct Point {", header)
        self.assertIn('#include "geometry/point.hpp"', header)
        self.assertIn("using geometry::Point;", header)
        self.assertIn("static_assert(std::is_same_v<decltype(records::Point::y), std::uint64_t>);", header)
        self.assertIn("struct RecordInfo<records::Point> {", header)
        self.assertIn('json::field("x", &records::Point::x),', header)
        enums = files["records/enums.hpp"]
        self.assertNotIn("enum class Color", enums)
        self.assertIn("using paint::Color;\nstatic_assert(static_cast<std::size_t>(Color::dark_red) == 0);", enums)

    def test_error_variants_keep_the_schema_order(self):
        schema = load_text('''
            [[error]]
            name = "Io"
            code = "io_error"
            payload = "text"

            [[error]]
            name = "MissingApiKey"
            code = "missing_api_key"
            payload = "provider"
            message = "Add your {} API key in \u201cSettings\u201d"
        ''')
        header = cpp.generate(schema)["base/app_error_variants.hpp"]
        self.assertIn("enum class AppErrorKind {\n    Io,\n    MissingApiKey,\n};", header)
        self.assertIn("std::array<AppErrorVariant, 2> app_error_variants", header)
        self.assertIn('{"Io", "io_error", AppErrorPayload::text, ""},', header)
        self.assertIn('{"MissingApiKey", "missing_api_key", AppErrorPayload::provider, '
                      '"Add your {} API key in \u201cSettings\u201d"},', header)

    def test_literals_escape_what_cpp_needs(self):
        self.assertEqual(cpp.literal('a "b"\\\nc\u2026'), '"a \\"b\\"\\\\\\nc\u2026"')


class GenerateCommandTest(unittest.TestCase):
    def test_writes_the_files_and_leaves_unchanged_ones_alone(self):
        with SchemaFolder(SMALL_SCHEMA) as folder, tempfile.TemporaryDirectory() as out:
            self.assertEqual(generate.main(["--schema", str(folder), "--out", out]), 0)
            records = Path(out) / "records" / "records.hpp"
            self.assertTrue(records.exists())
            os.utime(records, (1, 1))
            stale = Path(out) / "ipc" / "records.hpp"
            stale.write_text("// from an older layout\n")
            self.assertEqual(generate.main(["--schema", str(folder), "--out", out]), 0)
            self.assertEqual(records.stat().st_mtime, 1)
            self.assertFalse(stale.exists())

    def test_a_bad_schema_fails_with_a_message(self):
        bad = SMALL_SCHEMA.replace('type = "Color"', 'type = "Colour"')
        with SchemaFolder(bad) as folder, tempfile.TemporaryDirectory() as out:
            errors = io.StringIO()
            with redirect_stderr(errors):
                self.assertEqual(generate.main(["--schema", str(folder), "--out", out]), 1)
            self.assertEqual(errors.getvalue(),
                             "schema error: schema.toml: record `Stroke`, field `color`: unknown type `Colour`\n")
            self.assertFalse((Path(out) / "ipc").exists())


if __name__ == "__main__":
    unittest.main()
