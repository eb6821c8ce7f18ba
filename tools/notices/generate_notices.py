#!/usr/bin/env python3
"""Writes the build's licence list ("licenses.json") and bill of materials ("sbom.spdx.json", SPDX 2.3).

What is listed is what the build really uses:
  - the Debian packages that own the shared libraries the programs load (found with ldd and dpkg-query),
    with their licence from /usr/share/doc/<package>/copyright, and those that own the libraries a program
    opens at their first use (--opened-library) and what these load;
  - Debian packages whose headers are compiled in (--header-package);
  - sources built in from elsewhere (--source "name|version|licence|licence file");
  - the npm packages of the pages that are not development-only, from ui/package-lock.json when it exists,
    and those the page build put into the pages (--npm-bundled: a JSON list of the lock's keys).

licenses.json:
  {"version": "...", "platform": "linux-x86_64",
   "components": [{"kind": "engine" | "native" | "web", "name", "version", "license": a short licence summary,
                   "url": the homepage when known, "origin": "source" | "debian" | "npm",
                   "use": "linked" | "built-in", "texts": indexes into "texts"}],
   "texts": [each copyright and licence text once]}
"""

import argparse
import json
import os
import platform
import re
import subprocess
import sys
import uuid
from datetime import datetime, timezone

DEP5_TO_SPDX = {
    "gpl-1+": "GPL-1.0-or-later", "gpl-2": "GPL-2.0-only", "gpl-2+": "GPL-2.0-or-later",
    "gpl-2.0+": "GPL-2.0-or-later", "gpl-3": "GPL-3.0-only", "gpl-3+": "GPL-3.0-or-later",
    "lgpl-2": "LGPL-2.0-only", "lgpl-2+": "LGPL-2.0-or-later", "lgpl-2.1": "LGPL-2.1-only",
    "lgpl-2.1+": "LGPL-2.1-or-later", "lgpl-3": "LGPL-3.0-only", "lgpl-3+": "LGPL-3.0-or-later",
    "artistic": "Artistic-1.0-Perl", "artistic-2.0": "Artistic-2.0", "expat": "MIT", "mit": "MIT",
    "bsd-2-clause": "BSD-2-Clause", "bsd-3-clause": "BSD-3-Clause", "bsd-4-clause": "BSD-4-Clause",
    "isc": "ISC", "zlib": "Zlib", "curl": "curl", "apache-2.0": "Apache-2.0", "mpl-1.1": "MPL-1.1",
    "mpl-2.0": "MPL-2.0", "bsl-1.0": "BSL-1.0", "cc0-1.0": "CC0-1.0", "x11": "X11", "ftl": "FTL",
    "openldap-2.8": "OLDAP-2.8", "unicode-dfs-2016": "Unicode-DFS-2016", "icu": "ICU", "ofl-1.1": "OFL-1.1",
}
SPDX_IDS = {value.lower(): value for value in DEP5_TO_SPDX.values()}


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True, check=False)
    return result.stdout if result.returncode == 0 else None


def linked_libraries(program):
    """The resolved paths of the shared libraries the program loads."""
    output = run(["ldd", program])
    if output is None:
        sys.exit(f"generate_notices: ldd cannot read {program}")
    paths = []
    for line in output.splitlines():
        match = re.search(r"=>\s+(/\S+)", line) or re.match(r"\s*(/\S+)\s+\(", line)
        if match:
            paths.append(match.group(1))
    return paths


def path_candidates(path):
    """The names under which dpkg may know a library: as given, resolved, and across the /usr merge."""
    candidates = [path, os.path.realpath(path)]
    for candidate in list(candidates):
        if candidate.startswith("/usr/lib/"):
            candidates.append(candidate[4:])
        elif candidate.startswith("/lib"):
            candidates.append("/usr" + candidate)
    return candidates


