"""Tests of the pages' TypeScript generator: python3 -m unittest discover -s tools/gen"""

from __future__ import annotations

import textwrap
import unittest

import typescript
from schema import ListOf, Named, Optional, load_schema
from test_descriptions import SMALL_SCHEMA
from test_generator import REPO_SCHEMA, load_text


class TypeScriptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        text = SMALL_SCHEMA.replace('{ key = "why", type = "string?" }',
                                    '{ key = "default", type = "[string?]" }, { key = "why", type = "string?" }')
        cls.schema = load_text(text)
        cls.files = typescript.generate(cls.schema)

    def test_names(self):
        self.assertEqual(typescript.camel("set_screenshot_shortcut"), "setScreenshotShortcut")
        self.assertEqual(typescript.camel("languages"), "languages")

    def test_types_of_the_described_records_and_enumerations(self):
        types = self.files["ts/types.ts"]
        self.assertIn(textwrap.dedent("""\
            /** A colour. */
            export type Color =
                | "dark-red"
                /**
                 * Two
                 * lines.
                 */
                | "lightBlue";
            """), types)
        self.assertIn(textwrap.dedent("""\
            export interface Stroke {
                color: Color | null;
                /** Where it goes. */
                points?: Point[];
                width: number;
            }
            """), types)
        self.assertIn("    file: string;\n", types)
        self.assertNotIn("Stored", types)
        self.assertEqual(typescript.ts_type(self.schema, ListOf(Optional(Named("u64")))), "(number | null)[]")
        self.assertEqual(typescript.doc_comment("Ends */ here"), ["/** Ends *\\/ here */"])

    def test_methods_in_catalogue_order_with_their_answers(self):
        commands = self.files["ts/commands.ts"]
        order = [commands.index(f"        {name}: ") for name in ("draw", "erase", "points", "ready")]
        self.assertEqual(order, sorted(order))
        self.assertIn('        /** Draws on {download_host}. */\n        draw: (stroke: Stroke, note?: string | null): '
                      'Promise<CommandResult<null>> => envelope(invoke("draw", { stroke, ...(note === undefined ? '
                      '{} : { note }) })),', commands)
        self.assertIn('        erase: (what: Stroke, default_: (string | null)[], why?: string | null): '
                      'Promise<CommandResult<null>> => envelope(invoke("erase", { what, default: default_, '
                      '...(why === undefined ? {} : { why }) })),', commands)
        self.assertIn('        points: (): Promise<Point[]> => invoke("points", {}) as Promise<Point[]>,', commands)
        self.assertIn('        ready: async (id: number): Promise<void> => {\n'
                      '            await invoke("ready", { id });\n        },', commands)
        self.assertIn('import type {\n    Point,\n    Stroke,\n} from "./types";', commands)

    def test_the_repository_has_a_method_per_command_and_the_build_lists_the_files(self):
        commands = typescript.generate(load_schema(REPO_SCHEMA))["ts/commands.ts"]
        self.assertEqual(commands.count('invoke("'), 83)
        self.assertEqual(commands.count("envelope(invoke("), 79)
        cmake = (REPO_SCHEMA.parent / "cmake" / "Generated.cmake").read_text(encoding="utf-8")
        for path in typescript.OUTPUTS:
            self.assertIn(path, cmake)

if __name__ == "__main__":
    unittest.main()
