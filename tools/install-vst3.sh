#!/usr/bin/env bash
# Copies the built bundle to ~/.vst3 (where Linux hosts look); with --system
# also to /usr/local/lib/vst3 for every user.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RORORA_BUILD_DIR:-$root/build}"
bundle="$(find "$build" -maxdepth 4 -type d -name 'QIR RORORA.vst3' -path '*/VST3/*' | head -n 1)"

if [ -z "$bundle" ]; then
    echo "No built bundle under $build: run tools/build.sh first" >&2
    exit 1
fi

install_into() {
    local target="$1"
    mkdir -p "$target"
    rm -rf "$target/QIR RORORA.vst3"
    cp -R "$bundle" "$target/"
    echo "Installed $target/QIR RORORA.vst3"
}

install_into "$HOME/.vst3"
if [ "${1:-}" = "--system" ]; then
    install_into /usr/local/lib/vst3
fi
