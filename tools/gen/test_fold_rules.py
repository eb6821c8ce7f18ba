"""Tests of the search fold's rules and the tables written from them: python3 -m unittest discover -s tools/gen"""

from __future__ import annotations

import io
import tempfile
import unittest
from contextlib import redirect_stderr
from pathlib import Path

import fold_rules
import generate
from fold_rules import Rule
from schema import SchemaError
from test_generator import REPO_SCHEMA, SMALL_SCHEMA, SchemaFolder

REPO_RULES = REPO_SCHEMA.parent / "resources" / "fold.toml"


class FoldRulesTest(unittest.TestCase):
    def test_characters_that_fold_alike_side_by_side_make_one_range(self):
        rules = fold_rules.parse_rules("""
            [[fold]]
            into = "a"
            characters = "ÁÀ"
            code_points = ["U+00C2..U+00C4"]
            [[fold]]
            into = "c"
            characters = "Ç"
            [[fold]]
            into = ""
            code_points = ["U+00AD", "U+0300..U+0301", "U+0302"]
            [[fold]]
            into = "a"
            characters = "à"
            """.replace("\n            ", "\n"))
        self.assertEqual(rules, [Rule(0xAD, 0xAD, ""), Rule(0xC0, 0xC4, "a"), Rule(0xC7, 0xC7, "c"),
                                 Rule(0xE0, 0xE0, "a"), Rule(0x300, 0x302, "")])

    def test_mistakes_are_named_with_their_place(self):
        cases = [
            ('into = "a"\ncharacters = "áá"', 'fold 1 (into "a"): U+00E1 (LATIN SMALL LETTER A WITH ACUTE) is named twice'),
            ('into = "A"\ncharacters = "á"', 'fold 1 (into "A"): `into` is lower-case ASCII without white space'),
            ('into = "a b"\ncharacters = "á"', 'fold 1 (into "a b"): `into` is lower-case ASCII without white space'),
            ('into = "é"\ncharacters = "á"', 'fold 1 (into "é"): `into` is lower-case ASCII without white space'),
            ('characters = "á"', "fold 1 (into null): `into` is lower-case ASCII without white space"),
            ('into = "a"\ncharacters = "Ab"', 'fold 1 (into "a"): U+0041 cannot have a rule'),
            ('into = ""\ncharacters = "\u3000"', 'fold 1 (into ""): U+3000 cannot have a rule'),
            ('into = ""\ncode_points = ["U+D800"]', 'fold 1 (into ""): U+D800 cannot have a rule'),
            ('into = ""\ncode_points = ["u+00ad"]', 'fold 1 (into ""): `u+00ad` is not U+XXXX or U+XXXX..U+YYYY'),
            ('into = ""\ncode_points = ["U+0301..U+0300"]', 'fold 1 (into ""): `U+0301..U+0300` is not a range of characters'),
            ('into = ""\ncode_points = "U+00AD"', 'fold 1 (into ""): `characters` is a string and `code_points` a list'),
            ('into = ""', 'fold 1 (into ""): names no character'),
            ('into = ""\ncharacters = "á"\nletters = "é"', 'fold 1 (into ""): unknown key `letters`'),
        ]
        for body, message in cases:
            with self.subTest(body=body), self.assertRaises(SchemaError) as raised:
                fold_rules.parse_rules("[[fold]]\n" + body + "\n")
            self.assertEqual(str(raised.exception), "fold.toml: " + message)
        for text in ('[fold]\ninto = "a"', '[[rule]]\ninto = "a"', "into = "):
            with self.subTest(text=text), self.assertRaises(SchemaError):
                fold_rules.parse_rules(text)

    def test_the_tables_of_both_folds_hold_every_rule_escaped(self):
        rules = [Rule(0xAB, 0xAB, '"'), Rule(0xC0, 0xC5, "a"), Rule(0x2018, 0x2019, "'"), Rule(0xFEFF, 0xFEFF, "")]
        files = fold_rules.generate(rules)
        self.assertEqual(set(files), set(fold_rules.OUTPUTS))
        cpp = files[fold_rules.CPP_OUTPUT]
        for row in ('{0x00AB, 0x00AB, "\\""},', '{0x00C0, 0x00C5, "a"},', '{0x2018, 0x2019, "\'"},',
                    '{0xFEFF, 0xFEFF, ""},'):
            self.assertIn("    " + row + "\n", cpp)
        ts = files[fold_rules.TS_OUTPUT]
        for row in ('[0x00AB, 0x00AB, "\\""],', '[0x00C0, 0x00C5, "a"],', '[0x2018, 0x2019, "\'"],',
                    '[0xFEFF, 0xFEFF, ""],'):
            self.assertIn("  " + row + "\n", ts)

    def test_the_repository_rules_read(self):
        rules = fold_rules.load_rules(REPO_RULES)
        self.assertIn(Rule(0x0300, 0x036F, ""), rules)
        self.assertIn(Rule(0x00C0, 0x00C5, "a"), rules)
        self.assertIn(Rule(0x042E, 0x042E, "ju"), rules)

    def test_the_build_lists_the_outputs_and_names_the_rules(self):
        cmake = (REPO_SCHEMA.parent / "cmake" / "Generated.cmake").read_text(encoding="utf-8")
        for path in fold_rules.OUTPUTS:
            self.assertIn(path, cmake)
        self.assertIn("--fold ${CMAKE_CURRENT_SOURCE_DIR}/resources/fold.toml", cmake)

    def test_the_generator_writes_both_tables_and_stops_on_bad_rules(self):
        with SchemaFolder(SMALL_SCHEMA) as folder, tempfile.TemporaryDirectory() as out:
            rules = Path(out) / "fold.toml"
            rules.write_text('[[fold]]\ninto = "ss"\ncharacters = "ß"\n', encoding="utf-8")
            self.assertEqual(generate.main(["--schema", str(folder), "--fold", str(rules), "--out", out]), 0)
            self.assertIn('{0x00DF, 0x00DF, "ss"},', (Path(out) / fold_rules.CPP_OUTPUT).read_text(encoding="utf-8"))
            self.assertIn('[0x00DF, 0x00DF, "ss"],', (Path(out) / fold_rules.TS_OUTPUT).read_text(encoding="utf-8"))
            rules.write_text('[[fold]]\ninto = "SS"\ncharacters = "ß"\n', encoding="utf-8")
            errors = io.StringIO()
            with redirect_stderr(errors):
                self.assertEqual(generate.main(["--schema", str(folder), "--fold", str(rules), "--out", out]), 1)
            self.assertIn("`into` is lower-case ASCII", errors.getvalue())


if __name__ == "__main__":
    unittest.main()
