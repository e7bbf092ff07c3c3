#!/usr/bin/env bash
# Builds the Debian package from this build with CPack and checks what it holds: exactly the
# programs the build installs, each stripped and with its compressed manual page; the desktop
# entry naming one of them and the icon; the icon at every size, each PNG of the size its
# folder names, and the scalable one; the copyright file and the changelog of this version;
# nothing outside /usr but a service's unit and its configuration; the control fields
# (section, dependencies computed from the programs, a description naming each program); the
# pages in Portuguese, each naming every option of its program's --help; each service
# (relayd) in /usr/sbin with its page in man8, its systemd unit (its own user, the hardening
# options, the journal), its user in dialout through sysusers.d, and its example
# configuration, a conffile that the service's own --check-config accepts. When lintian is
# installed it must find no error in the package.
#
#   package_test.sh <cpack> <build folder> <work folder>
# What the package must hold comes from the build folder's package_expectations.env
# (cmake/Packaging.cmake writes it): RELAY_PACKAGE_VERSION, RELAY_PACKAGE_PROGRAMS and
# RELAY_PACKAGE_ICON_SIZES and RELAY_PACKAGE_SERVICES (words separated by spaces).
set -euo pipefail
cpack=$1 build=$2 work=$3
# shellcheck source=/dev/null
. "$build/package_expectations.env"

# A search in what a command prints reads all of it (grep without -q): under pipefail, a
# command cut off by a grep that stopped at the first match would read as a failure.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
# CPack's preinstall step walks every target of the build, which is up to date here: a few
# make processes at once walk it in half the time of one.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/relay-panel_${RELAY_PACKAGE_VERSION}_${arch}.deb
if [ ! -f "$deb" ]; then
    ls "$work"
    echo "FAIL: no package named $(basename "$deb")"
    exit 1
fi
# lintian reads the package on its own while the checks below run; its word is taken at the
# end.
lintian_pid=
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >"$work/lintian.out" 2>"$work/lintian.err" &
    lintian_pid=$!
fi
root=$work/root
dpkg-deb -x "$deb" "$root"
field() { dpkg-deb -f "$deb" "$1"; }

# Control fields.
[ "$(field Package)" = relay-panel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$RELAY_PACKAGE_VERSION" ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
depends=$(field Depends)
for library in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins \
    qt6-translations-l10n; do
    [[ ", $depends" == *", $library"* ]] || fail "Depends lacks $library: $depends"
done

# Everything under /usr, but a service's unit and configuration.
if [ -n "${RELAY_PACKAGE_SERVICES:-}" ]; then
    outside=$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr ! -name etc ! -name lib)
    outside+=$(find "$root/etc" "$root/lib" -mindepth 1 -maxdepth 1 ! -name relay-panel ! -name systemd 2>/dev/null)
else
    outside=$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)
fi
[ -z "$outside" ] || fail "files outside /usr: $outside"

# The programs: exactly those expected, stripped, each with its manual page.
expected=$(tr ' ' '\n' <<<"$RELAY_PACKAGE_PROGRAMS" | grep . | sort)
found=$(ls "$root/usr/bin" | sort)
[ "$found" = "$expected" ] || fail "programs in /usr/bin: $(echo $found), expected: $(echo $expected)"
for program in $found; do
    binary=$root/usr/bin/$program
    [ -x "$binary" ] || fail "$program is not executable"
    if readelf -S "$binary" | grep -Eq '\.(symtab|debug_info)'; then
        fail "$program is not stripped"
    fi
    page=$root/usr/share/man/man1/$program.1.gz
    gzip -t "$page" 2>/dev/null || fail "$program has no compressed manual page in man1"
