#!/usr/bin/env bash
# Checks the Debian package the build made, with the build's default settings: its fields, its files and
# lintian's verdict; asks apt whether it would install here, then starts the unpacked program on a private
# desktop.
# Usage: debian_package_test.sh PACKAGE INTEGRATION_TESTS
set -euo pipefail
deb=$1
integration_tests=$2
if [ -z "$deb" ]; then
    echo "skipped: the build makes no package (QUORVALE_PACKAGE_WITH_BUILD is off, or dpkg is missing)"
    exit 77
fi
[ -f "$deb" ] || { echo "FAIL: the build made no $deb" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvale ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$(sed -n 's/.*program_version = "\(.*\)";/\1/p' "$(dirname "$0")/../../src/base/app_identity.hpp")" ] ||
    fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libpulse0 libcurl4 libayatana-appindicator3-1 libssl3 libzip4 libavcodec libavformat libavutil; do
    field Depends | grep -q "$library" || fail "Depends lacks $library: $(field Depends)"
done

dpkg-deb --contents "$deb" >"$work/contents"
for file in ./usr/bin/quorvale ./usr/libexec/quorvale/quorvale-whisper ./usr/libexec/quorvale/llama-server \
            ./usr/share/applications/app.quorvale.desktop.desktop \
            ./usr/share/icons/hicolor/256x256/apps/app.quorvale.desktop.png \
            ./usr/share/metainfo/app.quorvale.desktop.metainfo.xml \
            ./usr/share/quorvale/notices/licenses.json ./usr/share/quorvale/models.json \
            ./usr/share/doc/quorvale/copyright \
            ./usr/share/doc/quorvale/changelog.gz \
            ./usr/share/man/man1/quorvale.1.gz; do
    grep -q " $file\$" "$work/contents" || fail "the package lacks $file"
done

# Errors fail; warnings are printed.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian finds errors"

# apt resolves the dependencies against this machine's package lists, offline.
apt-get install --simulate --no-download "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt would not install the package"; }

dpkg-deb -x "$deb" "$work/root"
# The packaged writer's server, stripped by the build rather than by the packager, still runs.
"$work/root/usr/libexec/quorvale/llama-server" --version >"$work/server.log" 2>&1 ||
    { cat "$work/server.log"; fail "the packaged llama-server does not run"; }
# The unpacked program finds its helper and resources from where it lies and shows its first window.
QUORVALE_TEST_PROGRAM="$work/root/usr/bin/quorvale" "$integration_tests" \
    --gtest_filter=DesktopProgram.TheProgramStartsOnTheDesktopWithItsWelcomeWindow --gtest_brief=1 >"$work/start.log" 2>&1 ||
    { cat "$work/start.log"; fail "the packaged program did not show its window"; }
grep -q "SKIPPED" "$work/start.log" && { cat "$work/start.log"; exit 77; }
echo "the package is sound: $(basename "$deb")"
