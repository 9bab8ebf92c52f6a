#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to the instrument installed (VST3
# in ~/.vst3, LV2 in ~/.lv2, the Standalone app in ~/.local/bin) and heard:
# build, install, then render the demo phrase through the installed bundle
# into build/demo.wav and build/demo.png (the build tree, so a fresh checkout
# stays as it was committed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RORORA_BUILD_DIR:-$root/build}"

# Only what the plug-ins and the render tool need; tools/test.sh adds the rest.
bash "$root/tools/install-deps.sh" --main
bash "$root/tools/build.sh" -DRORORA_BUILD_TESTS=OFF -DRORORA_BUILD_BENCH=OFF
bash "$root/tools/install-plugins.sh"
"$build/tools/rorora-render" --bundle "$HOME/.vst3/QIR RORORA.vst3" --output "$build/demo.wav"