def owning_packages(paths):
    """The Debian package that owns each path (None where none does), asked of dpkg in one query: a
    program with a desktop toolkit loads a few hundred libraries."""
    wanted = sorted({candidate for path in paths for candidate in path_candidates(path)})
    owners = {}
    if wanted:
        # dpkg-query fails when any one path has no owner, yet still lists the others.
        result = subprocess.run(["dpkg-query", "-S", *wanted], capture_output=True, text=True, check=False)
        for line in result.stdout.splitlines():
            package, separator, owned = line.partition(": ")
            if separator and not line.startswith("diversion "):
                owners.setdefault(owned.strip(), package.split(":", 1)[0].split(",")[0].strip())
    return {path: next((owners[c] for c in path_candidates(path) if c in owners), None) for path in paths}


def package_facts(package):
    output = run(["dpkg-query", "-W", "-f", "${Version}\t${Homepage}\t${Source}", package])
    if output is None:
        sys.exit(f"generate_notices: the Debian package {package} is not installed")
    version, homepage, source = (output.split("\t") + ["", ""])[:3]
    return version, homepage, source


def dep5_paragraphs(text):
    return [paragraph for paragraph in re.split(r"\n\s*\n", text) if paragraph.strip()]


def paragraph_fields(paragraph):
    fields = {}
    name = None
    for line in paragraph.splitlines():
        if line[:1] in (" ", "\t") and name:
            fields[name] += "\n" + line.strip()
        elif ":" in line:
            name, value = line.split(":", 1)
            name = name.strip().lower()
            fields[name] = value.strip()
    return fields


def copyright_licence(text):
    """The licence of a copyright file: (summary, SPDX expression or None, {licence name: its text})."""
    paragraphs = dep5_paragraphs(text)
    if paragraphs and paragraph_fields(paragraphs[0]).get("format", "").find("copyright-format") >= 0:
        texts = {}
        main = None
        first = None
        for paragraph in paragraphs[1:]:
            fields = paragraph_fields(paragraph)
            licence = fields.get("license")
            if licence is None:
                continue
            short, _, body = licence.partition("\n")
            short = short.strip()
            if body.strip():
                texts.setdefault(short, body.strip())
            if "files" in fields and short:
                first = first or short
                # The paragraph for the whole source ("Files: *") names the package's own licence.
                if main is None and "*" in fields["files"].split():
                    main = short
        main = main or first
        if main:
            return main, spdx_expression(main), texts
    references = sorted({name.rstrip(".") for name in re.findall(r"common-licenses/([A-Za-z0-9.+-]+)", text)})
    styles = []
    if "Permission is hereby granted, free of charge" in text:
        styles.append("MIT-style")
    if "Redistribution and use in source and binary forms" in text:
        styles.append("BSD-style")
    summary = ", ".join(references + styles) or "see the copyright text"
    return summary, None, {}


def licence_ref(name):
    return "LicenseRef-" + (re.sub(r"[^A-Za-z0-9.-]+", "-", name).strip("-") or "unnamed")


def spdx_expression(expression):
    """A DEP-5 licence expression in SPDX form; unknown names become LicenseRef identifiers."""
    parts = []
    for term in re.split(r"(\s+or\s+|\s+and\s+|\s*,\s*)", expression.strip(), flags=re.IGNORECASE):
        word = term.strip().lower()
        if word == "or":
            parts.append("OR")
        elif word in ("and", ","):
            parts.append("AND")
        elif term.strip():
            name = term.strip()
            parts.append(DEP5_TO_SPDX.get(name.lower()) or SPDX_IDS.get(name.lower()) or licence_ref(name))
    return " ".join(parts) if parts else None


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


def debian_entry(package, use):
    version, homepage, _ = package_facts(package)
    text = read_text(f"/usr/share/doc/{package}/copyright")
    summary, expression, texts = copyright_licence(text)
    return {"name": package, "version": version, "origin": "debian", "use": use, "license": summary,
            "homepage": homepage, "text": text, "_spdx": expression, "_texts": texts}


def bundled_keys(path):
    """The lock keys of the packages built into the pages; every one must be in the lock."""
    if not path:
        return set()
    if not os.path.isfile(path):
        sys.exit(f"generate_notices: the list of the pages' packages {path} is missing")
    with open(path, encoding="utf-8") as file:
        return set(json.load(file))


