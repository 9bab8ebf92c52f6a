#!/usr/bin/env bash
# Builds the Debian package qir-rorora_<version>_<arch>.deb from the Release
# build (the plug-ins, the app and rorora-render; no tests, no benchmarks) and
# checks it with lintian. Prints the package's path last.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RORORA_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh" --package
bash "$root/tools/build.sh" -DRORORA_BUILD_TESTS=OFF -DRORORA_BUILD_BENCH=OFF -DRORORA_BUILD_TOOLS=ON -DRORORA_SANITIZE=
rm -f "$build"/qir-rorora_*.deb
(cd "$build" && cpack -G DEB)
deb="$(find "$build" -maxdepth 1 -name 'qir-rorora_*.deb' | head -n 1)"
if [ -z "$deb" ]; then
    echo "cpack made no package in $build" >&2
    exit 1
fi

if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb"
fi
echo "$deb"
