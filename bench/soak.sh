#!/usr/bin/env bash
# Soak: the headless program in reactive mode against the channel simulator for a long while,
# with a planning change every few seconds and a new booking every minute. Prints the program's
# memory and open file descriptors at the start and at the end, and checks that neither grows
# and that every booking the channel handed over is stored exactly once. Not a test: it takes
# half an hour by default.
#
#   bench/soak.sh [--minutes N] [--change-every SECONDS]
#
# Exit code 0 when the checks hold, 1 otherwise. Everything runs on 127.0.0.1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
minutes=30
change_every=3
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --change-every) change_every=$2; shift 2 ;;
    *) echo "bench/soak.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

program=$build/app/velmora-tarvix
simulator=$build/tools/velmora-simulator
demo=$build/tools/velmora-demo
folder=$(mktemp -d "${TMPDIR:-/tmp}/velmora-soak.XXXXXX")
mkdir -p "$folder/sim"

simulator_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$simulator_pid" ] && kill -TERM "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
  true
}
trap cleanup EXIT

"$simulator" --port 0 --dir "$folder/sim" >"$folder/sim/simulator.log" 2>&1 &
simulator_pid=$!
for _ in $(seq 100); do [ -s "$folder/sim/port" ] && break; sleep 0.1; done
port=$(cat "$folder/sim/port")
"$demo" create "$folder" --port "$port" >/dev/null
# Bookings come from this script alone, one a minute.
rm -f "$folder"/sim/responses/*_GetBooking

# Automatic updates on, every 15 minutes, reactive: a look every 10 s, a pull every minute.
python3 - "$folder/VelmoraTarvix.ini" <<'EOF'
import sys
path = sys.argv[1]
wanted = {"FormVersion": "2", "actState_Checked": "True", "cmbFrequency_ItemIndex": "0", "edtValue_Value": "15",
          "cbxReactive_Checked": "True", "edtReactiveDelay_Value": "10", "edtReactivePullSeconds_Value": "60"}
lines = open(path, encoding="utf-8").read().splitlines()
out, section = [], None
for line in lines:
    if line.startswith("["):
        if section == "[Form]":
            out += [f"{k}={v}" for k, v in wanted.items()]
            wanted = {}
        section = line.strip()
    elif section == "[Form]" and line.split("=", 1)[0] in wanted:
        continue
    out.append(line)
if wanted:
    out += ["[Form]"] + [f"{k}={v}" for k, v in wanted.items()]
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
EOF

sample() { # rss_kib fds
  echo "$(awk '/^VmRSS/ {print $2}' "/proc/$program_pid/status") $(ls "/proc/$program_pid/fd" | wc -l)"
}
sql() { sqlite3 -cmd ".timeout 5000" "$folder/Hotel.db" "$1"; }
delivered() { ls "$folder/sim/received" 2>/dev/null | grep -c '_availpro_GetBooking$' || true; }

VELMORA_DATA_DIR="$folder" "$program" Headless >"$folder/program.out" 2>&1 &
program_pid=$!
sleep 20
read -r rss_start fds_start < <(sample)

end=$(( $(date +%s) + minutes * 60 ))
next_booking=$(date +%s)
changes=0 bookings=0 pending_since=
today=$(date +%F)
while [ "$(date +%s)" -lt "$end" ]; do
  now=$(date +%s)
  # A front-desk change as the hotel application records it.
  sql "insert into t_Modification (IdModification, txtCategorieModification, dtModification) values
       ((select coalesce(max(IdModification), 0) + 1 from t_Modification), 'Mise à jour réservation',
        '$(date '+%F %T')');"
  changes=$((changes + 1))
  # A new booking every minute, taken away once the channel has handed it over.
  if [ -z "$pending_since" ] && [ "$now" -ge "$next_booking" ]; then
    bookings=$((bookings + 1))
    night=$(date -d "$today + $(( (bookings % 50) + 1 )) days" +%F)
    before=$(delivered)
    cat >"$folder/sim/responses/availpro_GetBooking.tmp" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<message><bookings hotelId="AP-HOTEL-7731">
<booking id="SOAK-$bookings" action="Create" totalAmount="119.00" paidAmount="0.00" origin="Soak" lastModificationDate="$(date +%FT%T)">
<customer firstName="Soak" lastName="Guest$bookings"/>
<rooms><room id="AP-STD"><stays><stay date="$night" quantity="1" unitPrice="119.00"/></stays></room></rooms>
</booking></bookings></message>
XML
    mv "$folder/sim/responses/availpro_GetBooking.tmp" "$folder/sim/responses/availpro_GetBooking"
    pending_since=$before
    next_booking=$((now + 60))
  fi
  if [ -n "$pending_since" ] && [ "$(delivered)" -gt "$pending_since" ]; then
    rm -f "$folder/sim/responses/availpro_GetBooking"
    pending_since=
  fi
  sleep "$change_every"
done
# The last booking is handed over at the next pull.
for _ in $(seq 90); do
  [ -z "$pending_since" ] && break
  if [ "$(delivered)" -gt "$pending_since" ]; then rm -f "$folder/sim/responses/availpro_GetBooking"; pending_since=; fi
  sleep 1
done
sleep 5
read -r rss_end fds_end < <(sample)
kill -TERM "$program_pid"; wait "$program_pid" || true; program_pid=

stored=$(sql "select count(*) from t_SejourInternet where txtReferenceSejourInternet like 'SOAK-%';")
distinct=$(sql "select count(distinct txtReferenceSejourInternet) from t_SejourInternet where txtReferenceSejourInternet like 'SOAK-%';")
pushes=$(ls "$folder/sim/received" | grep -c '_availpro_UpdateInventory$' || true)

echo "soak: $minutes minute(s), a planning change every ${change_every} s ($changes changes), $bookings booking(s)"
echo "memory (VmRSS): start $((rss_start / 1024)) MiB, end $((rss_end / 1024)) MiB"
echo "open file descriptors: start $fds_start, end $fds_end"
echo "AvailPro uploads received: $pushes; bookings stored: $stored rows for $distinct references"
status=0
# Memory may settle after the first runs; a growth of more than a fifth is a leak worth a look.
if [ "$rss_end" -gt $((rss_start * 6 / 5)) ]; then echo "FAIL: memory grew"; status=1; fi
if [ "$fds_end" -gt "$fds_start" ]; then echo "FAIL: file descriptors grew"; status=1; fi
if [ "$stored" -ne "$bookings" ] || [ "$distinct" -ne "$bookings" ]; then
  echo "FAIL: $bookings booking(s) handed over, $stored row(s) for $distinct reference(s) stored"; status=1
fi
[ "$status" -eq 0 ] && echo "soak: nothing grew, every booking stored once"
echo "folder: $folder"
exit "$status"
