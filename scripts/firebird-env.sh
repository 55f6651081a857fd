# shellcheck shell=sh
# Source this file: it exports ISC_USER and ISC_PASSWORD, the SYSDBA login of the local
# Firebird server, from the password file that Debian's package writes. Firebird's own
# tools (isql-fb, fbsvcmgr, gbak) and krvbackup read them from the environment, so the
# password never appears on a command line. Nothing is printed.
krv_password_file=/etc/firebird/3.0/SYSDBA.password
if [ -r "$krv_password_file" ]; then
    # shellcheck source=/dev/null # written by the server's package
    ISC_PASSWORD=$(. "$krv_password_file" && printf '%s' "${ISC_PASSWORD:-}")
else
    ISC_PASSWORD=$(sudo -n sh -c ". '$krv_password_file' && printf '%s' \"\${ISC_PASSWORD:-}\"")
fi
ISC_USER=SYSDBA
export ISC_USER ISC_PASSWORD
unset krv_password_file
