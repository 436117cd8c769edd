# Sourced by run.sh, test.sh and bench.sh: makes sure the Debian packages a step needs are there.
# As root they are installed with apt-get; otherwise the missing ones are named.

need_packages() {
    local missing=()
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "reader: not a Debian system; please install: $*" >&2
        echo "reader: (continuing, in case they are there under other names)" >&2
        return 0
    fi
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "reader: missing packages: ${missing[*]}" >&2
        echo "reader: install them with: sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update </dev/null
    apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
}

# Makes sure the locale $1 (such as ja_JP.UTF-8) can be used: generated from the locales
# package's sources as root, otherwise named.
need_locale() {
    local name="$1"
    if locale -a 2>/dev/null | tr -d '-' | grep -qix "$(echo "$name" | tr -d '-')"; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "reader: missing locale $name; generate it with: sudo localedef -i ${name%%.*} -f ${name#*.} $name" >&2
        exit 1
    fi
    localedef -i "${name%%.*}" -f "${name#*.}" "$name"
}

# What building and running the viewer needs; and what the tests need besides (the
# package checked by lintian and desktop-file-validate, a fresh Debian root made by
# debootstrap from the clone's files as git lists them, the emulators of the matrix, the
# locale and Unicode's width data of the ambiguous-width tests, the browser of the
# xterm.js tests).
build_packages=(g++ cmake make pkg-config libncurses-dev)
test_packages=(libgtest-dev tmux ncurses-term man-db groff-base dpkg-dev file libvterm-dev xvfb
    xdotool x11-apps fonts-dejavu-core xterm rxvt-unicode stterm pterm python3-gi gir1.2-gtk-3.0
    gir1.2-vte-2.91 lintian desktop-file-utils debootstrap git mlterm lxterminal locales
    unicode-data chromium)
# Node and npm for the xterm.js tests, needed only where there is no node: one from
# elsewhere brings its own npm, which Debian's npm would conflict with.
node_packages=(nodejs npm)
test_locales=(ja_JP.UTF-8)
fuzz_packages=(clang libclang-rt-14-dev)
# The Windows build from Debian (mingw-w64 with POSIX threads), GoogleTest's sources for it,
# and wine to run its tests.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    googletest wine wine64)
bench_packages=(less libvterm-dev)

# The packages of node_packages where node or npm is missing, one a line.
missing_node() {
    if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
        printf '%s\n' "${node_packages[@]}"
    fi
}
