#!/usr/bin/env bash
# End-to-end: the demo's three update runs on a fresh demo folder must give exactly the expected
# outcome (scripts/demo --check checks each), and the check of the folder after the third run
# must see a difference when one is planted, in any run.
# Uses the programs of $BUILD_DIR as they are.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:?BUILD_DIR names the build folder}
demo=$build/tools/velmora-demo

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# The program's single-instance socket and lock files go here, so that other program tests
# running at the same time are not taken for a first instance.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run

VELMORA_DEMO_DIR=$work/demo "$root/scripts/demo" --no-build --check >"$work/demo.out" 2>&1 || {
  cat "$work/demo.out"
  echo "FAIL: scripts/demo --check did not succeed" >&2
  exit 1
}
echo "scripts/demo --check succeeded"

failures=0
# Plants a difference in a copy of the demo folder and expects the check to report it.
expect_difference() {
  local what=$1 pattern=$2 change=$3
  local copy=$work/copy
  rm -rf -- "$copy"
  cp -a "$work/demo" "$copy"
  (cd "$copy" && eval "$change")
  if "$demo" check "$copy" >"$work/check.out" 2>&1; then
    echo "FAIL: the check missed: $what" >&2
    failures=$((failures + 1))
  elif ! grep -q -- "$pattern" "$work/check.out"; then
    echo "FAIL: the check did not say \"$pattern\" for: $what" >&2
    cat "$work/check.out" >&2
    failures=$((failures + 1))
  else
    echo "check reports: $what"
  fi
}

expect_difference "a free-room count changed in AvailPro's upload" "free sent" \
  'f=$(ls sim/received/*_availpro_UpdateInventory | head -1); sed -i "0,/quantity=\"[0-9]*\"/s//quantity=\"97\"/" "$f"'
expect_difference "a day missing from Chamonix-Resa's upload" "missing" \
  'f=$(ls sim/received/*_chamonix-resa_UpdateInventory | head -1); sed -i "0,/<availability [^>]*\/>/s///" "$f"'
expect_difference "no upload to Chamonix-Resa" "CHAMONIX-RESA received no UpdateInventory" \
  'rm sim/received/*_chamonix-resa_UpdateInventory'
expect_difference "a cancelled booking left active" "active" \
  "sqlite3 Hotel.db \"update t_SejourInternet set bolActifSejourInternet = 1 where txtActionSejourInternet = 'Cancel'\""
expect_difference "a booking stored twice" "unexpected row" \
  "sqlite3 Hotel.db \"insert into t_SejourInternet select IdSejourInternet + 100, dtSejourInternet, bolActifSejourInternet, txtActionSejourInternet, txtNomPartenaireSejourInternet, txtReferenceSejourInternet, txtDistributeurSejourInternet, txtNomSejourInternet, memXMLSejourInternet, dtDebutSejourInternet, dtFinSejourInternet, dblPrixTTCSejourInternet, dblPayeSejourInternet, intTypeChambreSejourInternet from t_SejourInternet where IdSejourInternet = (select max(IdSejourInternet) from t_SejourInternet)\""
expect_difference "an error line in the run's log" "log: Erreur" \
  "sqlite3 Log/Log.db \"insert into Log (Date, Texte) values (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '+1 hour'), 'Erreur : AVAILPRO : refus')\""
expect_difference "a free-room count changed in the second run's upload to AvailPro" \
  "step 2: AVAILPRO UpdateInventory" \
  'f=$(ls sim/received/*_availpro_UpdateInventory | tail -2 | head -1); sed -i "0,/quantity=\"[0-9]*\"/s//quantity=\"97\"/" "$f"'
expect_difference "a free-room count changed in the third run's upload to AvailPro" \
  "step 3: AVAILPRO UpdateInventory" \
  'f=$(ls sim/received/*_availpro_UpdateInventory | tail -1); sed -i "0,/quantity=\"[0-9]*\"/s//quantity=\"97\"/" "$f"'
expect_difference "no held-back line in the third run's log" "en attente déduite" \
  "sqlite3 Log/Log.db \"delete from Log where Texte like 'AVAILPRO : % en attente déduite(s)%'\""
# The third run stores nothing, so it has no alert to give: one planted in its log is seen.
expect_difference "an overbooking alert in the third run's log" "unexpected line.*surréservation" \
  "sqlite3 Log/Log.db \"insert into Log (Date, Texte) values (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '+1 hour'), 'AVAILPRO : surréservation : réservation A-1001, type DBL, nuit du 01/01/2030 : 0 chambre(s) libre(s) pour 1 demandée(s).')\""
expect_difference "a re-served booking counted by the third run" "step 3: counter report: CREATED=1" \
  'f=$(ls sim/received/*_Php_Velmora.SetUpdate.php.query | tail -1); sed -i "s/CREATED=0/CREATED=1/" "$f"'
expect_difference "the second run's booking not stored" "missing row for AVAILPRO A-1004" \
  "sqlite3 Hotel.db \"delete from t_SejourInternet where txtReferenceSejourInternet = 'A-1004'\""

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "PASS"
