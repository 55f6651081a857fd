#!/usr/bin/env bash
# Makes the Debian package with cpack and checks what it would install: the program, its
# manual page, documentation (the project's README with the guides of docs/ it links to
# and the window's picture, a Debian changelog whose latest
# entry is this version, the MIT licence and the licences of the run-time
# dependencies, the off-site copy examples, the example timer that runs --tick in place of
# the service, which no unit of the package's turns on), the systemd unit (its keys, and
# `systemd-analyze verify` where that tool can run), the environment file readable by root only and kept as a conffile, and the
# dependencies, including the Firebird client library that the program loads itself.
# lintian, Debian's package checker, must report no error and no warning but those the
# package overrides (it is installed with apt-get when missing).
#   debian-package.sh SOURCE BUILD WORK VERSION
set -euo pipefail
source_dir=$1
build=$2
work=$3
version=$4

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.out 2>&1; then
    cat cpack.out >&2
    echo "FAILED: cpack" >&2
    exit 1
fi
shopt -s nullglob
packages=("$work"/*.deb)
((${#packages[@]} == 1)) || { echo "FAILED: cpack made ${#packages[@]} packages" >&2; exit 1; }
deb=${packages[0]}
expected_name="krvbackup_${version}-1_$(dpkg --print-architecture).deb"
[[ "$(basename "$deb")" == "$expected_name" ]] || fail "package named $(basename "$deb"), not $expected_name"
echo "Package: $deb"

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == krvbackup ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version-1" ]] || fail "Version: $(field Version)"
depends=$(field Depends)
echo "Depends: $depends"
# libfbclient2 is named by hand (dlopen); the others come from dpkg-shlibdeps.
depended=$(awk '{print $1}' <<<"${depends//, /$'\n'}")
for library in libfbclient2 libc6 libstdc++6 libqt6widgets6; do
    grep -qxF -e "$library" <<<"$depended" || fail "Depends lacks $library"
done
dpkg-deb -e "$deb" control
[[ "$(cat control/conffiles)" == /etc/krvbackup/krvbackup.env ]] ||
    fail "conffiles: $(tr '\n' ' ' <control/conffiles)"
for script in postinst prerm postrm; do
    [[ -x "control/$script" ]] || { fail "no executable $script"; continue; }
    sh -n "control/$script" || fail "$script is not a valid shell script"
done
maintainer=$(field Maintainer)
echo "Maintainer: $maintainer"

# The files, their modes and owners; nothing else but their folders.
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' >contents
cat contents
expected=(
    "-rwxr-xr-x root/root ./usr/bin/krvbackup"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/README.md"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/docs/OPERATOR.md"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/docs/DEPLOYMENT.md"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/docs/WINDOWS.md"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/docs/CYCLE.md"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/docs/DEVELOPMENT.md"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/docs/ARCHITECTURE.md"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/docs/window.png"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/copyright"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/changelog.Debian.gz"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/examples/offsite-restic.sh"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/examples/offsite-rclone.sh"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/examples/fetch-restic.sh"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/examples/fetch-rclone.sh"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/examples/notify-mail.sh"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/examples/krvbackup-tick.service"
    "-rw-r--r-- root/root ./usr/share/doc/krvbackup/examples/krvbackup-tick.timer"
    "-rw-r--r-- root/root ./usr/share/man/man8/krvbackup.8.gz"
    "-rw-r--r-- root/root ./usr/share/lintian/overrides/krvbackup"
    "-rw-r--r-- root/root ./lib/systemd/system/krvbackup.service"
    "-rw------- root/root ./etc/krvbackup/krvbackup.env"
    "drwxr-x--- root/root ./var/lib/krvbackup/"
)
for entry in "${expected[@]}"; do
    grep -qxF -e "$entry" contents || fail "not in the package as '$entry'"
done
while read -r mode owner path; do
    case "$path" in
    ./usr/bin/krvbackup | ./usr/share/doc/krvbackup/* | ./lib/systemd/system/krvbackup.service | \
        ./etc/krvbackup/krvbackup.env | ./usr/share/man/man8/krvbackup.8.gz | \
        ./usr/share/lintian/overrides/krvbackup) ;;
    ./var/lib/krvbackup/) ;;
    */) [[ "$mode" == drwxr-xr-x && "$owner" == root/root ]] || fail "folder $path: $mode $owner" ;;
    *) fail "unexpected file in the package: $path" ;;
    esac
