#!/usr/bin/env bash
# Gives a test run a real Firebird 3 server: installs Debian's Firebird packages when
# any is missing, starts the server through its service and waits until it accepts
# connections. Afterwards, source scripts/firebird-env.sh for ISC_USER and ISC_PASSWORD.
# Safe to run again. Run as root (CI) or as a user with sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(firebird3.0-server firebird3.0-utils firebird-dev libfbclient2 libfaketime faketime)
service=firebird3.0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update
    # Without a terminal, the package makes up a SYSDBA password and writes it to
    # /etc/firebird/3.0/SYSDBA.password.
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Start the server through its service: systemd when it runs the machine, otherwise the
# service's init script.
if [[ "$(cat /proc/1/comm 2>/dev/null)" == systemd ]]; then
    "${sudo_cmd[@]}" systemctl start "$service"
elif command -v service >/dev/null 2>&1; then
    "${sudo_cmd[@]}" service "$service" start
else
    "${sudo_cmd[@]}" "/etc/init.d/$service" start
fi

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
