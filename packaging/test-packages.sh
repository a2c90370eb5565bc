#!/usr/bin/env bash
# Packaging test (a CI step of its own, after the main tests; needs root): checks the Windows install rules
# and installer definition with stand-in programs (packaging/check-windows.sh), builds the Debian packages,
# checks their contents and metadata and runs lintian on them, installs them with apt, runs the installed programs
# (tarvik-cli against the emulator, the GUI offscreen under tarvik-emulated, which a TERM then ends) as a
# throw-away non-root user, starts the installed access service over a stand-in dongle (a sysfs tree of its own
# and a veth pair in a network namespace) and checks that the user reaches it as a member of the group tarvik
# and is refused outside it, removes the packages again and checks that nothing but that user's own files
# was left (nor the group), then removes the user.
#
# Usage: packaging/test-packages.sh [BUILD_DIR]
#   BUILD_DIR  the build folder to package from (default: build, the folder of ./run.sh and ./test.sh).
# Stops without touching anything when a tarvik package is installed already.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
step() {
    echo "--- $*"
}

if [ "$(id -u)" -ne 0 ]; then
    echo "error: the packaging test installs packages and adds a user; run it as root" >&2
    exit 1
fi
for name in tarvik tarvik-emulator; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
        echo "error: the package $name is installed on this machine; the test would replace and remove it" >&2
        exit 1
    fi
done

