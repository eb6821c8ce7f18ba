"""Tests of the pages' TypeScript generator: python3 -m unittest discover -s tools/gen"""

from __future__ import annotations

import shutil
import tempfile
import textwrap
import unittest
from pathlib import Path

import typescript
from schema import ListOf, Named, Optional, SchemaError, load_schema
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
        self.assertIn('        /** Draws on the canvas. */\n        draw: (stroke: Stroke, note?: string | null): '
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

    def test_optional_exactly_where_the_wire_may_leave_a_key_out(self):
        types = typescript.generate(load_schema(REPO_SCHEMA))["ts/types.ts"]
        # Left out when absent, so never null; a defaulted key of a record the pages send; the core always
        # writes the defaulted keys of what it answers.
        self.assertIn("    damagedFileKept?: string;\n", types)
        self.assertIn("    archivedOnly?: boolean;\n", types)
        self.assertIn("    lastProject: string;\n", types)
        self.assertIn("    capture: Capture | null;\n", types)

    def test_errors_have_their_codes_as_a_union_and_may_name_a_provider(self):
        files = typescript.generate(load_schema(REPO_SCHEMA))
        errors = files["ts/errors.ts"]
        self.assertIn('    "missing_api_key",\n', errors)
        self.assertIn('    "unknown",\n] as const;\n\nexport type ErrorCode = (typeof ERROR_CODES)[number];', errors)
        self.assertIn('export const ERROR_PROVIDERS = [\n    "openai",\n    "anthropic",\n    "openai_writing",\n] as const;', errors)
        self.assertIn("export interface AppError {\n    code: ErrorCode;\n    message: string;\n", files["ts/types.ts"])
        self.assertIn("    provider?: Provider;\n}", files["ts/types.ts"])
        # A failure's code stored in a record is one of the same codes.
        self.assertIn("    errorCode: ErrorCode | null;\n", files["ts/types.ts"])

    def test_page_functions_unwrap_and_the_direct_ones_forward(self):
        page = self.files["ts/page_commands.ts"]
        self.assertIn("export function draw(stroke: Stroke, note?: string | null): Promise<null> {\n"
                      "    return unwrap((commands) => commands.draw(stroke, note));\n}", page)
        self.assertIn("export function points(): Promise<Point[]> {\n"
                      "    return connection().commands.points();\n}", page)
        self.assertIn("export function ready(id: number): Promise<void> {\n"
                      "    return connection().commands.ready(id);\n}", page)

    def test_listeners_hand_on_their_typed_payloads(self):
        events = typescript.generate(load_schema(REPO_SCHEMA))["ts/page_events.ts"]
        self.assertIn('    "menu-action": MenuAction;\n', events)
        self.assertIn("export function listenMenuAction(callback: (payload: MenuAction) => void): Subscription {\n"
                      '    return connection().listen("menu-action", (payload) => callback(payload as MenuAction));', events)
        self.assertIn("export function listenImportOffer(callback: () => void): Subscription {\n"
                      '    return connection().listen("import-offer", () => callback());', events)
        self.assertIn("export function listenAppError(callback: (error: AppError) => void): Subscription {", events)

    def test_a_command_or_event_added_to_the_schema_reaches_the_pages_unedited(self):
        with tempfile.TemporaryDirectory() as folder:
            schema = Path(folder)
            for path in REPO_SCHEMA.glob("*.toml"):
                shutil.copy(path, schema / path.name)
            with (schema / "commands.toml").open("a", encoding="utf-8") as commands:
                commands.write('\n[[command]]\nname = "name_the_cat"\nstates = ["core"]\n'
                               'args = [{ key = "cat", type = "string" }]\nresult = "Settings"\n')
            with (schema / "events.toml").open("a", encoding="utf-8") as events:
                events.write('\n[[event]]\nname = "cat-named"\npayload = "Settings"\n')
            files = typescript.generate(load_schema(schema))
        self.assertIn("export function nameTheCat(cat: string): Promise<Settings> {\n"
                      "    return unwrap((commands) => commands.nameTheCat(cat));\n}", files["ts/page_commands.ts"])
        self.assertIn("export function listenCatNamed(callback: (payload: Settings) => void): Subscription {",
                      files["ts/page_events.ts"])
        # The pages' modules pass on every generated function; they name only those they do more with.
        ui = REPO_SCHEMA.parent / "ui" / "src" / "api"
        self.assertIn('export * from "@generated/page_commands";', (ui / "commands.ts").read_text(encoding="utf-8"))
        self.assertIn('export * from "@generated/page_events";', (ui / "events.ts").read_text(encoding="utf-8"))

    def test_an_event_payload_must_be_a_described_type(self):
        text = SMALL_SCHEMA + '\n[[event]]\nname = "stored"\npayload = "Stored"\n'
        with self.assertRaises(SchemaError) as raised:
            typescript.generate(load_text(text))
        self.assertIn("event `stored`: its payload `Stored` is not among the described types", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
