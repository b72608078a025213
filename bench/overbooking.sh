#!/usr/bin/env bash
# How often a room is sold twice: the real program (velmora-tarvix Headless) against a simulated
# market, under six designs, on the same hotel and the same random guests, over many seeds.
#
#   scripts/bench overbooking [--quick] [--minutes N] [--seeds N] [--first-seed S] [--wave N]
#                             [--lead NIGHTS] [--reserve] [--no-sweep] [--no-build] [--out DIR]
#
# VELMORA_PROGRAM, when set, is the velmora-tarvix to measure (default: the one of BUILD_DIR).
#
#   (a) a 15-minute schedule, hold-back off, reactive mode off, each channel uploaded then downloaded
#   (b) the same with hold-back on
#   (c) hold-back and reactive mode (look every 30 s, pull every 2 minutes), the same order
#   (d) hold-back and reactive mode at the program's defaults: bookings first, look 10 s, pull 60 s
#   (e) the same with the shortest intervals: look 2 s, pull 15 s
#   (f) (d) with AvailPro_RoomsKeptBack=1: the last room of a type on a night is never offered to AvailPro
#
# Every design plays every seed at channel delays of 0 and 60 s (a channel applies an upload that
# long after it receives it); (f) also at 180 s. Then, unless --no-sweep, the quiet hotel (no front
# desk, nothing taken in during the run: pulls, not looks, carry the news) plays design (e) with
# pulls every 15, 30, 60, 120 and 300 s on the same seeds.
#
# The full bench: 12 seeds of 18 minutes, 216 runs in waves of 56 side by side (about 80 minutes
# on 2 cores). --quick: 2 seeds of 5 minutes, designs (d) and (f) at delays 0 and 60 s, no sweep
# (about 7 minutes), to try a change; its figures rest on few events and say so.
#
# Per run: a SQLite hotel of 40 rooms in 3 types, 365 nights on sale, about 70 % full
# (tools/market/market-driver.py create); the two channels played by velmora-simulator --market,
# which keep the inventory uploaded to them and sell from it, guests arriving as a Poisson stream
# and booking mostly the near nights (mean lead --lead, 21 nights by default); one update run
# (velmora-tarvix Run) so that the channels start from the hotel's counts; then velmora-tarvix
# Headless while the driver plays the front desk (also Poisson) and the hotel application's
# take-in (10 s per minute of run after the download, 5 minutes for 30). --reserve makes the
# channels serve their whole history in every GetBooking answer. The report (market-driver.py
# report) counts over-sold room-nights by cause, lost sales and exposure per seed, then per design
# with exact 95 % intervals, and judges the goals on the upper bounds; it draws DIR/overbooking.png
# (and DIR/overbooking-sweep.png); a full run copies both into docs/. Everything listens on
# 127.0.0.1 and stops by itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
minutes=18
seeds=12
first_seed=20261213
wave=56
lead=21
reserve=0
sweep=1
quick=0
do_build=1
out=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; shift ;;
    --minutes) minutes=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --first-seed) first_seed=$2; shift 2 ;;
    --wave) wave=$2; shift 2 ;;
    --lead) lead=$2; shift 2 ;;
    --reserve) reserve=1; shift ;;
    --no-sweep) sweep=0; shift ;;
    --out) out=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h | --help) sed -n '2,38p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "scripts/bench overbooking: unknown argument $1" >&2; exit 2 ;;
  esac
done
combos=()
if [ "$quick" -eq 1 ]; then
  minutes=5 seeds=2 wave=8 sweep=0
  combos=(d:0 f:0 d:60 f:60)
else
  for delay in 0 60; do
    for design in a b c d e f; do combos+=("$design:$delay"); done
  done
  combos+=(f:180)
fi
for value in "$minutes" "$seeds" "$wave" "$first_seed" "$lead"; do
  [[ $value =~ ^[0-9]+$ ]] || { echo "scripts/bench overbooking: numbers only: $value" >&2; exit 2; }
done
if [ "$minutes" -lt 1 ] || [ "$minutes" -gt 600 ] || [ "$seeds" -lt 1 ] || [ "$wave" -lt 1 ]; then
  echo "scripts/bench overbooking: --minutes 1 to 600, --seeds and --wave at least 1" >&2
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