done <contents

dpkg-deb -x "$deb" root
for document in README.md docs/OPERATOR.md docs/DEPLOYMENT.md docs/WINDOWS.md docs/CYCLE.md \
    docs/DEVELOPMENT.md docs/ARCHITECTURE.md docs/window.png; do
    cmp -s "root/usr/share/doc/krvbackup/$document" "$source_dir/$document" ||
        fail "the packaged $document is not the project's"
done
# Every link of the README and its guides to a file of the documentation leads to one
# the package holds (links to the sources, as ../bench/README.md, are a developer's).
mapfile -t documents < <(cd "$source_dir" && printf '%s\n' README.md docs/*.md)
for document in "${documents[@]}"; do
    [[ -f "root/usr/share/doc/krvbackup/$document" ]] || continue
    folder=$(dirname "$document")
    while read -r target; do
        target=${target%%#*}
        [[ -n "$target" ]] || continue
        resolved=$(realpath -m --relative-to=. "$folder/$target")
        case "$resolved" in
        README.md | docs/*)
            [[ -e "root/usr/share/doc/krvbackup/$resolved" ]] ||
                fail "$document links to $target, which the package lacks"
            ;;
        esac
    done < <(cd "$source_dir" && grep -oE '\]\([^):[:space:]]+\)' "$document" | sed -E 's/^\]\((.*)\)$/\1/')
done
for example in offsite-restic.sh offsite-rclone.sh fetch-restic.sh fetch-rclone.sh notify-mail.sh \
    krvbackup-tick.service \
    krvbackup-tick.timer; do
    cmp -s "root/usr/share/doc/krvbackup/examples/$example" "$source_dir/packaging/examples/$example" ||
        fail "the packaged $example is not the project's"
done
examples=root/usr/share/doc/krvbackup/examples
grep -qxF "ExecStart=/usr/bin/krvbackup --tick --headless" "$examples/krvbackup-tick.service" ||
    fail "the example timer's service does not run krvbackup --tick"
grep -qxF "OnUnitInactiveSec=30min" "$examples/krvbackup-tick.timer" ||
    fail "the example timer does not start a run 30 minutes after the last one ended"
version_text=$(root/usr/bin/krvbackup --version) || fail "the packaged program does not run"
grep -qF "$version" <<<"$version_text" || fail "the packaged program says '$version_text'"

# The manual page: the build's, and man renders it without a warning.
doc=root/usr/share/doc/krvbackup
zcat root/usr/share/man/man8/krvbackup.8.gz >krvbackup.8
cmp -s krvbackup.8 "$build/packaging/krvbackup.8" || fail "the packaged manual page is not the build's"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z krvbackup.8 2>&1 >/dev/null)
[[ -z "$man_warnings" ]] || fail "man warns about the manual page: $man_warnings"
grep -qE '^\.TH "?krvbackup"? "?8"?' krvbackup.8 || fail "the manual page is not krvbackup(8)"

# The changelog: its latest entry is this package's version, signed by its maintainer.
zcat "$doc/changelog.Debian.gz" >changelog
changelog_version=$(dpkg-parsechangelog -l changelog -S Version)
[[ "$changelog_version" == "$(field Version)" ]] ||
    fail "the changelog's latest entry is $changelog_version, the package $(field Version)"
[[ "$(dpkg-parsechangelog -l changelog -S Maintainer)" == "$maintainer" ]] ||
    fail "the changelog is signed by $(dpkg-parsechangelog -l changelog -S Maintainer), not $maintainer"

# The copyright file: the MIT licence, word for word the project's LICENSE, and every
# package the program depends on named with its licence.
copyright=$doc/copyright
cmp -s "$copyright" "$source_dir/packaging/copyright" || fail "the packaged copyright file is not the project's"
grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright" ||
    fail "the copyright file is not in the machine-readable format"
grep -qxF "License: MIT" "$copyright" || fail "the copyright file does not name the MIT licence"
# The licence text of the Files paragraph, with the format's " ." lines as empty lines.
awk '/^License: MIT$/ {on = 1; next} on && /^ / {print; next} on {exit}' "$copyright" |
    sed -e 's/^ //' -e 's/^\.$//' >licence-in-copyright
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >licence-in-project
cmp -s licence-in-copyright licence-in-project ||
    fail "the copyright file's MIT text differs from LICENSE: $(diff licence-in-project licence-in-copyright | head -5)"
grep -qF "$(grep -m1 '^Copyright' "$source_dir/LICENSE" | sed 's/^Copyright (c) //')" "$copyright" ||
    fail "the copyright file does not name LICENSE's holders"
for package in $depended; do
    grep -qwF -e "$package" "$copyright" || fail "the copyright file does not name the dependency $package"
done

# lintian: no error, no warning but those the package overrides, each with its reason.
if ! command -v lintian >/dev/null; then
    echo "Installing lintian"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        -o DPkg::Lock::Timeout=600 lintian >apt-lintian.out 2>&1 ||
        { cat apt-lintian.out >&2; fail "lintian is missing and could not be installed"; }
fi
if command -v lintian >/dev/null; then
    lintian --show-overrides "$deb" >lintian.out 2>lintian.err && lintian_status=0 || lintian_status=$?
    cat lintian.out
    ((lintian_status == 0)) || fail "lintian ended with status $lintian_status: $(cat lintian.err)"
    grep -E '^[EW]: ' lintian.out >lintian-findings || true
    [[ ! -s lintian-findings ]] || fail "lintian: $(cat lintian-findings)"
    # Every override is used, and says why.
    overrides=$(grep -c '^[^#]' root/usr/share/lintian/overrides/krvbackup)
    overridden=$(grep -c '^O: ' lintian.out || true)
    ((overridden == overrides)) || fail "$overrides overrides, $overridden used"
    awk '/^[^#]/ && previous !~ /^#/ {print "override without its reason: " $0} {previous = $0}' \
        root/usr/share/lintian/overrides/krvbackup >overrides-unexplained
    [[ ! -s overrides-unexplained ]] || fail "$(cat overrides-unexplained)"
fi

# The environment file: a template that ships no password.
env_file=root/etc/krvbackup/krvbackup.env
for key in ISC_PASSWORD KRV_SERVICE LC_TIME; do
    grep -qE "^#[[:space:]]*$key=" "$env_file" || fail "krvbackup.env does not offer $key="
done
if grep -vE '^[[:space:]]*(#|$)' "$env_file" | grep -q .; then
    fail "krvbackup.env sets something: $(grep -vE '^[[:space:]]*(#|$)' "$env_file")"
fi

# The unit's keys, as "section key value" lines.
unit=root/lib/systemd/system/krvbackup.service
awk '/^[[:space:]]*[#;]/ || /^[[:space:]]*$/ {next}
     /^\[/ {section = $0; next}
     {i = index($0, "="); print section, substr($0, 1, i - 1), substr($0, i + 1)}' \
    "$unit" >unit-keys
has_key() { grep -qxF -e "$1" unit-keys || fail "the unit lacks '$1'"; }
has_key "[Service] ExecStart /usr/bin/krvbackup --headless"
has_key "[Service] Restart on-failure"
has_key "[Service] WorkingDirectory /var/lib/krvbackup"
has_key "[Service] StateDirectory krvbackup"
has_key "[Service] EnvironmentFile -/etc/krvbackup/krvbackup.env"
has_key "[Service] KillMode mixed"
has_key "[Unit] ConditionPathExists |/var/lib/krvbackup/ADMINBD.inf"
has_key "[Unit] ConditionPathExists |/var/lib/krvbackup/ADMINBD.cop"
grep -qE '^\[Unit\] Documentation .*\bman:krvbackup\(8\)' unit-keys ||
    fail "the unit's Documentation does not name the manual page"
has_key "[Install] WantedBy multi-user.target"
grep -qE '^\[Unit\] After .*\bfirebird3\.0\.service\b' unit-keys ||
    fail "the unit does not start after firebird3.0.service"
# The cycle stops the database service itself: a unit bound to it would be stopped too.
if grep -E '^\[Unit\] (Requires|Requisite|BindsTo|PartOf) ' unit-keys | grep -q firebird; then
    fail "the unit is bound to the database service"
fi
# The sandbox: what the service may touch, and the exposure systemd rates it at.
for key in "NoNewPrivileges true" "ProtectSystem strict" \
    "ReadWritePaths /var/lib/krvbackup /srv/datos-krv -/var/lib/firebird/3.0/data" "ProtectHome true" "PrivateTmp true" \
    "PrivateDevices true" "ProtectKernelTunables true" "ProtectKernelModules true" \
    "ProtectControlGroups true" "RestrictAddressFamilies AF_UNIX AF_INET AF_INET6" \
    "RestrictNamespaces true" "LockPersonality true" "MemoryDenyWriteExecute true" \
    "SystemCallFilter @system-service" "UMask 0027" "LimitCORE 0"; do
    has_key "[Service] $key"
done
if command -v systemd-analyze >/dev/null &&
    exposure=$(systemd-analyze security --offline=true "$unit" 2>/dev/null | tail -n 1); then
    score=$(grep -oE '[0-9]+\.[0-9]+' <<<"$exposure" | head -n 1)
    [[ -n "$score" ]] || fail "no exposure level in: $exposure"
    awk -v s="$score" 'BEGIN {exit !(s <= 4.0)}' ||
        fail "the unit's exposure level is $score, above 4.0"
fi
[[ -x "root$(awk '$2 == "ExecStart" {print $3}' unit-keys)" ]] ||
    fail "ExecStart names no program of the package"
# A run in progress ends its company before the program stops: at least half an hour.
timeout=$(awk '$2 == "TimeoutStopSec" {print $3}' unit-keys)
seconds=-1
case "$timeout" in
infinity) seconds=86400 ;;
*h) seconds=$((${timeout%h} * 3600)) ;;
*min) seconds=$((${timeout%min} * 60)) ;;
*s) seconds=${timeout%s} ;;
[0-9]*) seconds=$timeout ;;
esac
((seconds >= 1800)) || fail "TimeoutStopSec '$timeout' is shorter than half an hour"

# systemd's own check, against the package's files over a copy of this machine's units
# (so that it finds the targets a service is pulled in by). It warns on standard error
# about keys and values it ignores; any line it prints is a failure.
if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze is not installed here: the unit's keys were checked with grep only"
elif [[ ! -e /lib/systemd/system/sysinit.target ]]; then
    echo "no systemd units on this machine, so systemd-analyze verify cannot run here:"
    echo "the unit's keys were checked with grep only"
else
    mkdir -p root/lib/systemd/system
    cp -an /lib/systemd/system/. root/lib/systemd/system/
    # A plain unit first: when even that does not verify, the tool cannot work here.
    printf '[Service]\nExecStart=/usr/bin/krvbackup --version\n' \
        >root/lib/systemd/system/krv-plain.service
    plain=$(systemd-analyze --root="$work/root" verify \
        "$work/root/lib/systemd/system/krv-plain.service" 2>&1) && plain_status=0 || plain_status=$?
    if ((plain_status != 0)) || [[ -n "$plain" ]]; then
        echo "systemd-analyze verify cannot run here (on a plain unit: status $plain_status, $plain):"
        echo "the unit's keys were checked with grep only"
    else
        # It looks the unit's manual page up, which is the package's.
        verdict=$(MANPATH="$work/root/usr/share/man" systemd-analyze --root="$work/root" verify \
            "$work/root/lib/systemd/system/krvbackup.service" 2>&1) && status=0 || status=$?
        if ((status != 0)) || [[ -n "$verdict" ]]; then
            fail "systemd-analyze verify (status $status): $verdict"
        else
            echo "systemd-analyze verify: the unit is clean"
        fi
    fi
fi

if ((failures > 0)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "The package holds what it must."