build_dir=${1:-build}
version=$(sed -n 's/^project(Tarvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"

scripts/deps.sh dpkg-dev file appstream desktop-file-utils man-db util-linux passwd lintian

work=$(mktemp -d /tmp/tarvik-pkgtest.XXXXXX)
chmod 755 "$work"
user=
installed=0
service_pid=
new_packages=()
cleanup() {
    local status=$?
    set +e
    if [ -n "$service_pid" ]; then
        kill -TERM "$service_pid" 2>/dev/null
        wait "$service_pid" 2>/dev/null
    fi
    if [ -n "$user" ]; then
        # What the test started as that user: the wrapper, the GUI under it, the emulator under that.
        for pid in $(pgrep -u "$user"); do
            kill -TERM "$pid" 2>/dev/null
        done
        for _ in $(seq 50); do
            pgrep -u "$user" >/dev/null || break
            sleep 0.1
        done
    fi
    if [ "$installed" = 1 ]; then
        apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tarvik tarvik-emulator "${new_packages[@]}" >/dev/null
    fi
    if [ -n "$user" ] && getent passwd "$user" >/dev/null; then
        userdel "$user" || echo "warning: the test user $user could not be removed (userdel $user)" >&2
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

# The files of the test user below the places given (then find's tests), one a line. An entry that vanishes
# while find walks (another process's temporary file) is no error; any other error of find is.
files_of_user() {
    local places=() status=0
    while [ $# -gt 0 ] && [[ $1 != -* ]]; do
        places+=("$1")
        shift
    done
    find "${places[@]}" -xdev -ignore_readdir_race "$@" -user "$user" -print 2>"$work/find.err" || status=$?
    if [ "$status" -ne 0 ] && grep -v "No such file or directory" "$work/find.err" >&2; then
        fail "find ${places[*]} failed (status $status)"
    fi
}

step "Windows install rules and installer (stand-in programs)"
packaging/check-windows.sh

step "Building the packages from $build_dir"
scripts/package.sh "$build_dir" "$work/packages" >"$work/package.out" || {
    cat "$work/package.out" >&2
    fail "scripts/package.sh $build_dir"
}
mapfile -t packages < <(tail -n 2 "$work/package.out")
deb_app=${packages[0]}
deb_emu=${packages[1]}
[[ $(basename "$deb_app") == tarvik_${version}-1_*.deb ]] || fail "unexpected package name $deb_app"
[[ $(basename "$deb_emu") == tarvik-emulator_${version}-1_*.deb ]] || fail "unexpected package name $deb_emu"

step "Contents"
# Regular files and symbolic links of a package, as absolute paths, sorted.
package_files() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort
}
id=com.corvane.Tarvik
expected_app=(/usr/bin/tarvik /usr/bin/tarvik-cli /usr/bin/tarvik-access /usr/lib/systemd/system/tarvik-access.service
    /usr/share/doc/tarvik/linux-dongle.md
    "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"
    "/usr/share/icons/hicolor/scalable/apps/$id.svg"
    /usr/share/man/man1/tarvik.1.gz /usr/share/man/man1/tarvik-cli.1.gz /usr/share/man/man1/tarvik-access.1.gz
    /usr/share/doc/tarvik/changelog.Debian.gz
    /usr/share/doc/tarvik/copyright /usr/share/doc/tarvik/guide.md /usr/share/lintian/overrides/tarvik)
for picture in docs/guide/*.png; do
    expected_app+=("/usr/share/doc/tarvik/guide/$(basename "$picture")")
done
for size in 16 22 24 32 48 64 128 256; do
    expected_app+=("/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expected_emu=(/usr/bin/tarvik-emulator /usr/bin/tarvik-emulated /usr/lib/tarvik-emulator/bin/netsh
    "/usr/share/applications/$id.Emulated.desktop" /usr/share/man/man1/tarvik-emulated.1.gz
    /usr/share/man/man1/tarvik-emulator.1.gz /usr/share/doc/tarvik-emulator/changelog.Debian.gz
    /usr/share/doc/tarvik-emulator/copyright /usr/share/lintian/overrides/tarvik-emulator)
compare_list() {
    local deb=$1
    shift
    if ! diff -u <(printf '%s\n' "$@" | sort) <(package_files "$deb"); then
        fail "the files of $(basename "$deb") differ from the expected list (- expected, + packaged)"
    fi
}
compare_list "$deb_app" "${expected_app[@]}"
compare_list "$deb_emu" "${expected_emu[@]}"

step "Metadata"
depends_app=$(dpkg-deb -f "$deb_app" Depends)
depends_emu=$(dpkg-deb -f "$deb_emu" Depends)
echo "tarvik depends on: $depends_app"
echo "tarvik-emulator depends on: $depends_emu"
# Every Qt library a program of the package links is a dependency (dpkg-shlibdeps), and so is the SVG
# image plug-in, which is loaded rather than linked.
extract=$work/extract
dpkg-deb -x "$deb_app" "$extract"
dpkg-deb -x "$deb_emu" "$extract"
check_linked_dependencies() {
    local deb=$1 depends=$2 program library package
    shift 2
    for program in "$@"; do
        while read -r library; do
            # libQt6Widgets.so.6 -> libqt6widgets6
            package=$(sed -E 's/^lib(.*)\.so\.([0-9]+)$/lib\1\2/' <<<"$library" | tr '[:upper:]' '[:lower:]')
            grep -Eq "(^|, )$package( |,|$)" <<<"$depends" ||
                fail "$(basename "$deb") does not depend on $package, which $program links ($library)"
        done < <(objdump -p "$extract$program" | awk '$1 == "NEEDED" && $2 ~ /^libQt6/ { print $2 }')
    done
}
check_linked_dependencies "$deb_app" "$depends_app" /usr/bin/tarvik /usr/bin/tarvik-cli
check_linked_dependencies "$deb_emu" "$depends_emu" /usr/bin/tarvik-emulator /usr/lib/tarvik-emulator/bin/netsh
for library in libqt6core6 libqt6widgets6 libqt6svg6 libstdc++6; do
    grep -q "$library" <<<"$depends_app" || fail "tarvik does not depend on $library"
done
grep -q "libqt6core6" <<<"$depends_emu" || fail "tarvik-emulator does not depend on libqt6core6"
if grep -q "libqt6widgets6" <<<"$depends_emu"; then
    fail "tarvik-emulator depends on Qt Widgets, which it does not link"
fi
check_summary() {
    local summary
    # Not "| head": under pipefail, dpkg-deb cut off by head would fail the script (status 141).
    summary=$(dpkg-deb -f "$1" Description)
    summary=${summary%%$'\n'*}
    [ "$summary" = "$2" ] || fail "$(basename "$1") has the summary \"$summary\", not \"$2\""
}
check_summary "$deb_app" "Register tool for a 10BASE-T1S PHY behind a LAN9500 USB dongle"
# How a user joins the access service's group, in the description and the documentation.
description=$(dpkg-deb -f "$deb_app" Description)
grep -q 'sudo adduser USER tarvik' <<<"$description" || fail "the description of tarvik does not tell how to join the group"
for script in postinst prerm postrm; do
    dpkg-deb -I "$deb_app" "$script" >/dev/null 2>&1 || fail "tarvik has no $script"
done
check_summary "$deb_emu" "Dongle emulator for Tarvik"
for deb in "$deb_app" "$deb_emu"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "$(basename "$deb") has the version $(dpkg-deb -f "$deb" Version)"
done
appstreamcli validate --no-net "$extract/usr/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli does not accept the metadata"
grep -q "<release version=\"$version\"" "$extract/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata names no release $version"
desktop-file-validate "$extract/usr/share/applications/$id.desktop" "$extract/usr/share/applications/$id.Emulated.desktop" ||
    fail "desktop-file-validate does not accept the desktop entries"
for page in tarvik tarvik-cli tarvik-access tarvik-emulated tarvik-emulator; do
    warnings=$(cd "$extract/usr/share/man" && LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the man page $page.1 has warnings: $warnings"
done
# What whatis and apropos will say (lexgrog reads the NAME line as mandb does).
whatis_line() {
    lexgrog "$extract/usr/share/man/man1/$1.1.gz" | sed -n 's/^[^:]*: "\(.*\)"$/\1/p'
}
[[ $(whatis_line tarvik-emulator) == "tarvik-emulator - dongle emulator for Tarvik"* ]] ||
    fail "whatis tarvik-emulator would say: $(whatis_line tarvik-emulator)"
[[ $(whatis_line tarvik-emulated) == "tarvik-emulated - run Tarvik against a private dongle emulator" ]] ||
    fail "whatis tarvik-emulated would say: $(whatis_line tarvik-emulated)"
# The documentation the users need: the JSON output in tarvik-cli(1), the faults in tarvik-emulator(1).
page_text() {
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$extract/usr/share/man/man1/$1.1.gz" 2>/dev/null | col -b
}
for text in "JSON OUTPUT" "driverVersion" "macro run"; do
    grep -q "$text" <(page_text tarvik-cli) || fail "tarvik-cli(1) does not tell \"$text\""
done
for text in "CONTROL COMMANDS" "fault delay MS [COUNT]" "fault hang [COUNT]" "adapter remove INDEX" "--adapter INDEX[:NAME]"; do
    grep -qF -- "$text" <(page_text tarvik-emulator) || fail "tarvik-emulator(1) does not tell \"$text\""
done
grep -q "^# Tarvik user guide" "$extract/usr/share/doc/tarvik/guide.md" || fail "the user guide is not installed"
for deb in "$deb_app" "$deb_emu"; do
    copyright=$extract/usr/share/doc/$(dpkg-deb -f "$deb" Package)/copyright
    grep -q "^License: GPL-3+$" "$copyright" || fail "$copyright names no GPL-3+ licence"
done
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$extract/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata's project_license is not GPL-3.0-or-later"

for size in 16 22 24 32 48 64 128 256; do
    file -b "$extract/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
        fail "the ${size}x$size icon is not a PNG of that size"
done
# Debian's hardening flags (scripts/build.sh): position-independent, read-only relocations bound at start,
# stack protector, fortify.
for program in /usr/bin/tarvik /usr/bin/tarvik-cli /usr/bin/tarvik-access /usr/bin/tarvik-emulator \
    /usr/lib/tarvik-emulator/bin/netsh; do
    # Whole outputs first: grep -q would end a pipe early, and pipefail would count that as a failure.
    header=$(readelf -h "$extract$program")
    segments=$(readelf -lW "$extract$program")
    dynamic=$(readelf -dW "$extract$program")
    symbols=$(readelf --dyn-syms -W "$extract$program")
    grep -q "Type: *DYN" <<<"$header" || fail "$program is not position-independent (PIE)"
    grep -q "GNU_RELRO" <<<"$segments" || fail "$program has no read-only relocations (relro)"
    grep -q "BIND_NOW" <<<"$dynamic" || fail "$program is not linked with -z now (bindnow)"
    grep -q "__stack_chk_fail" <<<"$symbols" || fail "$program is not built with the stack protector"
done
# The emulator prints with printf and fprintf, which a fortified build replaces by their checking variants.
symbols=$(readelf --dyn-syms -W "$extract/usr/bin/tarvik-emulator")
grep -q "__f\?printf_chk" <<<"$symbols" || fail "tarvik-emulator is not built with _FORTIFY_SOURCE"
for program in tarvik tarvik-cli tarvik-access tarvik-emulator; do
    file -b "$extract/usr/bin/$program" | grep -q "stripped" || fail "$program is not an executable"
    file -b "$extract/usr/bin/$program" | grep -q "not stripped" && fail "$program is not stripped"
done

step "lintian"
# No error and no warning; the informational tags are shown. (hardening-no-fortify-functions among them is
# lintian's guess for a program whose fortifiable calls all have sizes unknown at compile time; the flags
# are checked above.)
lintian_status=0
lintian --display-info "$deb_app" "$deb_emu" >"$work/lintian.out" 2>&1 || lintian_status=$?
cat "$work/lintian.out"
# 1 is "tags found"; more is lintian's own failure.
[ "$lintian_status" -le 1 ] || fail "lintian did not run (status $lintian_status)"
if grep -E "^[EW]: " "$work/lintian.out" >/dev/null; then
    fail "lintian reports errors or warnings"
fi

step "Installing with apt"
before=$(dpkg-query -W -f='${Package}\n' | sort)
installed=1
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb_app" "$deb_emu" >/dev/null ||
    fail "apt-get install of the packages failed"
mapfile -t new_packages < <(comm -13 <(echo "$before") <(dpkg-query -W -f='${Package}\n' | sort) |
    grep -vx -e tarvik -e tarvik-emulator || true)
[ ${#new_packages[@]} -eq 0 ] || echo "apt installed as dependencies: ${new_packages[*]}"
dpkg -L tarvik tarvik-emulator | sort -u >"$work/installed-paths"
for path in "${expected_app[@]}" "${expected_emu[@]}"; do
    [ -f "$path" ] || fail "$path is not installed"
done
getent group tarvik >/dev/null || fail "installing tarvik did not create the group tarvik"
grep -q "adduser \"\$USER\" tarvik" /usr/share/doc/tarvik/linux-dongle.md ||
    fail "linux-dongle.md does not tell how to join the group"

step "Running the installed programs as a non-root user"
user=tvpkg$$
home=$work/home
useradd --no-create-home --home-dir "$home" --shell /usr/sbin/nologin --user-group "$user" ||
    fail "useradd $user failed"
mkdir -p "$home/run"
chown -R "$user:$user" "$home"
chmod 700 "$home" "$home/run"
# A session of that user: own HOME and runtime folder, nothing of root's environment. A plain command
# (no function), so that a program started in the background is the process whose id $! gives.
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
    env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home/run"
    LANG=C.UTF-8 TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen)
as_user() {
    "${as_user[@]}" "$@"
}
as_user mkdir "$home/tmp"

out=$(as_user tarvik-cli --help) || fail "tarvik-cli --help failed"
grep -q "Usage: tarvik-cli" <<<"$out" || fail "tarvik-cli --help printed no usage: $out"
out=$(as_user tarvik-cli --version) || fail "tarvik-cli --version failed"
grep -q "$version" <<<"$out" || fail "tarvik-cli --version does not print $version: $out"
out=$(as_user tarvik-emulated tarvik-cli list 2>&1) || fail "tarvik-emulated tarvik-cli list failed: $out"
echo "$out"
if ! grep -q "Ethernet 2" <<<"$out" || ! grep -q "Ethernet 3" <<<"$out"; then
    fail "tarvik-cli list did not show the emulated dongles: $out"
fi
out=$(as_user tarvik-emulated --adapter "5:Lab Segment" -- tarvik-cli --adapter "Lab Segment" read c22:2 2>&1) ||
    fail "tarvik-cli read against the emulator failed: $out"
echo "$out"

# The GUI, under tarvik-emulated: its folder /usr/bin is not writable, so it works in the per-user one.
data_dir=$home/.local/share/Tarvik
log=$data_dir/log.txt
"${as_user[@]}" tarvik-emulated tarvik >"$work/gui.out" 2>&1 &
gui_pid=$!
# Waits up to 20 s for a line of the GUI's log.
wait_for_log() {
    for _ in $(seq 200); do
        if [ -f "$log" ] && grep -q "$1" "$log"; then
            return 0
        fi
        kill -0 "$gui_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/gui.out" >&2
    fail "no \"$1\" in $log within 20 s"
}
wait_for_log "Main window shown"
# At start the main window asks the driver for the dongles: the emulator's trace shows the installed GUI
# reached the emulator that the wrapper started.
device_dir=$(find "$home/tmp" -mindepth 2 -maxdepth 2 -path "*/tarvik-emu.*/dev" -print -quit)
[ -n "$device_dir" ] || fail "tarvik-emulated left no device folder in $home/tmp"
trace=
for _ in $(seq 100); do
    trace=$(as_user tarvik-emulator --dir "$device_dir" --control trace 2>&1 || true)
    [ "$trace" != "ok" ] && [ -n "$trace" ] && break
    sleep 0.1
done
echo "emulator trace: $trace"
case $trace in
"ok "*) ;;
*) fail "the GUI sent nothing to the emulator within 10 s: $trace" ;;
esac
# A TERM to the wrapper (as a session's end sends it) ends the program; the wrapper then stops the emulator,
# removes its folder and exits.
app_pid=$(pgrep -P "$gui_pid" -x tarvik || true)
[ -n "$app_pid" ] || fail "the GUI is not running under tarvik-emulated any more: $(cat "$work/gui.out")"
emulator_pid=$(pgrep -P "$gui_pid" -x tarvik-emulator || true)
[ -n "$emulator_pid" ] || fail "no emulator under tarvik-emulated"
kill -TERM "$gui_pid"
ended=0
for _ in $(seq 200); do
    if [ "$(ps -o stat= -p "$gui_pid" 2>/dev/null || echo gone)" = gone ] ||
        [[ $(ps -o stat= -p "$gui_pid") == Z* ]]; then
        ended=1
        break
    fi
    sleep 0.1
