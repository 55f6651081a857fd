#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that krvbackup needs, when any is
# missing. Safe to run again.
#   scripts/setup-deps.sh            what building and running the program needs, and what
#                                    its tests and checks need besides
#   scripts/setup-deps.sh --program  only what building and running the program needs
#                                    (scripts/run-sample.sh)
# The Firebird server comes with scripts/firebird-setup.sh.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# The build: the compiler and CMake, Qt6 for the window, Firebird's header and client
# library (loaded at run time), and scdoc for the manual page.
program=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    firebird-dev libfbclient2
    scdoc
)
# The tests and checks: GoogleTest; every locale, for the log stamps; libfaketime, which
# pins the server's clock (scripts/firebird-clock.sh); cpack's Debian package needs
# dpkg-dev and file, its tests systemd-analyze (systemd), lintian, and man and groff
# (man-db); the off-site copy tests run restic and rclone, the metrics test promtool
# (prometheus); scripts/lint.sh runs shellcheck and clang-format; scripts/screenshot.sh
# runs the window under Xvfb and takes its picture with ImageMagick.
tests=(
    libgtest-dev libgmock-dev
    locales-all
    libfaketime faketime
    dpkg-dev file systemd lintian man-db
    restic rclone prometheus
    shellcheck clang-format
    xvfb xauth fonts-dejavu-core x11-apps imagemagick
    # the mail test: a local mail system (local delivery only, no daemon needed) and `mail`
    exim4-daemon-light mailutils
    # the Windows build and its tests (scripts/test-windows.sh): mingw-w64 with POSIX
    # threads, GoogleTest's sources for it, and wine to run the tests; winegcc and wine's
    # headers for the test-only fbclient.dll that lets the Windows program reach the
    # server under wine (tests/windows/bridge/); makensis for the setup program
    # (scripts/build-windows.sh --installer)
    g++-mingw-w64-x86-64-posix googletest wine wine64 wine64-tools libwine-dev nsis
)

case "${1:-}" in
"") packages=("${program[@]}" "${tests[@]}") ;;
--program) packages=("${program[@]}") ;;
*)
    echo "usage: $0 [--program]" >&2
    exit 2
    ;;
esac
# Only promtool is wanted from prometheus: its installation must not start the daemon.
krv_install --no-start "${packages[@]}"