def npm_entries(lock_path, bundled=frozenset()):
    if not os.path.isfile(lock_path):
        return []
    with open(lock_path, encoding="utf-8") as file:
        lock = json.load(file)
    missing = sorted(bundled - set(lock.get("packages", {})))
    if missing:
        sys.exit(f"generate_notices: the pages hold packages the lock file does not name: {', '.join(missing)}")
    modules = os.path.join(os.path.dirname(lock_path), "node_modules")
    entries = []
    for key, facts in sorted(lock.get("packages", {}).items()):
        development = facts.get("dev") or facts.get("devOptional")
        if not key or facts.get("link") or (development and key not in bundled):
            continue
        name = key.split("node_modules/")[-1]
        licence = facts.get("license") or "NOASSERTION"
        text = ""
        folder = os.path.join(modules, *key.split("/")[1:]) if key.startswith("node_modules/") else ""
        if folder and os.path.isdir(folder):
            for candidate in sorted(os.listdir(folder)):
                if candidate.lower().startswith(("license", "licence", "copying")):
                    text = read_text(os.path.join(folder, candidate))
                    break
        entries.append({"name": name, "version": facts.get("version", ""), "origin": "npm", "use": "built-in",
                        "license": licence, "homepage": facts.get("resolved", ""), "text": text,
                        "_spdx": spdx_expression(licence) if licence != "NOASSERTION" else None, "_texts": {}})
    return entries


def source_entry(description):
    fields = description.split("|")
    if len(fields) != 4:
        sys.exit(f"generate_notices: --source needs name|version|licence|licence file, not {description!r}")
    name, version, licence, licence_file = fields
    return {"name": name, "version": version, "origin": "source", "use": "built-in", "license": licence,
            "homepage": "", "text": read_text(licence_file) if licence_file else "",
            "_spdx": spdx_expression(licence), "_texts": {}}


def collect(args):
    entries = {}
    loaded = [linked_libraries(program) for program in args.program]
    loaded += [[library, *linked_libraries(library)] for library in args.opened_library]
    for libraries in loaded:
        for path, package in owning_packages(libraries).items():
            if package is None:
                print(f"generate_notices: warning: no Debian package owns {path}; describe it with --source",
                      file=sys.stderr)
                continue
            entries.setdefault(("debian", package), debian_entry(package, "linked"))
    for package in args.header_package:
        entries.setdefault(("debian", package), debian_entry(package, "built-in"))
    for description in args.source:
        entry = source_entry(description)
        entries[("source", entry["name"])] = entry
    for entry in npm_entries(args.npm_lock, bundled_keys(args.npm_bundled)):
        entries.setdefault(("npm", entry["name"]), entry)
    return [entries[key] for key in sorted(entries)]


def spdx_id(text):
    return re.sub(r"[^A-Za-z0-9.-]+", "-", text)