done
[ "$ended" = 1 ] || fail "tarvik-emulated still runs 20 s after a TERM: $(pgrep -a -u "$user")"
gui_status=0
wait "$gui_pid" 2>/dev/null || gui_status=$?
gui_pid=
# The program ends on the TERM passed on to it; its status is the wrapper's.
[ "$gui_status" = 143 ] || fail "tarvik-emulated ended with $gui_status after a TERM, not 143"
for pid in "$app_pid" "$emulator_pid"; do
    ! kill -0 "$pid" 2>/dev/null || fail "$(ps -o comm= -p "$pid") (pid $pid) still runs after tarvik-emulated ended"
done
log=$data_dir/log.txt
echo "log.txt:"
sed -n 's/^/    /; 1,30p' "$log"
grep -q "working directory: \"$data_dir\"" "$log" || fail "the GUI did not work in $data_dir"
grep -q ":/register_map.dev" "$log" || fail "the GUI's configuration does not name the built-in map"
# The offscreen platform's own warning aside, the start-up logs no warning (no SVG plug-in, no folder, ...).
warnings=$(grep "Warning: " "$log" | grep -v "This plugin does not support propagateSizeHints()" || true)
[ -z "$warnings" ] || fail "the GUI logged warnings: $warnings"
[ -d "$data_dir/config" ] || fail "no config folder in $data_dir"
leftover=$(find "$home/tmp" -mindepth 1)
[ -z "$leftover" ] || fail "tarvik-emulated left files behind: $leftover"
leftover=$(files_of_user /tmp -maxdepth 1)
[ -z "$leftover" ] || fail "left in /tmp by the user's session: $leftover"

