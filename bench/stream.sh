#!/usr/bin/env bash
# Benchmark (not a test): can the server's backup be streamed into a restore faster than
# a backup to a file followed by a restore of that file? One database of ROWS rows is
# backed up and restored through the service manager with fbsvcmgr, in these ways:
#   file     backup to a file on the server, then restore of that file
#   pipe     `-action_backup -bkp_file stdout | -action_restore -bkp_file stdin`
#   out      the backup to the client alone (`-bkp_file stdout > file`)
#   in       the restore from the client alone (`-bkp_file stdin < file`)
# Each is timed ROUNDS times, alternating, and the medians printed. Then one more pipe
# (and one restore from a file on stdin) runs under strace to count the client's round trips and block sizes: the answers of the
# backup to the client (bytes received per read of the socket), and the restore's requests
# for more of its standard input (bytes read from stdin per read, bytes sent per write).
# Needs the running server; on a shared machine run it under the server's lock.
#   bench/stream.sh [FOLDER [ROWS [ROUNDS]]]      defaults: /var/tmp/krvstream 1000000 3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/var/tmp/krvstream}
rows=${2:-1000000}
rounds=${3:-3}
# shellcheck source=../scripts/firebird-env.sh
. "$root/scripts/firebird-env.sh"
# shellcheck source=../scripts/lib.sh
. "$root/scripts/lib.sh"

krv_one_company_installation "$folder" "$rows" 100 \
    'asiento contable de prueba numero ' ' con detalle'
database="$folder/EMP1.GDB"
svc=(fbsvcmgr localhost:service_mgr -user SYSDBA -password "$ISC_PASSWORD")

now() { date +%s.%N; }
clean() { rm -f "$folder"/new.GDB "$folder"/server.GBK "$folder"/client.GBK; }

file_way() {
    "${svc[@]}" -action_backup -dbname "$database" -bkp_file "$folder/server.GBK" >/dev/null
    "${svc[@]}" -action_restore -bkp_file "$folder/server.GBK" -dbname "$folder/new.GDB" \
        -res_create -res_page_size 8192 >/dev/null
}
pipe_way() {
    "${svc[@]}" -action_backup -dbname "$database" -bkp_file stdout |
        "${svc[@]}" -action_restore -bkp_file stdin -dbname "$folder/new.GDB" \
            -res_create -res_page_size 8192 >/dev/null
}
out_way() {
    "${svc[@]}" -action_backup -dbname "$database" -bkp_file stdout >"$folder/client.GBK"
}
in_way() {
    "${svc[@]}" -action_restore -bkp_file stdin -dbname "$folder/new.GDB" \
        -res_create -res_page_size 8192 <"$folder/client.GBK" >/dev/null
}

declare -A times
for ((round = 0; round < rounds; round++)); do
    for way in file pipe out in; do
        clean
        [[ $way != in ]] || out_way
        start=$(now)
        "${way}_way"
        times[$way]+="$(echo "$(now) - $start" | bc) "
    done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "database: $(du -m "$database" | cut -f1) MB, $rows rows; backup $(du -m "$folder/client.GBK" | cut -f1) MB"
for way in file pipe out in; do
    printf '%-5s median %6.2f s   (%s)\n' "$way" "$(echo "${times[$way]}" | median)" "${times[$way]}"
done

# The pipe once more, each fbsvcmgr under strace.
clean
strace -f -e trace=read,write,recvfrom,sendto -o "$folder/backup.strace" \
    "${svc[@]}" -action_backup -dbname "$database" -bkp_file stdout |
    strace -f -e trace=read,write,recvfrom,sendto -o "$folder/restore.strace" \
        "${svc[@]}" -action_restore -bkp_file stdin -dbname "$folder/new.GDB" \
        -res_create -res_page_size 8192 >/dev/null
# And the restore from a file on its standard input: what the server asks for when the
# bytes are there at once.
clean
out_way
strace -e trace=read,write,recvfrom,sendto -o "$folder/in.strace" \
    "${svc[@]}" -action_restore -bkp_file stdin -dbname "$folder/new.GDB" \
    -res_create -res_page_size 8192 <"$folder/client.GBK" >/dev/null
clean

# Sizes of the calls on one file descriptor: count, total, median, most frequent.
sizes() {
    local file=$1 call=$2 fd=$3
    awk -v call="$call" -v fd="$fd" '
        {
            line = $0
            sub(/^[0-9]+ +/, "", line)
            if (index(line, call "(" fd ",") != 1 || !match(line, /= [0-9]+$/)) next
            n = substr(line, RSTART + 2) + 0
            v[++count] = n; s += n; c[n]++
        }
        END {
            what = call "(" fd ")"
            if (count == 0) { printf "  %-14s none\n", what; exit }
            best = -1; for (k in c) if (best < 0 || c[k] > c[best]) best = k
            printf "  %-14s %7d calls, %10d bytes, most often %d (%d times)\n",
                what, count, s, best, c[best]
        }' "$file"
}
# The socket: the descriptor above 2 with the most calls of recvfrom.
socket_of() {
    awk '{ line = $0; sub(/^[0-9]+ +/, "", line)
           if (match(line, /^recvfrom\([0-9]+,/)) calls[substr(line, 10, RLENGTH - 10)]++ }
         END { m = -1; for (f in calls) if (f > 2 && calls[f] > m) { m = calls[f]; s = f } print s }' "$1"
}
backup_socket=$(socket_of "$folder/backup.strace")
restore_socket=$(socket_of "$folder/restore.strace")
echo "backup to the client (fbsvcmgr -bkp_file stdout), socket $backup_socket:"
sizes "$folder/backup.strace" recvfrom "$backup_socket"
sizes "$folder/backup.strace" read "$backup_socket"
sizes "$folder/backup.strace" sendto "$backup_socket"
sizes "$folder/backup.strace" write "$backup_socket"
sizes "$folder/backup.strace" write 1
echo "restore from the client (fbsvcmgr -bkp_file stdin), socket $restore_socket:"
sizes "$folder/restore.strace" read 0
sizes "$folder/restore.strace" sendto "$restore_socket"
sizes "$folder/restore.strace" write "$restore_socket"
sizes "$folder/restore.strace" recvfrom "$restore_socket"
sizes "$folder/restore.strace" read "$restore_socket"
in_socket=$(socket_of "$folder/in.strace")
echo "restore from a file on the client's stdin, socket $in_socket:"
sizes "$folder/in.strace" read 0
sizes "$folder/in.strace" sendto "$in_socket"
sizes "$folder/in.strace" recvfrom "$in_socket"
