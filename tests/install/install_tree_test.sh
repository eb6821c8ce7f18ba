#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout, the desktop entry, the icons and the
# AppStream metadata.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/Quor vale prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

for file in bin/quorvale \
            libexec/quorvale/quorvale-whisper \
            libexec/quorvale/llama-server \
            share/quorvale/notices/licenses.json \
            share/quorvale/notices/sbom.spdx.json \
            share/quorvale/models.json \
            share/applications/app.quorvale.desktop.desktop \
            share/icons/hicolor/scalable/apps/app.quorvale.desktop.svg \
            share/metainfo/app.quorvale.desktop.metainfo.xml \
            share/doc/quorvale/copyright \
            share/man/man1/quorvale.1.gz; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/quorvale" ] && [ -x "$prefix/libexec/quorvale/quorvale-whisper" ] &&
    [ -x "$prefix/libexec/quorvale/llama-server" ] || fail "the programs are not executable"

for size in 16 24 32 48 64 128 256 512; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/app.quorvale.desktop.png"
    file -b "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "the $size px icon: $(file -b "$icon")"
done

entry="$prefix/share/applications/app.quorvale.desktop.desktop"
# Its hints count too: two main categories put the program in two places of the menu.
validated=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry: $validated"
[ -z "$validated" ] || fail "desktop-file-validate: $validated"
# The prefix holds a space: the Exec line quotes the path.
grep -qxF "Exec=\"$prefix/bin/quorvale\"" "$entry" ||
    fail "the entry does not start the installed program: $(grep ^Exec= "$entry")"
grep -qx "Icon=app.quorvale.desktop" "$entry" || fail "the entry names another icon"

appstreamcli validate --no-net --explain "$prefix/share/metainfo/app.quorvale.desktop.metainfo.xml" ||
    fail "appstreamcli rejects the metadata"
grep -q "<release version=\"$(sed -n 's/.*program_version = "\(.*\)";/\1/p' "$(dirname "$0")/../../src/base/app_identity.hpp")\"" \
    "$prefix/share/metainfo/app.quorvale.desktop.metainfo.xml" || fail "the metadata names another version"

echo "the installed tree is complete"