step "The installed access service over a stand-in dongle"
# A USB network interface with an attached PHY, as much of sysfs as the service looks at; the interface itself
# is one end of a veth pair in the service's own network namespace, so the kernel answers its calls for real
# (a veth has no PHY registers: the MII calls are refused with EOPNOTSUPP).
sys=$work/sys
mkdir -p "$sys/class/net/enxa/statistics" "$sys/devices/usb/1-2/1-2:1.0" "$sys/devices/usb/1-2/power" \
    "$sys/bus/usb/drivers/drv" "$sys/devices/mdio/mdio-0:01"
ln -s "$sys/devices/usb/1-2/1-2:1.0" "$sys/class/net/enxa/device"
ln -s "$sys/bus/usb" "$sys/devices/usb/1-2/1-2:1.0/subsystem"
ln -s "$sys/bus/usb/drivers/drv" "$sys/devices/usb/1-2/1-2:1.0/driver"
ln -s "$sys/devices/mdio/mdio-0:01" "$sys/class/net/enxa/phydev"
echo auto >"$sys/devices/usb/1-2/power/control"
access=$work/access
if ! unshare -n true 2>/dev/null; then
    echo "skipped: this machine does not allow a network namespace (unshare -n), the service is not run"
else
    unshare -n sh -c 'ip link add enxa type veth peer name enxb && ip link set enxa up && exec "$@"' sh \
        /usr/bin/tarvik-access --dir "$access" --group tarvik --sysfs "$sys" 2>"$work/access.log" &
    service_pid=$!
    for _ in $(seq 100); do
        [ -S "$access/LAN9500_IOCTL" ] && break
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -S "$access/LAN9500_IOCTL" ] || fail "the installed service does not listen: $(cat "$work/access.log")"
    adduser --quiet "$user" tarvik || fail "adduser $user tarvik failed"
    # A member of the group: the dongle is listed (index 64) and the service makes the kernel call.
    out=$(as_user env TARVIK_ACCESS_DIR="$access" tarvik-cli list 2>&1) || fail "tarvik-cli list in the group: $out"
    echo "$out"
    grep -Eq "^64 +enxa" <<<"$out" || fail "a member of the group does not see the dongle: $out"
    out=$(as_user env TARVIK_ACCESS_DIR="$access" tarvik-cli --adapter enxa read c22:2 2>&1) && status=0 || status=$?
    echo "$out"
    grep -q "this network interface gives no access to PHY registers" <<<"$out" ||
        fail "the read did not reach the kernel through the service (status $status): $out"
    # The same user outside the group (no supplementary groups): refused, with the emulator's dongles still there.
    outsider=(setpriv --reuid="$user" --regid="$user" --clear-groups "${as_user[@]:4}")
    out=$("${outsider[@]}" env TARVIK_ACCESS_DIR="$access" tarvik-emulated tarvik-cli -v list 2>&1) ||
        fail "tarvik-cli list outside the group: $out"
    echo "$out"
    ! grep -q "enxa" <<<"$out" || fail "a user outside the group sees the dongle: $out"
    grep -q "Ethernet 2" <<<"$out" || fail "a user outside the group lost the emulated dongles: $out"
    grep -q "Tarvik's access service is not running or you are not in its group" <<<"$out" ||
        fail "a user outside the group is not told why: $out"
    kill -TERM "$service_pid"
    wait "$service_pid" 2>/dev/null || true
    service_pid=
    echo "service journal:"
    sed 's/^/    /' "$work/access.log"
    grep -q "list adapters: 1" "$work/access.log" || fail "the service's journal has no list of the dongle"
