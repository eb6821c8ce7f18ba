"""Tests of the type and command descriptions' generator: python3 -m unittest discover -s tools/gen"""

from __future__ import annotations

import textwrap
import unittest

import described
import descriptions
import generate
from schema import SchemaError, load_schema
from test_generator import REPO_SCHEMA, error_of, load_text

SMALL_SCHEMA = """
[[enum]]
name = "Color"
module = "paint"
doc = "A colour."
values = ["dark-red", { name = "lightBlue", doc = "Two\\nlines." }]

[[record]]
name = "Stroke"
module = "paint/stroke"
fields = [
    { key = "color", type = "Color?" },
    { key = "points", type = "[Point]", defaulted = true, doc = "Where it goes." },
    { key = "width", type = "f32" },
]

[[record]]
name = "Point"
module = "paint"
fields = [{ key = "x", type = "u32" }, { key = "file", type = "path" }]

[[record]]
name = "Stored"
module = "files"
fields = [{ key = "anything", type = "json" }]

[[record]]
name = "AppError"
module = "error"
fields = [{ key = "code", type = "string" }, { key = "message", type = "string" }]

[[record]]
name = "Drawn"
module = "paint"
fields = [{ key = "stroke", type = "Stroke" }]

[[command]]
name = "draw"
states = ["core"]
args = [{ key = "stroke", type = "Stroke" }, { key = "note", type = "string?" }]
result = "unit"
doc = "Draws on the canvas."

[[command]]
name = "erase"
states = ["app", "core"]
args = [{ key = "what", type = "Stroke" }, { key = "why", type = "string?" }]
result = "unit"

[[command]]
name = "points"
sync = true
result = "[Point]"

[[command]]
name = "ready"
states = ["snipper"]
sync = true
args = [{ key = "id", type = "u32" }]
result = "none"

[bindings]
builder_types = ["Drawn", "AppError"]
"""


class DescribedTypesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load_text(SMALL_SCHEMA)

    def test_the_types_the_commands_and_the_builder_reach_in_key_order(self):
        self.assertEqual(described.described_types(self.schema), ["AppError", "Color", "Drawn", "Point", "Stroke"])
        self.assertEqual(described.registered_types(self.schema), {"AppError", "Color", "Point", "Stroke"})

    def test_ids_and_doc_texts(self):
        self.assertEqual(described.type_id(""), 0xCBF29CE484222325)
        self.assertEqual(described.type_id("a"), 0xAF63DC4C8601EC8C)
        self.assertEqual(described.doc_text("One\ntwo."), " One\n two.")
        self.assertEqual(described.doc_text(""), "")
        self.assertLess(described.key_order("SnipSession"), described.key_order("SnippetPart"))

    def test_the_repository_describes_seventy_types(self):
        schema = load_schema(REPO_SCHEMA)
        names = described.described_types(schema)
        self.assertEqual(len(names), 70)
        self.assertNotIn("PipelineState", names)
        self.assertEqual(sorted(set(names) - described.registered_types(schema)),
                         ["MenuAction", "PipelineStatus", "RecordingLevel", "WhisperDownloadEvent"])
        self.assertEqual(len({described.type_id(n) for n in names}), 70)


class DescriptionsSourceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.schema = load_text(SMALL_SCHEMA)
        cls.files = descriptions.generate(cls.schema)

    def test_definitions_and_registrations(self):
        source = self.files["ipc/bindings/type_registry.cpp"]
        self.assertIn(f'constexpr NamedTypeInfo stroke_type{{"Stroke", 0x{described.type_id("Stroke"):016x}ull, "", '
                      '"src\\\\paint\\\\stroke.hpp:9:1"};', source)
        self.assertIn('constexpr NamedTypeInfo color_type{"Color", ', source)
        self.assertIn('" A colour.", "src\\\\paint.hpp:3:1"};', source)
        self.assertIn(textwrap.dedent("""\
            TypeDescription describe_stroke(TypeCollection& types) {
                std::vector<FieldDescription> fields;
                fields.reserve(3);
                fields.push_back(field("color", "", nullable(register_color(types))));
                fields.push_back(field("points", " Where it goes.", list_of(register_point(types)), true));
                fields.push_back(field("width", "", primitive(PrimitiveKind::f32)));
                return struct_description(stroke_type, std::move(fields));
            }
            """), source)
        self.assertIn('fields.push_back(field("file", "", primitive(PrimitiveKind::string)));', source)
        self.assertIn('unit_variant("lightBlue", " Two\\n lines."),', source)
        self.assertIn("TypeDescription describe_color(TypeCollection& /*types*/) {", source)
        self.assertIn("return register_named_type(types, point_type, describe_point);", source)
        self.assertNotIn("register_drawn", source)
        self.assertIn("constexpr BuilderType builders[] = {{&drawn_type, describe_drawn}, "
                      "{&app_error_type, describe_app_error}};", source)
        self.assertNotIn("Stored", source)
        header = self.files["ipc/bindings/type_registry.hpp"]
        self.assertIn("TypeDescription describe_drawn(TypeCollection& types);\n", header)
        self.assertNotIn("register_drawn", header)

    def test_commands_with_one_signature_share_their_operation(self):
        source = self.files["ipc/bindings/command_metadata.cpp"]
        self.assertIn(textwrap.dedent("""\
            CommandDescription describe_command_draw(const CommandEntry& entry, TypeCollection& types) {
                ArgumentNames names(entry.parameter_names, shared_state_names);
                std::vector<ArgumentDescription> arguments;
                arguments.push_back({names.next(), register_stroke(types)});
                arguments.push_back({names.next(), nullable(primitive(PrimitiveKind::string))});
                TypeDescription success = unit();
                return command_description(entry, std::move(arguments), FallibleResult{std::move(success), \
register_app_error(types)});
            }
            """), source)
        self.assertNotIn("describe_command_erase(", source)
        self.assertIn('constexpr std::string_view erase_parameters[] = {"app", "core", "what", "why"};', source)
        self.assertIn('commands.push_back(describe_command_draw({true, "erase", erase_parameters, ""}, types));',
                      source)
        self.assertIn("return command_description(entry, std::move(arguments), PlainResult{list_of("
                      "register_point(types))});", source)
        self.assertIn("CommandDescription describe_command_ready(const CommandEntry& entry, TypeCollection& "
                      "/*types*/) {", source)
        self.assertIn("std::move(arguments), AbsentResult{});", source)
        self.assertIn('commands.push_back(describe_command_points({false, "points", {}, ""}, types));', source)

    def test_a_doc_text_is_copied_as_written(self):
        source = self.files["ipc/bindings/command_metadata.cpp"]
        self.assertIn('commands.push_back(describe_command_draw({true, "draw", draw_parameters, " Draws on the canvas."}, types));', source)

    def test_mistakes(self):
        cases = {
            SMALL_SCHEMA.replace("the canvas", "{download_host}"):
                "command `draw`: the doc text names `{download_host}`, which nothing fills in",
            SMALL_SCHEMA.replace('doc = "A colour."', 'doc = "A {download_host} colour."'):
                "enum `Color`: the doc text names `{download_host}`",
            SMALL_SCHEMA.replace('result = "[Point]"', 'result = "[Stored]"'): "a `json` value has no description",
        }
        for text, message in cases.items():
            with self.subTest(message=message), self.assertRaises(SchemaError) as raised:
                descriptions.generate(load_text(text))
            self.assertIn(message, str(raised.exception))

    def test_mistakes_the_schema_reader_refuses(self):
        self.assertIn("has a shared state's name",
                      error_of(SMALL_SCHEMA.replace('{ key = "note", type = "string?" }', '{ key = "core", type = "u32" }')))
        self.assertIn("bindings: unknown type `Nothing`",
                      error_of(SMALL_SCHEMA.replace('["Drawn", "AppError"]', '["Nothing"]')))
        self.assertIn("bindings: the type `Drawn` is listed twice",
                      error_of(SMALL_SCHEMA.replace('["Drawn", "AppError"]', '["Drawn", "Drawn"]')))
        self.assertIn("an asynchronous command needs the record `AppError`", str(self._error_of_generation(
            SMALL_SCHEMA.replace('name = "AppError"', 'name = "Failure"').replace('"AppError"]', '"Failure"]'))))

    def _error_of_generation(self, text: str) -> SchemaError:
        with self.assertRaises(SchemaError) as raised:
            descriptions.generate(load_text(text))
        return raised.exception

    def test_every_file_is_generated_and_listed_by_the_build(self):
        files = generate.generate(load_schema(REPO_SCHEMA))
        cmake = (REPO_SCHEMA.parent / "cmake" / "Generated.cmake").read_text(encoding="utf-8")
        for path in descriptions.OUTPUTS:
            self.assertIn(path, files)
            self.assertIn(path, cmake)
        self.assertEqual(files["ipc/bindings/command_metadata.cpp"].count("commands.push_back("), 83)


if __name__ == "__main__":
    unittest.main()
