#!/bin/bash
# Off-site copy of krvbackup's backups with rclone: each new backup file is copied with
# `rclone copyto` to DESTINATION/{name part}/{file name}, on any remote rclone supports
# (SFTP, S3-compatible storage, a second disk, ...). Old copies are never removed here:
# prune them on your own schedule (for example `rclone delete --min-age 90d ...`).
#
# krvbackup runs it as KRV_OFFSITE_COMMAND, adding the backup file as the last argument:
#   krvbackup-offsite-rclone DESTINATION [RCLONE_OPTION...] BACKUP_FILE
#
# Set up, as root:
#   install -m 0700 /usr/share/doc/krvbackup/examples/offsite-rclone.sh \
#       /usr/local/sbin/krvbackup-offsite-rclone
#   rclone config --config /etc/krvbackup/rclone.conf     # a remote named, say, copias
#   chmod 600 /etc/krvbackup/rclone.conf
# then in /etc/krvbackup/krvbackup.env:
#   KRV_OFFSITE_COMMAND='/usr/local/sbin/krvbackup-offsite-rclone copias:krvbackup --config /etc/krvbackup/rclone.conf'
set -euo pipefail

if (($# < 2)); then
    echo "usage: $0 DESTINATION [RCLONE_OPTION...] BACKUP_FILE" >&2
    exit 2
fi
destination=${1%/}
shift
backup_file=${!#}
options=("${@:1:$#-1}")

# The company's name part: krvbackup gives it; otherwise taken from the file's name
# ({name}-{yyyymmdd}-{HHmm}[-N].GBK).
file=$(basename "$backup_file")
name=${KRV_BACKUP_NAME:-}
if [[ -z "$name" ]]; then
    name=$(sed -E 's/-[0-9]{8}-[0-9]{4}(-[0-9]+)?\.GBK$//' <<<"$file")
fi

exec rclone "${options[@]}" copyto "$backup_file" "$destination/$name/$file"