fi

step "Removing the packages"
apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tarvik tarvik-emulator "${new_packages[@]}" >/dev/null ||
    fail "apt-get purge failed"
installed=0
while IFS= read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then
        fail "$path is still there after the packages were removed"
    fi
done <"$work/installed-paths"
[ ! -e /usr/lib/tarvik-emulator ] || fail "/usr/lib/tarvik-emulator is still there"
! getent group tarvik >/dev/null || fail "the group tarvik is still there after the purge"
# What the user has now is only the program's per-user folder (and the session's own folders).
others=$(cd "$home" && find . -mindepth 1 -not -path './.local' -not -path './.local/share' \
    -not -path './.local/share/Tarvik' -not -path './.local/share/Tarvik/*' -not -path './run' -not -path './run/*' \
    -not -path './tmp' -not -path './tmp/*')
[ -z "$others" ] || fail "unexpected files of the user's session: $others"
# The places a package or the user's session could leave files in, not the whole file system: other
# processes create and delete files there (in /tmp above all) while the walk goes on.
places=()
for place in /etc /opt /srv /usr /var /tmp /var/tmp /dev/shm /run; do
    [ -d "$place" ] && places+=("$place")
done
leftover=$(files_of_user "${places[@]}" -not -path "$home" -not -path "$home/*")
[ -z "$leftover" ] || fail "files of the test user outside its home: $(head -n 10 <<<"$leftover")"

echo "packaging test passed: $(basename "$deb_app"), $(basename "$deb_emu")"
