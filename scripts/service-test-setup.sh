#!/usr/bin/env bash
# Makes sure the database service that the service tests stop and start is there and
# running: installs Debian's Firebird server package when it is missing, then starts the
# service (KRV_SERVICE, by default firebird3.0) with systemctl where systemd runs and with
# its init script otherwise. Safe to run again.
set -euo pipefail
service=${KRV_SERVICE:-firebird3.0}
package=firebird3.0-server

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "Installing: $package"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "$package"
fi
if [[ -d /run/systemd/system ]]; then
    "${sudo_cmd[@]}" systemctl start "$service"
else
    "${sudo_cmd[@]}" "/etc/init.d/$service" start
fi
