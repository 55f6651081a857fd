#!/usr/bin/env bash
# Benchmark of the off-site copy (not a test): the time that a restic copy of every backup
# adds to one `krvbackup --run-now` over COMPANIES small due companies (2000 rows each),
# restic writing to a local repository through the shipped offsite-restic.sh. Each round
# runs the pass without KRV_OFFSITE_COMMAND and with it, alternating which goes first;
# the copy goes to a new, empty repository each round (every chunk is new: the most a
# copy costs), and then once more to that repository filled by the round's copies (a
# following day's backups, which restic mostly deduplicates). Reports the medians and the
# time added in all and per company.
#   bench/offsite.sh [FOLDER [COMPANIES [ROUNDS]]]   defaults: /var/tmp/krvoffsite 50 3
# The server must run (scripts/firebird-setup.sh); restic must be installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvoffsite}
companies=${2:-50}
rounds=${3:-3}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
"$root/scripts/build.sh" >/dev/null

rm -rf "$folder"
mkdir -p "$folder/db" "$folder/backups"
chgrp firebird "$folder" "$folder/db" "$folder/backups"
chmod 2770 "$folder" "$folder/db" "$folder/backups"
# shellcheck source=companies.sh
. "$root/bench/companies.sh"
make_companies "$root" "$folder" "$companies"
# The installation folder is root's alone: krvbackup refuses settings in a folder that
# others may write.
install="$folder/instalacion"
mkdir -m 0755 "$install"
printf 'SERVIDOR=localhost\nRUTABD=%s\nRUTABACKUP=%s/\n' "$folder/ADMIN.GDB" "$folder/backups" \
    >"$install/ADMINBD.inf"

# The example installed as the operator's guide's recipe installs it, in a folder of
# root's alone: krvbackup runs no off-site program reached through a folder that others may write.
programs="$folder-programas"
rm -rf "$programs"
mkdir -m 0700 "$programs"
install -m 0700 "$root/packaging/examples/offsite-restic.sh" "$programs/krvbackup-offsite-restic"
(umask 077 && head -c 32 /dev/urandom | base64 >"$folder/restic.pass")

reset_stamps() {
    echo "UPDATE EMPRESAS SET FECHAULTBACKUP = NULL, HORAULTBACKUP = NULL; COMMIT;" |
        isql-fb -q -sql_dialect 1 "localhost:$folder/ADMIN.GDB"
    rm -f "$folder"/backups/*.GBK
}
now() { date +%s.%N; }

# One pass; KRV_OFFSITE_COMMAND as given (empty: none). Prints its wall time.
run_pass() {
    reset_stamps
    local start end status=0
    start=$(now)
    (cd "$install" && KRV_OFFSITE_COMMAND=$1 "$root/build/krvbackup" --run-now >"$folder/pass.out") ||
        status=$?
    end=$(now)
    if ((status != 0)); then
        echo "krvbackup --run-now ended with $status; see $folder/pass.out" >&2
        exit 1
    fi
    echo "$end - $start" | bc
}
copying() {
    echo "$programs/krvbackup-offsite-restic $folder/restic-repo $folder/restic.pass"
}
new_repository() {
    rm -rf "$folder/restic-repo"
    restic init -q --repo "$folder/restic-repo" --password-file "$folder/restic.pass" >/dev/null
}

plain=()
fresh=()
filled=()
for r in $(seq "$rounds"); do
    new_repository
    if ((r % 2)); then
        plain+=("$(run_pass "")")
        fresh+=("$(run_pass "$(copying)")")
    else
        fresh+=("$(run_pass "$(copying)")")
        plain+=("$(run_pass "")")
    fi
    filled+=("$(run_pass "$(copying)")")
done
snapshots=$(restic snapshots --json --repo "$folder/restic-repo" --password-file "$folder/restic.pass" |
    grep -o '"short_id"' | wc -l)
((snapshots == 2 * companies)) || { echo "the repository holds $snapshots snapshots" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_plain=$(median "${plain[@]}")
m_fresh=$(median "${fresh[@]}")
m_filled=$(median "${filled[@]}")
gbk=$(du -cb "$folder"/backups/*.GBK | tail -1 | cut -f1)
echo "companies: $companies, rounds: $rounds, backups: $((gbk / 1024)) KiB in all"
echo "pass without the copy:            ${plain[*]} s (median $m_plain)"
echo "pass with restic, new repository: ${fresh[*]} s (median $m_fresh)"
echo "pass with restic, filled one:     ${filled[*]} s (median $m_filled)"
echo "added, new repository:    $(echo "$m_fresh - $m_plain" | bc) s," \
    "$(echo "scale=3; ($m_fresh - $m_plain) / $companies" | bc) s a company"
echo "added, filled repository: $(echo "$m_filled - $m_plain" | bc) s," \
    "$(echo "scale=3; ($m_filled - $m_plain) / $companies" | bc) s a company"
