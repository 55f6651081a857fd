#!/bin/bash
# Off-site copy of krvbackup's backups with restic: each new backup file becomes a
# snapshot in a restic repository (a second disk, SFTP, S3-compatible storage, ...),
# tagged with the company's name part, so that `restic snapshots --tag EMP1` lists one
# company's copies. Old snapshots are never removed here: run `restic forget --tag ...
# --keep-daily ... --prune` on your own schedule.
#
# krvbackup runs it as KRV_OFFSITE_COMMAND, adding the backup file as the last argument:
#   krvbackup-offsite-restic REPOSITORY PASSWORD_FILE [RESTIC_OPTION...] BACKUP_FILE
#
# Set up, as root:
#   install -m 0700 /usr/share/doc/krvbackup/examples/offsite-restic.sh \
#       /usr/local/sbin/krvbackup-offsite-restic
#   (umask 077; head -c 32 /dev/urandom | base64 >/etc/krvbackup/restic.pass)
#   restic init --repo /mnt/copias/restic-krv --password-file /etc/krvbackup/restic.pass
# then in /etc/krvbackup/krvbackup.env:
#   KRV_OFFSITE_COMMAND='/usr/local/sbin/krvbackup-offsite-restic /mnt/copias/restic-krv /etc/krvbackup/restic.pass'
# Keep a copy of the password file away from this machine: without it the repository
# cannot be read.
set -euo pipefail

if (($# < 3)); then
    echo "usage: $0 REPOSITORY PASSWORD_FILE [RESTIC_OPTION...] BACKUP_FILE" >&2
    exit 2
fi
repository=$1
password_file=$2
shift 2
backup_file=${!#}
options=("${@:1:$#-1}")

# The password opens every copy of the books: root's alone.
if [[ ! -f "$password_file" ]]; then
    echo "no password file $password_file" >&2
    exit 2
fi
if [[ -n "$(find "$password_file" -maxdepth 0 -perm /077)" ]]; then
    echo "$password_file can be read by others than its owner; fix it with: chmod 600 $password_file" >&2
    exit 2
fi

# The company's name part: krvbackup gives it; otherwise taken from the file's name
# ({name}-{yyyymmdd}-{HHmm}[-N].GBK). restic separates tags with commas.
name=${KRV_BACKUP_NAME:-}
if [[ -z "$name" ]]; then
    name=$(basename "$backup_file")
    name=$(sed -E 's/-[0-9]{8}-[0-9]{4}(-[0-9]+)?\.GBK$//' <<<"$name")
fi
tag=${name//,/_}

exec restic --repo "$repository" --password-file "$password_file" "${options[@]}" \
    backup --tag "$tag" --tag krvbackup "$backup_file"
