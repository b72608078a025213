#!/usr/bin/env bash
# How often a room is sold twice: the real program (velmora-tarvix Headless) against a simulated
# market, under five designs, on the same hotel and the same random guests.
#
#   scripts/bench overbooking [--minutes N] [--no-build] [--seed S] [--out DIR] [--designs abcde]
#                             [--reserve]
#   scripts/bench overbooking --sweep [--minutes N] [--no-build] [--seed S] [--out DIR] [--reserve]
#
# VELMORA_PROGRAM, when set, is the velmora-tarvix to measure (default: the one of BUILD_DIR).
#
#   (a) a 15-minute schedule, hold-back off, reactive mode off, each channel uploaded then downloaded
#   (b) the same with hold-back on
#   (c) hold-back and reactive mode (look every 30 s, pull every 2 minutes), the same order
#   (d) hold-back and reactive mode at the program's defaults: bookings first, look 10 s, pull 60 s
#   (e) the same with the shortest intervals: look 2 s, pull 15 s
#
# --reserve: the channels serve their whole history at every GetBooking (velmora-simulator
# --reserve), as channels without acknowledgements do: every booking sold since the start, at
# every download.
#
# --sweep runs design (e) with pulls every 15, 30, 60, 120 and 300 s instead, prints the
# connector's share of overbookings for each and draws it as a curve in docs/overbooking-sweep.png.
#
# Per design: a SQLite hotel of 40 rooms in 3 types, 60 nights, about 70 % full
# (tools/market/market-driver.py create); the two channels played by velmora-simulator --market,
# which keep the inventory uploaded to them and sell from it; one update run (velmora-tarvix Run)
# so that the channels start from the hotel's counts; then velmora-tarvix Headless for N minutes
# while the driver plays the front desk and the hotel application's take-in. The designs run side
# by side (they are mostly idle; MultiInstance lets them). Prints the rates, the machine and the
# table (overbookings split by cause), and draws DIR/overbooking.png. Everything listens on
# 127.0.0.1 and stops by itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
minutes=30
seed=20261213
do_build=1
out=
designs=abcde
sweep=0
reserve=()
sweep_pulls=(15 30 60 120 300)
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --designs) designs=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --sweep) sweep=1; shift ;;
    --reserve) reserve=(--reserve); shift ;;
    -h | --help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "scripts/bench overbooking: unknown argument $1" >&2; exit 2 ;;
  esac
done
if ! [[ $minutes =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ] || [ "$minutes" -gt 600 ]; then
  echo "scripts/bench overbooking: --minutes takes a whole number from 1 to 600" >&2
  exit 2
fi
if [ "$do_build" -eq 1 ]; then
  "$root/scripts/install-deps"
  BUILD_DIR="$build" "$root/scripts/build"
fi
program=${VELMORA_PROGRAM:-$build/app/velmora-tarvix}
simulator=$build/tools/velmora-simulator
driver=$root/tools/market/market-driver.py
for file in "$program" "$simulator"; do
  [ -x "$file" ] || { echo "scripts/bench overbooking: $file is not built" >&2; exit 1; }
done
out=${out:-$(mktemp -d "${TMPDIR:-/tmp}/velmora-overbooking.XXXXXX")}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The rates put the hotel near full during the run, whatever its length: each channel's guests
# try about 170 stays and the front desk's about 90, one to three nights each, on about 720 free
# room-nights.
channel_rate=$((170 * 60 / minutes))
front_rate=$((90 * 60 / minutes))
take_in=300
password=$(printf 'market' | "$program" EncipherChannelPassword | tail -1)

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# run_design NAME DESIGN [PULL_SECONDS]
run_design() {
  local name=$1 design=$2 pull=${3:-} dir=$out/$1 sim_pid= headless_pid= driver_pid= port
  # Stopped from outside (the bench interrupted): nothing of this design stays behind.
  trap 'kill -TERM $driver_pid $headless_pid $sim_pid 2>/dev/null; wait; exit 130' TERM INT
  mkdir -p "$dir/sim"
  cat >"$dir/sim/market.ini" <<MARKET
channels=availpro:AP,chamonix-resa:CR
rate=$channel_rate
seed=$seed
days=60
trace=market.tsv
stock=5
stop=$((minutes * 60 + 180))
MARKET
  "$simulator" --port 0 --dir "$dir/sim" --market "$dir/sim/market.ini" "${reserve[@]}" >"$dir/sim/simulator.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [ -s "$dir/sim/port" ] && break; sleep 0.1; done
  if [ ! -s "$dir/sim/port" ]; then
    echo "design $name: the simulator did not start, see $dir/sim/simulator.log" >&2
    kill -TERM "$sim_pid" 2>/dev/null || true
    return 1
  fi
  port=$(cat "$dir/sim/port")
  python3 "$driver" create "$dir" --port "$port" --design "$design" ${pull:+--pull "$pull"} --seed "$seed" \
    --password "$password"
  # A fresh hotel database asks for one restart (its start-up maintenance), then the run seeds
  # the channels' inventory with the hotel's counts.
  VELMORA_DATA_DIR=$dir "$program" Run RegenerateCalendar MultiInstance >"$dir/first-run.out" 2>&1 ||
    VELMORA_DATA_DIR=$dir "$program" Run RegenerateCalendar MultiInstance >>"$dir/first-run.out" 2>&1 ||
    echo "design $name: the first run failed, see $dir/first-run.out" >&2
  VELMORA_DATA_DIR=$dir "$program" Headless MultiInstance >"$dir/headless.out" 2>&1 &
  headless_pid=$!
  python3 "$driver" run "$dir" --minutes "$minutes" --seed "$seed" --rate "$front_rate" --take-in "$take_in" &
  driver_pid=$!
  wait "$driver_pid" || true
  kill -TERM "$headless_pid" 2>/dev/null || true
  wait "$headless_pid" 2>/dev/null || true
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}

echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)"
echo "run: $minutes minutes per design, seed $seed, folders in $out"
echo "rates: each channel tries $channel_rate stays an hour, the front desk $front_rate bookings an hour;"
echo "       stays of 1 to 3 nights on a random type and night of the next 60; pending bookings taken in ${take_in} s after download"
if [ "$sweep" -eq 1 ]; then
  for pull in "${sweep_pulls[@]}"; do
    run_design "e-pull-$pull" e "$pull" &
    pids+=($!)
  done
  wait "${pids[@]}"
  pids=()
  echo
  runs=()
  for pull in "${sweep_pulls[@]}"; do
    [ -d "$out/e-pull-$pull" ] && runs+=("$pull=$out/e-pull-$pull")
  done
  python3 "$driver" sweep "${runs[@]}" --png "$root/docs/overbooking-sweep.png"
  echo
  echo "picture: $root/docs/overbooking-sweep.png"
  exit 0
fi
for design in $(echo "$designs" | grep -o '[abcde]'); do
  run_design "$design" "$design" &
  pids+=($!)
done
wait "${pids[@]}"
pids=()
echo
reports=()
for design in a b c d e; do
  [ -d "$out/$design" ] && reports+=("$design=$out/$design")
done
python3 "$driver" report "${reports[@]}" --png "$out/overbooking.png" --type DBL
echo
echo "picture: $out/overbooking.png"
