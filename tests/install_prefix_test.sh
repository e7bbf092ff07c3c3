#!/usr/bin/env bash
# relayd's service files installed with `cmake --install --prefix`: under /usr (as the
# Debian package does, through DESTDIR) the unit goes to /lib/systemd/system and the
# configuration to /etc/relay-panel, with the program in /usr/sbin; under any other prefix
# all three stay inside it. For each prefix, where each file lands and what the unit's
# ExecStartPre and ExecStart name (the program and the file as installed).
#
#   install_prefix_test.sh <cmake> <build folder> <work folder>
set -euo pipefail
cmake=$1 build=$2 work=$3
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Each row: the prefix, then where the program, the unit and the configuration must be.
rows=(
    "/usr /usr/sbin/relayd /lib/systemd/system/relayd.service /etc/relay-panel/relayd.conf"
    "/usr/local /usr/local/sbin/relayd /usr/local/lib/systemd/system/relayd.service /usr/local/etc/relay-panel/relayd.conf"
    "/opt/relay /opt/relay/sbin/relayd /opt/relay/lib/systemd/system/relayd.service /opt/relay/etc/relay-panel/relayd.conf"
)
rm -rf "$work"
mkdir -p "$work"
for row in "${rows[@]}"; do
    read -r prefix program unit config <<<"$row"
    root=$work/root${prefix//\//_}
    if ! DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$root.log" 2>&1; then
        cat "$root.log"
        fail "$prefix: cmake --install failed"
        continue
    fi
    for file in "$program" "$unit" "$config"; do
        [ -f "$root$file" ] || fail "$prefix: no $file"
    done
    # Nothing of the service outside the places above.
    stray=$(find "$root" \( -name relayd.service -o -path '*relay-panel/relayd.conf' \) \
        ! -path "$root$unit" ! -path "$root$config")
    [ -z "$stray" ] || fail "$prefix: service files elsewhere: $stray"
    [ -f "$root$unit" ] || continue
    grep -qx "ExecStart=$program --config $config" "$root$unit" ||
        fail "$prefix: $(grep '^ExecStart=' "$root$unit")"
    grep -qx "ExecStartPre=$program --check-config --config $config" "$root$unit" ||
        fail "$prefix: $(grep '^ExecStartPre=' "$root$unit")"
    ! grep -q '@RELAYD_' "$root$unit" || fail "$prefix: the unit keeps a placeholder: $(grep '@RELAYD_' "$root$unit")"
done
[ "$failures" -eq 0 ] || exit 1
echo "install_prefix_test: every prefix put the service's files in place"