def spdx_document(name, version, entries, created):
    extracted = {}
    packages = [{"name": name, "SPDXID": "SPDXRef-Package-quorvale", "versionInfo": version,
                 "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
                 "licenseDeclared": "NOASSERTION", "copyrightText": "NOASSERTION",
                 "primaryPackagePurpose": "APPLICATION"}]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": "SPDXRef-Package-quorvale"}]
    for entry in entries:
        element = f"SPDXRef-Package-{entry['origin']}-{spdx_id(entry['name'])}"
        declared = entry["_spdx"] or "NOASSERTION"
        for ref in re.findall(r"LicenseRef-[A-Za-z0-9.-]+", declared):
            texts = {licence_ref(short): body for short, body in entry["_texts"].items()}
            extracted.setdefault(ref, {
                "licenseId": ref, "name": ref[len("LicenseRef-"):],
                "extractedText": texts.get(ref) or f"See the copyright file of {entry['origin']} package "
                                                   f"{entry['name']} {entry['version']}."})
        package = {"name": entry["name"], "SPDXID": element, "versionInfo": entry["version"],
                   "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "licenseConcluded": "NOASSERTION",
                   "licenseDeclared": declared, "copyrightText": "NOASSERTION"}
        if entry["homepage"].startswith(("http://", "https://")):
            package["homepage"] = entry["homepage"]
        if entry["origin"] == "debian":
            package["supplier"] = "Organization: Debian"
            package["externalRefs"] = [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                        "referenceLocator": f"pkg:deb/debian/{entry['name']}@{entry['version']}"}]
        elif entry["origin"] == "npm":
            package["externalRefs"] = [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                        "referenceLocator": f"pkg:npm/{entry['name']}@{entry['version']}"}]
        if declared == "NOASSERTION" and entry["license"]:
            package["licenseComments"] = f"The package's copyright file names: {entry['license']}"
        packages.append(package)
        relationships.append({"spdxElementId": "SPDXRef-Package-quorvale",
                              "relationshipType": "DEPENDS_ON" if entry["use"] == "linked" else "CONTAINS",
                              "relatedSpdxElement": element})
    listing = ";".join(f"{e['origin']}:{e['name']}@{e['version']}" for e in entries)
    namespace = uuid.uuid5(uuid.NAMESPACE_URL, f"quorvale/{version}/{listing}")
    document = {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"{name}-{version}", "documentNamespace": f"https://spdx.org/spdxdocs/quorvale-{version}-{namespace}",
        "creationInfo": {"created": created, "creators": ["Tool: quorvale-generate-notices"]},
        "packages": packages, "relationships": relationships,
    }
    if extracted:
        document["hasExtractedLicensingInfos"] = [extracted[key] for key in sorted(extracted)]
    return document


# The groups of the About pane's licence list, by where a component comes from.
KINDS = {"source": "engine", "debian": "native", "npm": "web"}


def licence_list(version, entries):
    """The licence list the About pane reads: each component points at its texts, which are kept once."""
    texts = []
    index_of = {}
    components = []
    for entry in entries:
        indexes = []
        if entry["text"]:
            if entry["text"] not in index_of:
                index_of[entry["text"]] = len(texts)
                texts.append(entry["text"])
            indexes.append(index_of[entry["text"]])
        component = {"kind": KINDS[entry["origin"]], "name": entry["name"], "version": entry["version"],
                     "license": entry["license"], "origin": entry["origin"], "use": entry["use"], "texts": indexes}
        if entry["homepage"]:
            component["url"] = entry["homepage"]
        components.append(component)
    return {"version": version, "platform": f"{platform.system().lower()}-{platform.machine()}",
            "components": components, "texts": texts}


def write_json(path, value):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(value, file, indent=2, ensure_ascii=False)
        file.write("\n")
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", action="append", default=[], help="a built program whose libraries count")
    parser.add_argument("--opened-library", action="append", default=[],
                        help="a shared library a program opens at its first use, rather than linking it")
    parser.add_argument("--header-package", action="append", default=[], help="a Debian package compiled in")
    parser.add_argument("--source", action="append", default=[], help="name|version|licence|licence file")
    parser.add_argument("--npm-lock", default="", help="the pages' package-lock.json (may be missing)")
    parser.add_argument("--npm-bundled", default="", help="the lock keys of the packages built into the pages")
    parser.add_argument("--name", default="Quorvale")
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True, help="the notices folder")
    args = parser.parse_args(argv)

    entries = collect(args)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    moment = datetime.fromtimestamp(int(epoch), timezone.utc) if epoch else datetime.now(timezone.utc)
    created = moment.strftime("%Y-%m-%dT%H:%M:%SZ")
    os.makedirs(args.out, exist_ok=True)
    licences = licence_list(args.version, entries)
    write_json(os.path.join(args.out, "licenses.json"), licences)
    write_json(os.path.join(args.out, "sbom.spdx.json"), spdx_document(args.name, args.version, entries, created))


if __name__ == "__main__":
    main()
