#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to the instrument installed in
# ~/.vst3 and proven: build, install, then render through the installed bundle.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RORORA_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh"
bash "$root/tools/install-vst3.sh"
xvfb-run -a ctest --test-dir "$build" --output-on-failure -R 'InstalledBundle'
