#!/bin/sh
# Mails krvbackup's summary of a run through this machine's mail system: the first line
# of the summary (read on standard input) is the subject, the rest the body.
#
# krvbackup runs it as KRV_NOTIFY_COMMAND after every run that had a failure:
#   krvbackup-notify-mail [RECIPIENT]        (default: root)
#
# Needs `mail` (Debian's mailutils or bsd-mailx) and a mail system that delivers it
# (exim4, postfix; on Debian exim4 delivers to local mailboxes out of the box). Debian's
# exim4 never delivers into root's own mailbox: give root an alias in /etc/aliases
# ("root: ana") or name a user here.
#
# Set up, as root:
#   install -m 0700 /usr/share/doc/krvbackup/examples/notify-mail.sh \
#       /etc/krvbackup/krvbackup-notify-mail
# then in /etc/krvbackup/krvbackup.env:
#   KRV_NOTIFY_COMMAND='/etc/krvbackup/krvbackup-notify-mail ana'
set -eu

recipient=${1:-root}
subject=
IFS= read -r subject || true
host=$(hostname 2>/dev/null || echo localhost)
# The rest of the input is the body; the blank line under the subject is left out.
sed '1{/^$/d}' | mail -s "[$host] ${subject:-krvbackup}" "$recipient"
