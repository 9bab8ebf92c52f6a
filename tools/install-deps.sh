#!/usr/bin/env bash
# Installs what a Debian 12 machine needs to build and test QIR RORORA.
#   install-deps.sh          everything: build, tests, sanitizers, benchmarks
#   install-deps.sh --main   only what tools/main.sh needs: the bundle and the render tool
#   install-deps.sh --package what tools/main.sh needs, and what tools/package.sh adds
# Idempotent: does nothing when every package is already there.
set -euo pipefail

# The compiler, CMake and JUCE with what JUCE's modules build against.
main_packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    # The Standalone app's JACK support.
    libjack-jackd2-dev
    # The drive stage's vector maths (header-only).
    libhwy-dev
)
# The test suite, the sanitizer builds, the benchmarks and the headless editor tests.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    # The LV2 checks: sord_validate, sordi, lv2ls/lv2info and the schemas;
    # lilv's library for the tests that host the bundle as LV2 hosts do.
    sordi lilv-utils lv2-dev liblilv-dev
    # The benchmark's peer synth (mda JX10), hosted when present.
    mda-lv2
    clang libclang-rt-14-dev
    # llvm-symbolizer: the sanitizers name functions in their reports with it,
    # and the race suppressions (tests/sanitizers/tsan.supp) match those names.
    llvm
    xvfb xauth x11-utils fonts-dejavu-core
    # The editor tests drive the pointer and keys through the X server's test extension.
    libxtst-dev
    # The CI workflow's YAML check, and the source format check.
    yamllint clang-format
    # The Standalone's HiDPI test serves a desktop scale over XSETTINGS.
    xsettingsd
    # The LV2 UI embedded in a GTK 3 host through suil, as jalv.gtk3 embeds it.
    libsuil-dev libgtk-3-dev
    # The render tool's cluster tests: a one-node Slurm cluster the test starts
    # itself (no service of these packages is used), and GNU parallel.
    munge slurmctld slurmd slurm-client parallel
)

# The Debian package: CPack's shared-library dependencies (file, dpkg-shlibdeps)
# and the package checker.
package_packages=(file dpkg-dev lintian)

case "${1:-}" in
    "") packages=("${main_packages[@]}" "${test_packages[@]}") ;;
    --main) packages=("${main_packages[@]}") ;;
    --package) packages=("${main_packages[@]}" "${package_packages[@]}") ;;
    *) echo "usage: $0 [--main|--package]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
