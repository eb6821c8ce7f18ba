"""Tests of the command door's generated C++: python3 -m unittest discover -s tools/gen"""

from __future__ import annotations

import textwrap
import unittest

import door
from schema import load_schema
from test_generator import REPO_SCHEMA, SMALL_SCHEMA, load_text

TWO_COMMANDS = SMALL_SCHEMA + """
[[command]]
name = "peek"
states = ["app", "snipper"]
result = "Stroke?"
sync = true

[[command]]
name = "pokes"
result = "[string]"
"""


class DoorTest(unittest.TestCase):
    def setUp(self):
        self.files = door.generate(load_text(TWO_COMMANDS))

    def test_signatures_carry_states_arguments_and_result(self):
        header = self.files["ipc/commands.hpp"]
        self.assertIn("enum class CommandId : std::uint8_t {\n    draw_stroke,\n    peek,\n    pokes,\n};", header)
        self.assertIn(textwrap.dedent("""\
            struct DrawStroke {
                static constexpr CommandId id = CommandId::draw_stroke;
                static constexpr std::string_view name = "draw_stroke";
                static constexpr bool synchronous = false;
                static constexpr std::array<StateKey, 1> states{StateKey::core};
                using Arguments = args::DrawStroke;
                using Result = Unit;
            };"""), header)
        self.assertIn("static constexpr bool synchronous = true;\n"
                      "    static constexpr std::array<StateKey, 2> states{StateKey::app, StateKey::snipper};\n"
                      "    using Arguments = NoArguments;\n"
                      "    using Result = std::optional<records::Stroke>;", header)
        self.assertIn("using Result = std::vector<std::string>;", header)

    def test_names_are_matched_only_among_those_of_their_length(self):
        source = self.files["ipc/command_names.cpp"]
        self.assertIn('        case 4:\n            if (name == "peek") {\n                return CommandId::peek;\n'
                      '            }\n            break;\n        case 5:\n            if (name == "pokes") {', source)
        self.assertIn('        case 11:\n            if (name == "draw_stroke") {', source)

    def test_argument_failures_cover_only_commands_with_arguments(self):
        source = self.files["ipc/argument_failures.cpp"]
        self.assertIn("        case CommandId::draw_stroke:\n            return failure_of<args::DrawStroke>(body);",
                      source)
        self.assertNotIn("CommandId::peek", source)

    def test_the_real_schema_and_the_build(self):
        files = door.generate(load_schema(REPO_SCHEMA))
        self.assertIn("inline constexpr std::size_t command_count = 83;", files["ipc/commands.hpp"])
        cmake = (REPO_SCHEMA.parent / "cmake" / "Generated.cmake").read_text(encoding="utf-8")
        for path in door.OUTPUTS:
            self.assertIn(path, cmake)


if __name__ == "__main__":
    unittest.main()