# The rates put the hotel's near nights under pressure during the run, whatever its length: each
# channel's guests try about 170 stays and the front desk's about 90, one to three nights each.
channel_rate=$((170 * 60 / minutes))
front_rate=$((90 * 60 / minutes))
take_in=$((10 * minutes))
days=365
password=$(printf 'market' | "$program" EncipherChannelPassword | tail -1)

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# run_one DIR DESIGN DELAY SEED [PULL QUIET]
run_one() {
  local dir=$1 design=$2 delay=$3 seed=$4 pull=${5:-} quiet=${6:-0} sim_pid= headless_pid= driver_pid= port
  local rate=$front_rate take=$take_in
  if [ "$quiet" -eq 1 ]; then rate=0 take=$((minutes * 60 + 600)); fi
  # Stopped from outside (the bench interrupted): nothing of this run stays behind.
  trap 'kill -TERM $driver_pid $headless_pid $sim_pid 2>/dev/null; wait; exit 130' TERM INT
  mkdir -p "$dir/sim"
  cat >"$dir/sim/market.ini" <<MARKET
channels=availpro:AP,chamonix-resa:CR
rate=$channel_rate
seed=$seed
days=$days
trace=market.tsv
stock=5
stop=$((minutes * 60 + 180))
arrivals=poisson
lead=$lead
delay=$delay
reserve=$reserve
MARKET
  "$simulator" --port 0 --dir "$dir/sim" --market "$dir/sim/market.ini" >"$dir/sim/simulator.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 300); do [ -s "$dir/sim/port" ] && break; sleep 0.1; done
  if [ ! -s "$dir/sim/port" ]; then
    echo "$dir: the simulator did not start, see $dir/sim/simulator.log" >&2
    kill -TERM "$sim_pid" 2>/dev/null || true
    return 1
  fi
  port=$(cat "$dir/sim/port")
  python3 "$driver" create "$dir" --port "$port" --design "$design" ${pull:+--pull "$pull"} --seed "$seed" \
    --days "$days" --channel-delay "$delay" --password "$password"
  # A fresh hotel database asks for one restart (its start-up maintenance), then the run seeds
  # the channels' inventory with the hotel's counts.
  VELMORA_DATA_DIR=$dir "$program" Run RegenerateCalendar MultiInstance >"$dir/first-run.out" 2>&1 ||
    VELMORA_DATA_DIR=$dir "$program" Run RegenerateCalendar MultiInstance >>"$dir/first-run.out" 2>&1 ||
    echo "$dir: the first run failed, see $dir/first-run.out" >&2
  VELMORA_DATA_DIR=$dir "$program" Headless MultiInstance >"$dir/headless.out" 2>&1 &
  headless_pid=$!
  python3 "$driver" run "$dir" --minutes "$minutes" --seed "$seed" --rate "$rate" --take-in "$take" \
    --poisson --lead "$lead" --days "$days" &
  driver_pid=$!
  wait "$driver_pid" || true
  kill -TERM "$headless_pid" 2>/dev/null || true
  wait "$headless_pid" 2>/dev/null || true
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}

# Every run to make, as "DIR DESIGN DELAY SEED [PULL QUIET]".
todo=()
for ((i = 0; i < seeds; i++)); do
  seed=$((first_seed + i))
  for combo in "${combos[@]}"; do
    design=${combo%%:*} delay=${combo##*:}
    todo+=("$out/runs/$design-delay$delay/seed$seed $design $delay $seed")
  done
  if [ "$sweep" -eq 1 ]; then
    for pull in 15 30 60 120 300; do
      todo+=("$out/sweep/pull$pull/seed$seed e 0 $seed $pull 1")
    done
  fi
done

echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)"
echo "run: ${#todo[@]} runs of $minutes minutes in waves of $wave, seeds $first_seed to $((first_seed + seeds - 1)),"
echo "     designs ${combos[*]} (design:channel delay in s)$([ "$sweep" -eq 1 ] && echo ', and the quiet hotel sweep')"
echo "market: each channel tries $channel_rate stays an hour, the front desk $front_rate, Poisson arrivals,"
echo "        1 to 3 nights, mean lead $lead nights over $days, pending bookings taken in ${take_in} s after"
echo "        download$([ "$reserve" -eq 1 ] && echo ', channels re-serving their history')"
echo "folders: $out"
started=$(date +%s)
for ((start = 0; start < ${#todo[@]}; start += wave)); do
  pids=()
  for job in "${todo[@]:start:wave}"; do
    # shellcheck disable=SC2086 # the job's words are the function's arguments
    run_one $job &
    pids+=($!)
  done
  wait "${pids[@]}" || true
  pids=()
  echo "wave done: $((start + wave < ${#todo[@]} ? start + wave : ${#todo[@]})) of ${#todo[@]} runs, $((($(date +%s) - started) / 60)) minutes"
done
echo
mapfile -t designs < <(find "$out/runs" -mindepth 2 -maxdepth 2 -type d | sort)
python3 "$driver" report "${designs[@]}" --png "$out/overbooking.png" --type DBL
if [ "$sweep" -eq 1 ]; then
  echo
  echo "The quiet hotel, design (e), connector's share per pull interval:"
  mapfile -t sweeps < <(find "$out/sweep" -mindepth 2 -maxdepth 2 -type d | sort)
  python3 "$driver" sweep "${sweeps[@]}" --png "$out/overbooking-sweep.png"
fi
echo
echo "pictures: $out/overbooking.png$([ "$sweep" -eq 1 ] && echo " $out/overbooking-sweep.png")"
if [ "$quick" -eq 0 ] && [ "$sweep" -eq 1 ]; then
  cp "$out/overbooking.png" "$out/overbooking-sweep.png" "$root/docs/"
  echo "copied into docs/"
fi
echo "total: $((($(date +%s) - started) / 60)) minutes"
