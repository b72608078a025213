#!/usr/bin/env bash
# The Debian package and the two services, checked on what the build tree $BUILD_DIR installs.
#
#   package-test.sh lintian   CPack builds the package; lintian finds no error and no warning; the
#                             package is laid out for /usr and holds every installed file
#   package-test.sh hardening the programs of the tree carry Debian's hardening (hardening-check:
#                             stack protector, fortified functions, read-only relocations,
#                             immediate binding, position-independent executable)
#   package-test.sh units     an installation into a temporary prefix: both services pass
#                             systemd-analyze verify, rate an exposure of at most 2.0, and their
#                             ExecStart line, run as the unit runs it, starts and stops the program;
#                             the desktop entries: the autostart entry's Exec line, for a user
#                             without a data folder, ends at once with one line on standard error,
#                             and the menu entry opens the window
#
# Exit code 77 (skipped) where a tool the check needs is missing.
set -euo pipefail

build=${BUILD_DIR:?BUILD_DIR names the build folder}
mode=${1:?lintian or units}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")
chmod 755 "$work"
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then kill -KILL "$program_pid" 2>/dev/null || true; fi
  rm -rf -- "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

check_lintian() {
  need cpack dpkg-deb lintian
  # The program and everything else installed come from these two folders of the tree: with
  # Makefiles, only they are brought up to date before packaging, not the whole tree (the
  # comparison with a whole installation below catches a file installed from elsewhere).
  local projects=()
  if grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$build/CMakeCache.txt"; then
    projects=(-D "CPACK_INSTALL_CMAKE_PROJECTS=$build/app;app;ALL;/;$build/packaging;packaging;ALL;/")
  fi
  cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" "${projects[@]}" \
    >"$work/cpack.out" 2>&1 || {
    cat "$work/cpack.out" >&2
    fail "cpack did not build the package"
    return
  }
  local deb
  deb=$(ls "$work"/deb/*.deb)
  echo "package: $(basename "$deb")"

  # Every tag down to the pedantic ones is printed for the record; errors and warnings fail.
  if ! lintian --display-info --display-experimental --pedantic --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1; then
    fail "lintian reports an error or a warning"
  fi
  grep -v '^running with root privileges' "$work/lintian.out" || true
  if [ "${VELMORA_HARDENED:-0}" = 1 ] && grep -q 'hardening-' "$work/lintian.out"; then
    fail "lintian finds the package's program without Debian's hardening"
  fi

  dpkg-deb -x "$deb" "$work/root"
  local path
  for path in usr/bin/velmora-tarvix etc/xdg/autostart/velmora-tarvix.desktop \
    usr/share/applications/velmora-tarvix.desktop usr/lib/systemd/system/velmora-tarvix.service usr/lib/systemd/system/velmora-tarvix@.service \
    usr/share/man/man1/velmora-tarvix.1.gz usr/share/doc/velmora-tarvix/copyright \
    usr/share/doc/velmora-tarvix/changelog.gz; do
    [ -f "$work/root/$path" ] || fail "the package lacks /$path"
  done
  local unit
  for unit in velmora-tarvix.service velmora-tarvix@.service; do
    grep -qx 'ExecStart=/usr/bin/velmora-tarvix Headless' "$work/root/usr/lib/systemd/system/$unit" ||
      fail "$unit does not start /usr/bin/velmora-tarvix Headless"
  done

  # The package holds what an installation from the same tree holds, whatever its prefix.
  cmake --install "$build" --prefix "$work/full/usr" >/dev/null
  mv "$work/full/usr/etc" "$work/full/etc"
  diff <(cd "$work/full" && find . -type f | sort) <(cd "$work/root" && find . -type f | sort) ||
    fail "the package and an installation hold different files"
}

# Prints the value of the first "Key=" line of a unit.
unit_value() {
  sed -n "s/^$2=//p" "$1" | head -1
}

# The desktop entries of an installation under $1 (its prefix) and $2 (its settings folder).
check_desktop_entries() {
  local prefix=$1 sysconfdir=$2
  local autostart=$sysconfdir/xdg/autostart/velmora-tarvix.desktop
  local menu=$prefix/share/applications/velmora-tarvix.desktop
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$autostart" "$menu" || fail "a desktop entry does not validate"
  fi
  # Both share their first argument: the menu entry brings a running program forward.
  [ "$(unit_value "$autostart" Exec)" = "velmora-tarvix Silent Autostart" ] ||
    fail "the autostart entry runs '$(unit_value "$autostart" Exec)'"
  [ "$(unit_value "$menu" Exec)" = "velmora-tarvix Silent Show" ] ||
    fail "the menu entry runs '$(unit_value "$menu" Exec)'"
  grep -qx 'NoDisplay=true' "$menu" && fail "the menu entry is hidden from the menu"

  # A desktop user without a data folder: the autostart entry's command ends at once, with one
  # line on standard error and no window (no display is given: a window would fail with code 2).
  if [ -e /var/lib/velmora/Database.ini ]; then
    echo "SKIP: /var/lib/velmora/Database.ini exists on this machine"
    return
  fi
  local home=$work/home-without-data status=0
  mkdir -p "$home"
  read -r -a argv <<<"$(unit_value "$autostart" Exec)"
  argv[0]=$prefix/bin/${argv[0]}
  env -i HOME="$home" PATH="$PATH" timeout 20 "${argv[@]}" \
    >"$work/autostart.out" 2>"$work/autostart.err" || status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/autostart.out" ] || [ "$(wc -l <"$work/autostart.err")" -ne 1 ] ||
    ! grep -q '^Velmora Tarvix : démarrage automatique sans effet, aucun dossier de données' "$work/autostart.err"; then
    cat "$work/autostart.out" "$work/autostart.err" >&2
    fail "the autostart entry without a data folder: exit code $status, not one line and 0"
  fi
  [ -e "$home/Documents" ] && fail "the autostart entry without a data folder made $home/Documents"
  echo "autostart entry without a data folder: $(cat "$work/autostart.err")"
}

# Runs a unit's ExecStart line with the unit's environment, its data folder moved under $work
# and a private temporary folder, as PrivateTmp gives it; expects the start and the stop lines
# and exit code 0 on SIGTERM.
run_exec_start() {
  local unit_file=$1 instance=$2 name=$3 expected_data_dir=$4
  local command environment data_dir
  command=$(unit_value "$unit_file" ExecStart)
  environment=$(unit_value "$unit_file" Environment)
  command=${command//%i/$instance}
  environment=${environment//%i/$instance}
  [ "$environment" = "VELMORA_DATA_DIR=$expected_data_dir" ] ||
    fail "$name: $environment, not VELMORA_DATA_DIR=$expected_data_dir"
  data_dir=$work$expected_data_dir

  mkdir -p "$(dirname "$data_dir")" "$work/tmp-$name"
  "$build/tools/velmora-demo" create "$data_dir" --port 9 >/dev/null
  read -r -a argv <<<"$command"
  env -u XDG_RUNTIME_DIR VELMORA_DATA_DIR="$data_dir" TMPDIR="$work/tmp-$name" "${argv[@]}" \
    >"$work/$name.out" 2>&1 &
  program_pid=$!
  local started=0
  for _ in $(seq 300); do
    if grep -q 'Lancement du programme' "$work/$name.out"; then
      started=1
      break
    fi
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$program_pid" 2>/dev/null || true
  local status=0
  wait "$program_pid" || status=$?
  program_pid=
  if [ "$started" -ne 1 ] || [ "$status" -ne 0 ] || ! grep -q 'Arret du programme' "$work/$name.out"; then
    cat "$work/$name.out" >&2
    fail "$name: '$command' did not start and stop cleanly (exit code $status)"
  fi
  [ -f "$data_dir/Log/Log.db" ] || fail "$name: no log in its data folder $data_dir"
  echo "$name: $command ran in $data_dir"
}

check_units() {
  need systemd-analyze
  cmake --install "$build" --prefix "$work/usr" >/dev/null
  local units=$work/usr/lib/systemd/system
  local unit name output exposure
  for unit in velmora-tarvix.service velmora-tarvix@hotel-a.service; do
    name=${unit%.service}
    # verify looks the manual page of Documentation= up with man.
    if ! output=$(cd "$units" && MANPATH=$work/usr/share/man systemd-analyze verify "$unit" 2>&1) || [ -n "$output" ]; then
      echo "$output" >&2
      fail "systemd-analyze verify $unit"
    fi
    output=$(cd "$units" && systemd-analyze security --offline=true "$unit" 2>&1) || true
    exposure=$(sed -n 's/^.*Overall exposure level for .*: \([0-9.]*\) .*$/\1/p' <<<"$output")
    echo "$unit: exposure $exposure"
    if [ -z "$exposure" ] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
      echo "$output" >&2
      fail "$unit: exposure ${exposure:-unknown}, more than 2.0"
    fi
  done
  check_desktop_entries "$work/usr" "$work/usr/etc"
  run_exec_start "$units/velmora-tarvix.service" "" single /var/lib/velmora
  # A dash in the instance stays a dash: %I would have made it a folder hotel/a.
  run_exec_start "$units/velmora-tarvix@.service" hotel-a hotel-a /var/lib/velmora/hotel-a
}

check_hardening() {
  need hardening-check
  # Control-flow protection (-fcf-protection) is compiled in, but the linker marks a program IBT
  # and SHSTK only when every object has the mark, and Debian 12's C start files (Scrt1.o, crti.o)
  # have none: no program linked on Debian 12 carries it (/usr/bin/curl neither). That check is
  # left out; every other one must pass.
  local program
  for program in app/velmora-tarvix tools/velmora-simulator tools/velmora-demo; do
    if ! hardening-check --nocfprotection "$build/$program" >"$work/hardening.out" 2>&1; then
      cat "$work/hardening.out" >&2
      fail "$program lacks Debian's hardening"
    else
      cat "$work/hardening.out"
    fi
  done
}

case $mode in
  lintian) check_lintian ;;
  hardening) check_hardening ;;
  units) check_units ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "PASS"
