#!/usr/bin/env bash
# Many hotels on one server: N one-shot update runs (velmora-tarvix Run, one data folder each)
# started at once against N generated demo hotels, first on SQLite files, then on N databases
# of one PostgreSQL server. One channel simulator plays the channels and the maker's server for
# all of them, as the real ones would be remote. Prints hotels per minute, the CPU time and the
# peak memory per process. A benchmark: it prints figures and never fails on time.
#
#   bench/many_hotels_bench.sh [N ...]     default: 4 8 16
#   BUILD_DIR=build-x bench/many_hotels_bench.sh 10
#   VELMORA_BENCH_ENGINES=sqlite bench/many_hotels_bench.sh   (sqlite, postgresql or both)
#   VELMORA_BENCH_KEEP=1 ...               keeps the hotels' folders (each run's output in run.out)
#
# The hotels' folders are made under ${TMPDIR:-/tmp}: on disk, SQLite pays its real flushes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
program=$build/app/velmora-tarvix
simulator=$build/tools/velmora-simulator
demo=$build/tools/velmora-demo
engines=${VELMORA_BENCH_ENGINES:-both}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(4 8 16)

for file in "$program" "$simulator" "$demo"; do
  if [ ! -x "$file" ]; then
    echo "many_hotels_bench: $file is not built (scripts/build, or set BUILD_DIR)" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "many_hotels_bench: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-hotels.XXXXXX")
chmod 755 "$work"
simulator_pid=
pgdir=
cleanup() {
  if [ -n "$simulator_pid" ]; then
    kill -TERM "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
  fi
  if [ -n "$pgdir" ]; then "$root/scripts/pg-cluster" stop "$pgdir"; fi
  if [ -z "${VELMORA_BENCH_KEEP:-}" ]; then rm -rf -- "$work"; else echo "kept: $work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/sim"
"$simulator" --port 0 --dir "$work/sim" >"$work/sim/simulator.log" 2>&1 &
simulator_pid=$!
for _ in $(seq 100); do
  [ -s "$work/sim/port" ] && break
  sleep 0.1
done
port=$(cat "$work/sim/port")

psql_admin() {
  psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U postgres "$@"
}

# A PostgreSQL copy of a demo hotel: the schema file, then every table's rows from the SQLite
# file (both schemas list the same columns in the same order).
to_postgresql() {
  local folder=$1 database=$2
  psql_admin -d postgres -c "CREATE DATABASE $database" >/dev/null
  psql_admin -d "$database" -f "$root/database/schema/postgresql.sql" >/dev/null
  # One session for every table: a COPY per table, its rows inline, in place of the rows the
  # schema file gives a new database.
  local table
  for table in $(sqlite3 "$folder/Hotel.db" "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 't\_%' ESCAPE '\\'"); do
    echo "DELETE FROM $table;"
    echo "COPY $table FROM STDIN WITH (FORMAT csv);"
    sqlite3 -csv "$folder/Hotel.db" "SELECT * FROM $table"
    echo '\.'
  done | psql_admin -d "$database" >/dev/null
  # The identifier counter goes on where SQLite's left it, past every identifier in use.
  local counter
  counter=$(sqlite3 "$folder/Hotel.db" "SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 't_Sequence'")
  psql_admin -d "$database" -c \
    "SELECT setval(pg_get_serial_sequence('t_sequence', 'idsequence'), $counter + 1, false)" >/dev/null
  rm -f "$folder/Hotel.db"
  cat >"$folder/Database.ini" <<EOF
[dtmDatabase: TcxPropertiesStoreComponent]
DriverName=PostgreSQL
HostName="127.0.0.1:$pg_port"
SQLDatabase="$database"
UserName=postgres
EOF
}

# Makes N hotels for an engine, runs them all at once and prints one line of figures.
bench() {
  local engine=$1 count=$2
  local base=$work/$engine-$count
  mkdir -p "$base"
  local i folder
  for i in $(seq "$count"); do
    folder=$base/hotel-$i
    "$demo" create "$folder" --port "$port" >/dev/null
    if [ "$engine" = postgresql ]; then to_postgresql "$folder" "hotel_${count}_$i"; fi
    # Each service instance has a /tmp of its own (PrivateTmp): so has each run here, for the
    # single-instance rule.
    mkdir -m 700 "$folder/run"
  done
  # Every demo hotel gets the same answers from the channels.
  mkdir -p "$work/sim/responses"
  cp -f "$base/hotel-1/sim/responses/"* "$work/sim/responses/"

  local start end pids=()
  start=$(date +%s.%N)
  for i in $(seq "$count"); do
    folder=$base/hotel-$i
    VELMORA_DATA_DIR=$folder XDG_RUNTIME_DIR=$folder/run \
      /usr/bin/time -f "%x %e %U %S %M" -o "$folder/time" \
      "$program" Run >"$folder/run.out" 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}" || true
  end=$(date +%s.%N)

  local failed=0 rows=0
  for i in $(seq "$count"); do
    folder=$base/hotel-$i
    if [ "$engine" = postgresql ]; then
      rows=$((rows + $(psql_admin -d "hotel_${count}_$i" -A -t -c "SELECT count(*) FROM t_SejourInternet")))
    else
      rows=$((rows + $(sqlite3 "$folder/Hotel.db" "SELECT count(*) FROM t_SejourInternet")))
    fi
    if [ "$(tail -1 "$folder/time" | cut -d' ' -f1)" != 0 ]; then
      failed=$((failed + 1))
      echo "  hotel-$i failed:" >&2
      tail -5 "$folder/run.out" >&2
    fi
  done
  for i in $(seq "$count"); do tail -1 "$base/hotel-$i/time"; done |
    awk -v engine="$engine" -v n="$count" -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" -v failed="$failed" -v rows="$rows" '
      { cpu += $3 + $4; if ($5 > peak) peak = $5; rss += $5; if ($2 > longest) longest = $2 }
      END {
        printf "%-10s %4d hotels  %6.1f s  %7.1f hotels/min  longest run %5.1f s  CPU %5.2f s/run  peak RSS %4.0f MiB max, %4.0f MiB mean  failed %d  booking rows %.1f/hotel\n",
               engine, n, wall, n * 60 / wall, longest, cpu / n, peak / 1024, rss / n / 1024, failed, rows / n
      }'
}

echo "machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "hotel folders in: $work (the demo hotel: 12 rooms, 7 bookings to store per run)"
if [ "$engines" != postgresql ]; then
  for count in "${counts[@]}"; do bench sqlite "$count"; done
fi
if [ "$engines" != sqlite ]; then
  pgdir=$work/pg
  mkdir -p "$pgdir"
  chmod 755 "$pgdir"
  pg_port=$("$root/scripts/pg-cluster" start "$pgdir")
  for count in "${counts[@]}"; do bench postgresql "$count"; done
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
