#!/usr/bin/env bash
# Installs the built instrument where Linux hosts and desktops look for it:
#   VST3 bundle  -> ~/.vst3/QIR RORORA.vst3
#   LV2 bundle   -> ~/.lv2/QIR RORORA.lv2
#   Standalone   -> ~/.local/bin/qir-rorora, with a menu entry in
#                   ~/.local/share/applications/qir-rorora.desktop
# With --system, also into /usr/local (lib/vst3, lib/lv2, bin, share/applications).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RORORA_BUILD_DIR:-$root/build}"
system=false
case "${1:-}" in
    "") ;;
    --system) system=true ;;
    *) echo "usage: $0 [--system]" >&2; exit 2 ;;
esac

artefacts="$(find "$build" -maxdepth 3 -type d -name 'QirRorora_artefacts' | head -n 1)"
lv2="$(find "${artefacts:-$build}" -maxdepth 3 -type d -name 'QIR RORORA.lv2' -path '*/LV2/*' | head -n 1)"
app="$(find "${artefacts:-$build}" -maxdepth 3 -type f -name 'QIR RORORA' -path '*/Standalone/*' -perm -u+x | head -n 1)"
if [ -z "$lv2" ] || [ -z "$app" ]; then
    echo "No built LV2 bundle or Standalone app under $build: run tools/build.sh first" >&2
    exit 1
fi

bash "$root/tools/install-vst3.sh" "$@"

install_into() {
    local prefix_lv2="$1" bin="$2" applications="$3"
    mkdir -p "$prefix_lv2" "$bin" "$applications"
    rm -rf "$prefix_lv2/QIR RORORA.lv2"
    cp -R "$lv2" "$prefix_lv2/"
    echo "Installed $prefix_lv2/QIR RORORA.lv2"

    install -m 755 "$app" "$bin/qir-rorora"
    cat > "$applications/qir-rorora.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=QIR RORORA
GenericName=Vector Synthesizer
Comment=Polyphonic vector-synthesis instrument
Exec=$bin/qir-rorora
Icon=audio-x-generic
Terminal=false
Categories=AudioVideo;Audio;Music;Midi;
DESKTOP
    echo "Installed $bin/qir-rorora and $applications/qir-rorora.desktop"
}

install_into "$HOME/.lv2" "$HOME/.local/bin" "${XDG_DATA_HOME:-$HOME/.local/share}/applications"
if $system; then
    install_into /usr/local/lib/lv2 /usr/local/bin /usr/local/share/applications
fi
