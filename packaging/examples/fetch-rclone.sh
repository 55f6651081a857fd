#!/bin/bash
# The way back from offsite-rclone.sh: fetches one company's backup file from
# DESTINATION/{name part}/ into a folder, for `krvbackup --restore CODIGO --from-offsite`.
# It takes the file whose name ({name}-{yyyymmdd}-{HHmm}[-N].GBK) is the newest at or
# before the time asked for (the backup's own time, as `krvbackup --list` shows it),
# copies it beside its final name and renames it into place, readable by the folder's
# group (the database server's).
#
# krvbackup runs it as KRV_OFFSITE_FETCH_COMMAND, adding three arguments:
#   krvbackup-fetch-rclone DESTINATION [RCLONE_OPTION...] NAME TIME FOLDER
# NAME is the name part (EMP1), TIME "yyyy-mm-dd HH:MM" or "latest", FOLDER where the
# .GBK goes (the backup folder).
#
# Set up, as root, beside offsite-rclone.sh and with the same remote and configuration:
#   install -m 0700 /usr/share/doc/krvbackup/examples/fetch-rclone.sh \
#       /usr/local/sbin/krvbackup-fetch-rclone
# then in /etc/krvbackup/krvbackup.env:
#   KRV_OFFSITE_FETCH_COMMAND='/usr/local/sbin/krvbackup-fetch-rclone copias:krvbackup --config /etc/krvbackup/rclone.conf'
set -euo pipefail

if (($# < 4)); then
    echo "usage: $0 DESTINATION [RCLONE_OPTION...] NAME TIME FOLDER" >&2
    exit 2
fi
destination=${1%/}
shift
folder=${!#}
time=${*: -2:1}
name=${*: -3:1}
options=("${@:1:$#-3}")
folder=${folder%/}

# The newest allowed: yyyymmddHHMM, or none for the latest.
limit=""
if [[ "$time" != latest ]]; then
    if [[ ! "$time" =~ ^([0-9]{4})-([0-9]{2})-([0-9]{2})\ ([0-9]{2}):([0-9]{2})$ ]]; then
        echo "the time must be \"yyyy-mm-dd HH:MM\" or latest, not: $time" >&2
        exit 2
    fi
    limit="${BASH_REMATCH[1]}${BASH_REMATCH[2]}${BASH_REMATCH[3]}${BASH_REMATCH[4]}${BASH_REMATCH[5]}"
fi
if [[ -z "$name" || "$name" == */* ]]; then
    echo "not a backup's name part: $name" >&2
    exit 2
fi
if [[ ! -d "$folder" ]]; then
    echo "no folder $folder" >&2
    exit 2
fi

# The company's files on the remote, one name a line (a listing that fails ends here).
listing=$(rclone "${options[@]}" lsf --files-only "$destination/$name/")
best=""
best_key=""
while IFS= read -r file; do
    [[ "$file" =~ ^(.+)-([0-9]{8})-([0-9]{4})(-([0-9]+))?\.GBK$ ]] || continue
    [[ "${BASH_REMATCH[1]}" == "$name" ]] || continue
    minute="${BASH_REMATCH[2]}${BASH_REMATCH[3]}"
    [[ -z "$limit" || ! "$minute" > "$limit" ]] || continue
    # The minute, then the number of a second name in that minute (none: 1).
    key="$minute-$(printf '%06d' "$((10#${BASH_REMATCH[5]:-1}))")"
    if [[ -z "$best_key" || "$key" > "$best_key" ]]; then
        best_key=$key
        best=$file
    fi
done <<<"$listing"

if [[ -z "$best" ]]; then
    if [[ -n "$limit" ]]; then
        echo "$destination/$name/ holds no backup of $name at or before $time" >&2
    else
        echo "$destination/$name/ holds no backup of $name" >&2
    fi
    exit 1
fi
target="$folder/$best"
if [[ -e "$target" || -L "$target" ]]; then
    echo "$target is already there; not replaced" >&2
    exit 1
fi
echo "remote file: $destination/$name/$best"

# Copied into a folder of its own inside the folder, then renamed into place, so that
# the folder never holds half a file under a backup's name.
scratch=$(mktemp -d "$folder/.krvbackup-fetch.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
rclone "${options[@]}" copyto "$destination/$name/$best" "$scratch/$best"
if [[ ! -f "$scratch/$best" || -L "$scratch/$best" ]]; then
    echo "rclone gave no file $best" >&2
    exit 1
fi
# The database server reads it through the folder's group.
chgrp --reference="$folder" -- "$scratch/$best"
chmod 0640 -- "$scratch/$best"
mv -n -T -- "$scratch/$best" "$target"
if [[ -e "$scratch/$best" ]]; then
    echo "$target appeared meanwhile; not replaced" >&2
    exit 1
fi
echo "fetched: $target"
