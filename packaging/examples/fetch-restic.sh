#!/bin/bash
# The way back from offsite-restic.sh: fetches one company's backup file from the restic
# repository into a folder, for `krvbackup --restore CODIGO --from-offsite`. Of the
# snapshots tagged with the company's name part it takes the backup whose name
# ({name}-{yyyymmdd}-{HHmm}[-N].GBK) is the newest at or before the time asked for (the
# time in the name is the backup's own, as `krvbackup --list` shows it; the snapshot's
# time is when the copy was made, later), restores it and places it in the folder under
# its own name, readable by the folder's group (the database server's).
#
# krvbackup runs it as KRV_OFFSITE_FETCH_COMMAND, adding three arguments:
#   krvbackup-fetch-restic REPOSITORY PASSWORD_FILE [RESTIC_OPTION...] NAME TIME FOLDER
# NAME is the name part (EMP1), TIME "yyyy-mm-dd HH:MM" or "latest", FOLDER where the
# .GBK goes (the backup folder).
#
# Set up, as root, beside offsite-restic.sh and with the same repository and password:
#   install -m 0700 /usr/share/doc/krvbackup/examples/fetch-restic.sh \
#       /usr/local/sbin/krvbackup-fetch-restic
# then in /etc/krvbackup/krvbackup.env:
#   KRV_OFFSITE_FETCH_COMMAND='/usr/local/sbin/krvbackup-fetch-restic /mnt/copias/restic-krv /etc/krvbackup/restic.pass'
# By hand, to see what it would take: krvbackup-fetch-restic REPO PASS EMP1 latest /tmp/x
set -euo pipefail

if (($# < 5)); then
    echo "usage: $0 REPOSITORY PASSWORD_FILE [RESTIC_OPTION...] NAME TIME FOLDER" >&2
    exit 2
fi
repository=$1
password_file=$2
shift 2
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
if [[ ! -f "$password_file" ]]; then
    echo "no password file $password_file" >&2
    exit 2
fi
if [[ -n "$(find "$password_file" -maxdepth 0 -perm /077)" ]]; then
    echo "$password_file can be read by others than its owner; fix it with: chmod 600 $password_file" >&2
    exit 2
fi

restic=(restic --repo "$repository" --password-file "$password_file" "${options[@]}")
tag=${name//,/_}

# The snapshots of the tag as JSON; of each its paths, then its id. A path that JSON
# escapes (a quote, a backslash, a control character, <, > or &) is passed over.
snapshots=$("${restic[@]}" snapshots --json --tag "$tag")
best_id=""
best_path=""
best_key=""
while IFS= read -r token; do
    if [[ "$token" == '"paths":'* ]]; then
        paths=$token
        continue
    fi
    id=${token#'"id":"'}
    id=${id%'"'}
    while IFS= read -r quoted; do
        path=${quoted:1:${#quoted}-2}
        [[ "$path" != *\\* ]] || continue
        base=${path##*/}
        [[ "$base" =~ ^(.+)-([0-9]{8})-([0-9]{4})(-([0-9]+))?\.GBK$ ]] || continue
        [[ "${BASH_REMATCH[1]}" == "$name" ]] || continue
        minute="${BASH_REMATCH[2]}${BASH_REMATCH[3]}"
        [[ -z "$limit" || ! "$minute" > "$limit" ]] || continue
        # The minute, then the number of a second name in that minute (none: 1).
        key="$minute-$(printf '%06d' "$((10#${BASH_REMATCH[5]:-1}))")"
        if [[ -z "$best_key" || ! "$key" < "$best_key" ]]; then
            best_key=$key
            best_id=$id
            best_path=$path
        fi
    done < <(grep -oE '"([^"\\]|\\.)*"' <<<"${paths#'"paths":'}")
done < <(grep -oE '"paths":\[("([^"\\]|\\.)*",?)*\]|"id":"[0-9a-f]{64}"' <<<"$snapshots")

if [[ -z "$best_id" ]]; then
    if [[ -n "$limit" ]]; then
        echo "no snapshot tagged $tag holds a backup of $name at or before $time" >&2
    else
        echo "no snapshot tagged $tag holds a backup of $name" >&2
    fi
    exit 1
fi
base=${best_path##*/}
target="$folder/$base"
if [[ -e "$target" || -L "$target" ]]; then
    echo "$target is already there; not replaced" >&2
    exit 1
fi
echo "snapshot ${best_id:0:8}: $best_path"

# Restored into a folder of its own inside the folder, then renamed into place, so that
# the folder never holds half a file under a backup's name.
scratch=$(mktemp -d "$folder/.krvbackup-fetch.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
"${restic[@]}" restore "$best_id" --target "$scratch"
restored="$scratch$best_path"
if [[ ! -f "$restored" || -L "$restored" ]]; then
    echo "the snapshot gave no file $best_path" >&2
    exit 1
fi
# The database server reads it through the folder's group.
chgrp --reference="$folder" -- "$restored"
chmod 0640 -- "$restored"
mv -n -T -- "$restored" "$target"
if [[ -e "$restored" ]]; then
    echo "$target appeared meanwhile; not replaced" >&2
    exit 1
fi
echo "fetched: $target"