done
# The pages are in Portuguese, as the programs' --help texts are; a program's page names
# every option its --help lists; the panel's page tells of the network addresses, the log's
# menu and the devices found.
page_text() { gzip -dc "$root/usr/share/man/man1/$1.1.gz" 2>/dev/null | sed 's/\\-/-/g'; }
for program in $found; do
    text=$(page_text "$program")
    grep -q '^\.SH NOME' <<<"$text" || fail "$program's page has no section NOME"
    english=$(grep -E '^\.SH "?(NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|SEE ALSO)' <<<"$text" || true)
    [ -z "$english" ] || fail "$program's page has English sections: $english"
    if [ "$program" != relay-panel ]; then
        for option in $("$root/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
            grep -qF -- "$option" <<<"$text" || fail "$program's page lacks $option"
        done
    fi
done
panel_page=$(page_text relay-panel)
for told in 'rfc2217://' 'tcp://' 'Salvar registro' 'Mostrar horários' '/dev/serial/by-id'; do
    grep -qF -- "$told" <<<"$panel_page" || fail "relay-panel's page does not tell of $told"
done
uncompressed=$(find "$root/usr/share/man" -type f ! -name '*.gz')
[ -z "$uncompressed" ] || fail "manual pages not compressed: $uncompressed"

# The desktop entry starts an installed program and names the installed icon.
entry=$root/usr/share/applications/relay-panel.desktop
if [ -f "$entry" ]; then
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/usr/bin/$exec_program" ] || fail "desktop entry starts '$exec_program'"
    grep -qx 'Icon=relay-panel' "$entry" || fail "desktop entry names another icon"
else
    fail "no desktop entry"
fi

# The icon at each size; a PNG's width and height are the two big-endian words at byte 16.
png_size() { od -An -tx1 -j16 -N8 "$1" | tr -d ' \n'; }
for size in $RELAY_PACKAGE_ICON_SIZES; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/relay-panel.png
    if [ -f "$icon" ]; then
        want=$(printf '%08x%08x' "$size" "$size")
        [ "$(png_size "$icon")" = "$want" ] || fail "icon in ${size}x${size} is not ${size} pixels"
    else
        fail "no icon of ${size}x${size}"
    fi
done
[ -f "$root/usr/share/icons/hicolor/scalable/apps/relay-panel.svg" ] || fail "no scalable icon"

# The copyright file in the machine-readable format, the changelog of this version.
doc=$root/usr/share/doc/relay-panel
head -1 "$doc/copyright" 2>/dev/null |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "no machine-readable copyright file"
top=$(gzip -dc "$doc/changelog.gz" 2>/dev/null | head -1)
[[ "$top" == "relay-panel ($RELAY_PACKAGE_VERSION) "* ]] || fail "changelog begins '$top'"
# Each program beside the panel is named where a user looks first: the description and the
# changelog.
for program in $found; do
    [ "$program" != relay-panel ] || continue
    field Description | grep -w -- "$program" >/dev/null || fail "the description does not name $program"
    gzip -dc "$doc/changelog.gz" | grep -w -- "$program" >/dev/null ||
        fail "the changelog does not name $program"
done

# The services: the program, its page, its unit, its user and its configuration.
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null || true)
for service in ${RELAY_PACKAGE_SERVICES:-}; do
    binary=$root/usr/sbin/$service
    if [ ! -x "$binary" ]; then
        fail "$service is not in /usr/sbin"
        continue
    fi
    if readelf -S "$binary" | grep -Eq '\.(symtab|debug_info)'; then
        fail "$service is not stripped"
    fi
    text=$(gzip -dc "$root/usr/share/man/man8/$service.8.gz" 2>/dev/null | sed 's/\\-/-/g')
    grep -q '^\.SH NOME' <<<"$text" || fail "$service has no page in man8 with a section NOME"
    for option in $("$binary" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "$option" <<<"$text" || fail "$service's page lacks $option"
    done
    unit=$root/lib/systemd/system/$service.service
    if [ -f "$unit" ]; then
        for line in "User=$service" "SupplementaryGroups=dialout" "StandardError=journal" \
            "NoNewPrivileges=yes" "ProtectSystem=strict" "ProtectHome=yes" "PrivateTmp=yes" \
            "CapabilityBoundingSet=" "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" \
            "ExecReload=/bin/kill -HUP \$MAINPID"; do
            grep -qxF -- "$line" "$unit" || fail "$service's unit lacks $line"
        done
        grep -q "^ExecStart=/usr/sbin/$service " "$unit" || fail "$service's unit starts another program"
        # systemd's own reading of the unit, with the packaged program in place of the
        # installed one (and no manual page to look up): any word from it is a fault.
        if command -v systemd-analyze >/dev/null; then
            mkdir -p "$work/unit"
            sed -e "s|/usr/sbin/$service|$binary|g" -e '/^Documentation=/d' "$unit" \
                >"$work/unit/$service.service"
            said=$(systemd-analyze verify "$work/unit/$service.service" 2>&1 || echo "status $?")
            [ -z "$said" ] || fail "systemd-analyze verify on $service's unit: $said"
        fi
    else
        fail "no systemd unit for $service"
    fi
    users=$root/usr/lib/sysusers.d/$service.conf
    grep -Eq "^u $service " "$users" 2>/dev/null || fail "sysusers.d does not create the user $service"
    grep -Eq "^m $service dialout$" "$users" 2>/dev/null || fail "$service is not put in dialout"
    config=/etc/relay-panel/$service.conf
    grep -qxF "$config" <<<"$conffiles" || fail "$config is not a conffile"
    "$binary" --check-config --config "$root$config" >/dev/null 2>&1 ||
        fail "$service --check-config refuses the example $config"
    field Description | grep -w -- "$service" >/dev/null || fail "the description does not name $service"
    gzip -dc "$doc/changelog.gz" | grep -w -- "$service" >/dev/null || fail "the changelog does not name $service"
done

if [ -n "$lintian_pid" ]; then
    lintian_status=0
    wait "$lintian_pid" || lintian_status=$?
    cat "$work/lintian.out"
    grep -v "root privileges" "$work/lintian.err" >&2 || true
    [ "$lintian_status" -eq 0 ] || fail "lintian found errors"
fi

echo "package files:"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$'
[ "$failures" -eq 0 ]
