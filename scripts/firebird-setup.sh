#!/usr/bin/env bash
# Gives a test run a real Firebird 3 server: installs Debian's Firebird packages when
# any is missing, starts the server through its service and waits until it accepts
# connections. Afterwards, source scripts/firebird-env.sh for ISC_USER and ISC_PASSWORD.
# Safe to run again. Run as root (CI) or as a user with sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=lib.sh
. "$root/scripts/lib.sh"

# Without a terminal, the server's package makes up a SYSDBA password and writes it to
# /etc/firebird/3.0/SYSDBA.password.
krv_install firebird3.0-server firebird3.0-utils firebird-dev libfbclient2

# Start the server through its service: systemd when it runs the machine, otherwise the
# service's init script.
krv_service start

# Wait until the service manager answers a logged-in request.
# shellcheck source=firebird-env.sh
. "$root/scripts/firebird-env.sh"
for _ in $(seq 1 60); do
    if fbsvcmgr localhost:service_mgr -info_server_version >/dev/null 2>&1; then
        echo "Firebird server running: $(fbsvcmgr localhost:service_mgr -info_server_version)"
        exit 0
    fi
    sleep 0.5
done
echo "The Firebird server does not accept connections on localhost" >&2
fbsvcmgr localhost:service_mgr -info_server_version >&2 || true
exit 1
