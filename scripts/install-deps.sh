#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need (the X server, window
# manager and X tools for the test of the real program's windows, xrandr to split its screen
# into monitors; the print server, which the printing tests start with a configuration of their
# own; python3 for the tests' own MS-SQL server), and the German and Turkish locales the tests
# run under. Idempotent; run as root.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev locales
  qt6-base-dev qt6-svg-dev qt6-translations-l10n fonts-dejavu-core fonts-liberation2
  unixodbc unixodbc-dev odbcinst libsqliteodbc tdsodbc libsqlite3-dev sqlite3 libzip-dev poppler-utils
  libsodium-dev libmimalloc-dev python3 python3-sqlglot
  xvfb openbox x11-utils x11-xserver-utils xdotool
  cups-daemon)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
# The SQLite ODBC driver registers itself as "SQLite3"; make sure the driver manager knows it.
if ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
  printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\nSetup=libsqlite3odbc.so\n' > /tmp/qav-sqlite3.ini
  odbcinst -i -d -f /tmp/qav-sqlite3.ini
fi
# The test suite runs under the users' German locale, the tests of names and keys also under a
# Turkish character locale: both are made when missing.
locales_made=0
for l in de_DE tr_TR; do
  if ! locale -a 2>/dev/null | grep -qx "$l.utf8"; then
    if grep -q "^# *$l.UTF-8 UTF-8" /etc/locale.gen; then
      sed -i "s/^# *$l.UTF-8 UTF-8/$l.UTF-8 UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen; then
      echo "$l.UTF-8 UTF-8" >> /etc/locale.gen
    fi
    locales_made=1
  fi
done
if [ "$locales_made" = 1 ]; then
  locale-gen
fi
