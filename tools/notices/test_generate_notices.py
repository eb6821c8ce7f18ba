import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_notices  # noqa: E402

DEP5 = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sample

Files: debian/*
Copyright: 2020 Someone
License: GPL-2+

Files: *
Copyright: 2019 Upstream
License: Expat or Odd-1
 Permission is granted.

License: Odd-1
 The odd licence's own words.
"""


def ldd_packages(program):
    owners = generate_notices.owning_packages(generate_notices.linked_libraries(program))
    return {package for package in owners.values() if package}


class Licences(unittest.TestCase):
    def test_machine_readable_copyright_gives_the_main_licence_and_its_texts(self):
        summary, expression, texts = generate_notices.copyright_licence(DEP5)
        self.assertEqual(summary, "Expat or Odd-1")
        self.assertEqual(expression, "MIT OR LicenseRef-Odd-1")
        self.assertEqual(texts["Odd-1"], "The odd licence's own words.")

    def test_other_copyright_files_are_summarised_by_what_they_name(self):
        text = ("Copyright 2000 A\n\nOn Debian systems the licence is in /usr/share/common-licenses/LGPL-2.1.\n"
                "Permission is hereby granted, free of charge, to any person\n")
        summary, expression, _ = generate_notices.copyright_licence(text)
        self.assertEqual(summary, "LGPL-2.1, MIT-style")
        self.assertIsNone(expression)
        self.assertEqual(generate_notices.copyright_licence("no words")[0], "see the copyright text")

    def test_expressions(self):
        cases = {"GPL-2+": "GPL-2.0-or-later", "LGPL-2.1+ and BSD-3-clause": "LGPL-2.1-or-later AND BSD-3-Clause",
                 "GPL-1+ or Artistic": "GPL-1.0-or-later OR Artistic-1.0-Perl", "public domain": "LicenseRef-public-domain",
                 "MIT": "MIT", "Apache-2.0": "Apache-2.0"}
        for dep5, spdx in cases.items():
            self.assertEqual(generate_notices.spdx_expression(dep5), spdx, dep5)


def write_lock(folder, packages):
    """A package-lock.json of the pages with these packages; its path."""
    lock = os.path.join(folder, "package-lock.json")
    with open(lock, "w", encoding="utf-8") as file:
        json.dump({"lockfileVersion": 3, "packages": {"": {"name": "ui"}, **packages}}, file)
    return lock


class NpmPackages(unittest.TestCase):
    def test_missing_lock_file_lists_nothing(self):
        self.assertEqual(generate_notices.npm_entries("/nonexistent/package-lock.json"), [])

    def test_only_packages_that_ship_count(self):
        with tempfile.TemporaryDirectory() as folder:
            lock = write_lock(folder, {
                "node_modules/bits-ui": {"version": "2.0.0", "license": "MIT"},
                "node_modules/@fontsource/geist-mono": {"version": "5.0.0", "license": "OFL-1.1"},
                "node_modules/vite": {"version": "8.0.0", "license": "MIT", "dev": True},
            })
            os.makedirs(os.path.join(folder, "node_modules", "bits-ui"))
            with open(os.path.join(folder, "node_modules", "bits-ui", "LICENSE"), "w", encoding="utf-8") as file:
                file.write("MIT text")
            entries = generate_notices.npm_entries(lock)
        self.assertEqual([(e["name"], e["license"], e["text"]) for e in entries],
                         [("@fontsource/geist-mono", "OFL-1.1", ""), ("bits-ui", "MIT", "MIT text")])


    def test_development_packages_that_the_pages_hold_ship(self):
        with tempfile.TemporaryDirectory() as folder:
            lock = write_lock(folder, {
                "node_modules/svelte": {"version": "5.0.0", "license": "MIT", "dev": True},
                "node_modules/@fontsource-variable/manrope": {"version": "5.3.0", "license": "OFL-1.1", "dev": True},
                "node_modules/vite": {"version": "8.0.0", "license": "MIT", "dev": True},
            })
            bundled = {"node_modules/svelte", "node_modules/@fontsource-variable/manrope"}
            entries = generate_notices.npm_entries(lock, bundled)
            self.assertEqual([(e["name"], e["license"]) for e in entries],
                             [("@fontsource-variable/manrope", "OFL-1.1"), ("svelte", "MIT")])
            with self.assertRaises(SystemExit):
                generate_notices.npm_entries(lock, bundled | {"node_modules/unknown"})


def check_sbom(test, sbom):
    for key in ("spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace", "creationInfo", "packages",
                "relationships"):
        test.assertIn(key, sbom)
    test.assertEqual(sbom["spdxVersion"], "SPDX-2.3")
    test.assertEqual(sbom["dataLicense"], "CC0-1.0")
    test.assertEqual(sbom["SPDXID"], "SPDXRef-DOCUMENT")
    test.assertRegex(sbom["creationInfo"]["created"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
    test.assertTrue(sbom["creationInfo"]["creators"])
    ids = [package["SPDXID"] for package in sbom["packages"]]
    test.assertEqual(len(ids), len(set(ids)))
    defined = {info["licenseId"] for info in sbom.get("hasExtractedLicensingInfos", [])}
    for package in sbom["packages"]:
        for key in ("name", "SPDXID", "downloadLocation", "licenseDeclared", "copyrightText"):
            test.assertIn(key, package)
        test.assertRegex(package["SPDXID"], r"^SPDXRef-[A-Za-z0-9.-]+$")
        for ref in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", package["licenseDeclared"]):
            test.assertIn(ref, defined)
    related = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"]) for r in sbom["relationships"]}
    test.assertIn(("SPDXRef-DOCUMENT", "DESCRIBES", ids[0]), related)
    for element in ids[1:]:
        test.assertTrue(any(r[2] == element for r in related), element)


class Generation(unittest.TestCase):
    def generate(self, program, folder, *extra):
        subprocess.run([sys.executable, "-B", os.path.join(os.path.dirname(__file__), "generate_notices.py"),
                        "--program", program, "--version", "0.11.1", "--out", folder, *extra], check=True)
        with open(os.path.join(folder, "licenses.json"), encoding="utf-8") as file:
            licences = json.load(file)
        with open(os.path.join(folder, "sbom.spdx.json"), encoding="utf-8") as file:
            sbom = json.load(file)
        return licences, sbom

    def check_every_library_listed(self, program, licences):
        listed = {entry["name"]: entry for entry in licences["components"] if entry["kind"] == "native"}
        expected = ldd_packages(program)
        self.assertTrue(expected)
        for package in expected:
            self.assertIn(package, listed)
            self.assertEqual(listed[package]["use"], "linked")
            self.assertTrue(listed[package]["license"], package)
            self.assertTrue(listed[package]["texts"], package)
            for index in listed[package]["texts"]:
                self.assertTrue(licences["texts"][index], package)

    def test_a_program_with_several_libraries(self):
        with tempfile.TemporaryDirectory() as folder:
            licences, sbom = self.generate(sys.executable, folder, "--header-package", "libc6",
                                           "--source", "whisper.cpp|1.9.1|MIT|")
        self.check_every_library_listed(sys.executable, licences)
        self.assertIn(("engine", "whisper.cpp", "MIT"),
                      {(e["kind"], e["name"], e["license"]) for e in licences["components"]})
        self.assertEqual(len(licences["texts"]), len(set(licences["texts"])), "a licence text is kept twice")
        check_sbom(self, sbom)

    @unittest.skipUnless(os.environ.get("QUORVALE_NOTICES_DIR"), "run by ctest after the build")
    def test_the_files_of_this_build(self):
        folder = os.environ["QUORVALE_NOTICES_DIR"]
        with open(os.path.join(folder, "licenses.json"), encoding="utf-8") as file:
            licences = json.load(file)
        with open(os.path.join(folder, "sbom.spdx.json"), encoding="utf-8") as file:
            sbom = json.load(file)
        self.check_every_library_listed(os.environ["QUORVALE_NOTICES_PROGRAM"], licences)
        # The libraries the program opens at their first use, which ldd does not see, and what they load.
        for library in filter(None, os.environ.get("QUORVALE_NOTICES_OPENED", "").split(":")):
            self.check_every_library_listed(library, licences)
            self.assertIn(generate_notices.owning_packages([library])[library],
                          {entry["name"] for entry in licences["components"]}, library)
        check_sbom(self, sbom)
        # What is built into what ships: the speech helper's engine, the writer's server, the pages' code and
        # their fonts, each with its licence text, in both files.
        expected = {("npm", "svelte", "MIT"), ("npm", "bits-ui", "MIT"),
                    ("npm", "@fontsource-variable/manrope", "OFL-1.1"), ("npm", "@fontsource/geist-mono", "OFL-1.1")}
        if os.environ.get("QUORVALE_NOTICES_WHISPER"):
            expected |= {("source", "whisper.cpp", "MIT"), ("source", "ggml", "MIT")}
            self.check_every_library_listed(os.environ["QUORVALE_NOTICES_WHISPER"], licences)
        if os.environ.get("QUORVALE_NOTICES_LLAMA"):
            expected |= {("source", "llama.cpp", "MIT"), ("source", "cpp-httplib", "MIT"),
                         ("source", "xxHash", "BSD-2-Clause")}
            self.check_every_library_listed(os.environ["QUORVALE_NOTICES_LLAMA"], licences)
        listed = {(e["origin"], e["name"], e["license"]): e for e in licences["components"]}
        in_sbom = {package["name"] for package in sbom["packages"]}
        for key in sorted(expected):
            self.assertIn(key, listed)
            self.assertTrue(any(licences["texts"][index].strip() for index in listed[key]["texts"]), key)
            self.assertNotEqual(listed[key]["version"], "NOASSERTION", key)
            self.assertIn(key[1], in_sbom)


if __name__ == "__main__":
    unittest.main()
