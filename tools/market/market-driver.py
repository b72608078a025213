#!/usr/bin/env python3
"""The hotel's side of the overbooking simulation: its database, its front desk and its take-in.

  market-driver.py create DIR --port P --design a|b|c|d|e|f [--pull SECONDS] --seed S [--days N]
                   [--channel-delay S]
      writes DIR/Hotel.db (about 40 rooms in 3 types, N nights (60 by default), about 70 % full),
      DIR/Database.ini, DIR/VelmoraTarvix.ini (both channels on the simulator at 127.0.0.1:P,
      the design's schedule, hold-back, reactive and rooms-kept-back settings) and
      DIR/initial.tsv (the run's design, seed and channel delay, and the rooms held per type and
      night at the start).
  market-driver.py run DIR --minutes N --seed S --rate FD [--take-in SECONDS] [--poisson]
                   [--lead MEAN] [--days N]
      plays, once a second for N minutes, the front desk (walk-ins and phone bookings into a
      free room of the planning, FD per hour, a Poisson count per second with --poisson, arrivals
      skewed toward the near nights with --lead) and the hotel application (each pending channel
      booking taken into a free room of its type SECONDS after it was first seen (by default 10 s
      per minute of run, so 300 s for 30 minutes), else a free room per night (a room change);
      a night without a free room is booked all the same in an occupied room and the booking
      marked "walked": a booking is never dropped). Writes DIR/driver.tsv.
  market-driver.py report DIR... [--png FILE] [--type T]
      counts each run's over-sold room-nights by cause, lost sales and exposure
      (overbooking_count.py), prints the per-seed rows, then per design and channel delay the
      rates with their exact 95 % intervals, the spread between seeds and the resolution, the
      designs compared seed by seed, and the goals judged on the upper bounds; draws FILE.
  market-driver.py sweep DIR... [--png FILE]
      the connector's share per pull interval (runs made with --pull), with its interval; draws
      the curve.

Everything is local: the hotel database is a SQLite file, the channels are velmora-simulator on
127.0.0.1. Every loop is bounded in time.
"""
import argparse
import bisect
import datetime as dt
import os
import random
import sqlite3
import math
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import exact_interval
import overbooking_count as oc

ROOM_TYPES = [("DBL", 18), ("TWN", 14), ("FAM", 8)]
WINDOW = 60
FRONT_DESK_PARTNER = 1
CHANNELS = [("Chamonix-Resa", "chamonix-resa", "CR-0042"), ("AvailPro", "availpro", "AP-0042")]
ID_BASE = 5_000_000  # the driver's own identifiers, far above the program's sequence
STAMP = "%Y-%m-%d %H:%M:%S"

# Per design: hold-back, bookings downloaded before uploads, the reactive mode's look and pull
# intervals in seconds (None: reactive mode off) and the rooms kept back from AvailPro. (a) to (c)
# keep the order of a run that came before bookings were downloaded first; (d) is the program's
# defaults, (e) its shortest intervals, (f) is (d) with the last room kept back from AvailPro.
DESIGNS = {
    "a": {"hold_back": False, "bookings_first": False, "reactive": None, "kept_back": 0},
    "b": {"hold_back": True, "bookings_first": False, "reactive": None, "kept_back": 0},
    "c": {"hold_back": True, "bookings_first": False, "reactive": (30, 120), "kept_back": 0},
    "d": {"hold_back": True, "bookings_first": True, "reactive": (10, 60), "kept_back": 0},
    "e": {"hold_back": True, "bookings_first": True, "reactive": (2, 15), "kept_back": 0},
    "f": {"hold_back": True, "bookings_first": True, "reactive": (10, 60), "kept_back": 1},
}
FRONT_DESK_REF = "FD-"


def day_text(day):
    return day.strftime("%Y-%m-%d 00:00:00")


def now_ms():
    return int(time.time() * 1000)


def connect(path):
    db = sqlite3.connect(path, timeout=30, isolation_level=None)
    db.execute("PRAGMA busy_timeout = 30000")
    return db


# --- create -----------------------------------------------------------------------------------

def create(args):
    folder = args.dir
    os.makedirs(folder, exist_ok=True)
    schema = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "database", "schema", "sqlite.sql")
    text = "\n".join(line for line in open(schema, encoding="utf-8").read().splitlines()
                     if not line.strip().startswith("--"))
    path = os.path.join(folder, "Hotel.db")
    if os.path.exists(path):
        sys.exit(f"{path} exists already: use an empty folder")
    db = connect(path)
    db.execute("BEGIN")
    for statement in text.split(";"):
        if statement.strip():
            db.execute(statement)
    # The schema file gives the database version ('VersionDb') itself.
    db.execute("insert into t_Parametre (txtNomParametre, txtValeurParametre) values ('IdentifiantDb', '')")
    db.execute("insert into t_Sequence (IdSequence, txtSequence) values (1000, 'X')")
    db.execute("delete from t_Sequence")
    db.execute("insert into t_Partenaire (IdPartenaire, txtNomPartenaire) values (?, 'Réception')",
               (FRONT_DESK_PARTNER,))
    rng = random.Random(args.seed)
    today = dt.date.today()
    room_id = 100
    stay_id = ID_BASE
    held = {}
    for type_name, count in ROOM_TYPES:
        for _ in range(count):
            room_id += 1
            db.execute("insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, txtType2Chambre, "
                       "txtType3Chambre, dtDebutValiditeChambre, dtFinValiditeChambre) values (?, ?, ?, ?, ?, ?, ?)",
                       (room_id, f"{type_name} {room_id}", type_name, type_name, type_name,
                        "2000-01-01 00:00:00", "2100-01-01 00:00:00"))
            # Stays of 1 to 6 nights (3.5 on average) with gaps of 0 to 3 (1.5): about 70 % full.
            cursor = -rng.randint(0, 5)
            while cursor < args.days:
                cursor += rng.randint(0, 3)
                nights = rng.randint(1, 6)
                stay_id += 1
                arrival = today + dt.timedelta(days=cursor)
                db.execute("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (?, ?, 'C')",
                           (stay_id, FRONT_DESK_PARTNER))
                db.execute("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                           "values (?, ?, ?, ?, ?)",
                           (stay_id, stay_id, room_id, day_text(arrival), day_text(arrival + dt.timedelta(nights))))
                for n in range(nights):
                    if 0 <= cursor + n < args.days:
                        held[(type_name, cursor + n)] = held.get((type_name, cursor + n), 0) + 1
                cursor += nights
    db.execute("COMMIT")
    db.close()
    design = DESIGNS[args.design]
    with open(os.path.join(folder, "initial.tsv"), "w") as out:
        out.write(f"today\t{today.isoformat()}\n")
        out.write(f"design\t{args.design}\n")
        out.write(f"seed\t{args.seed}\n")
        out.write(f"delay\t{args.channel_delay:g}\n")
        out.write(f"days\t{args.days}\n")
        out.write(f"hold_back\t{1 if design['hold_back'] else 0}\n")
        if args.pull:
            out.write(f"pull\t{args.pull}\n")
        for type_name, count in ROOM_TYPES:
            out.write(f"rooms\t{type_name}\t{count}\n")
        for (type_name, night), count in sorted(held.items()):
            out.write(f"held\t{type_name}\t{night}\t{count}\n")

    with open(os.path.join(folder, "Database.ini"), "w") as out:
        out.write("[dtmDatabase: TcxPropertiesStoreComponent]\nDatabase=\"./Hotel.db\"\nIdGenPacketSize=10\n")
    look, pull = design["reactive"] or (10, 60)
    if args.pull:
        pull = args.pull
    lines = ["[Installation]", "CustomerId=MARKET-0001", "Owner=Hôtel du marché (simulation)",
             f"ServerURL=http://127.0.0.1:{args.port}", "", "[DataModule]", "Log_FileName=./Log/Log.db",
             "Log_PurgeDelay=6", "DoNotKeepConnection=0", "HttpTimeout=30",
             "HoldPendingBookings=" + ("1" if design["hold_back"] else "0"),
             "BookingsFirst=" + ("1" if design["bookings_first"] else "0")]
    for prefix, path, hotel in CHANNELS:
        lines += [f"{prefix}_UserName=market", f"{prefix}_Password={args.password}", f"{prefix}_HotelId={hotel}",
                  f"{prefix}_UpdateInventoryURL=http://127.0.0.1:{args.port}/{path}/UpdateInventory",
                  f"{prefix}_GetBookingURL=http://127.0.0.1:{args.port}/{path}/GetBooking"]
        if prefix == "AvailPro" and design["kept_back"]:
            lines.append(f"AvailPro_RoomsKeptBack={design['kept_back']}")
    lines += ["", "[Form]", "FormVersion=2", "cmbFrequency_ItemIndex=0", "edtValue_Value=15"]
    lines += [f"cbx{d}_Checked=True" for d in
              ("Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday")]
    lines += ["cbxNotBefore_Checked=False", "actState_Checked=True",
              "cbxReactive_Checked=" + ("True" if design["reactive"] else "False"),
              f"edtReactiveDelay_Value={look}", f"edtReactivePullSeconds_Value={pull}", "", "[FormModules]",
              "FormVersion=2"]
    for prefix, _, _ in CHANNELS:
        name = prefix.replace("-", "")
        lines += [f"cbx{name}_Checked=True", f"cbx{name}_Visible=True", f"cbx{name}TypeChambre_Text=Type1",
                  f"edt{name}NbJour_Value={args.days}", f"cbx{name}Optimise_Checked=True"]
    lines += ["edtPurgeSejourInternet_Value=90", ""]
    settings = os.path.join(folder, "VelmoraTarvix.ini")
    with open(settings, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))
    os.chmod(settings, 0o600)


# --- run --------------------------------------------------------------------------------------

class Hotel:
    """The planning as the hotel application sees it: rooms and their reservations."""

    def __init__(self, db):
        self.db = db
        self.rooms = {}  # type -> [room id]
        for room, type_name in db.execute("select IdChambre, txtType1Chambre from t_Chambre order by IdChambre"):
            self.rooms.setdefault(type_name, []).append(room)
        self.next_id = ID_BASE * 2

    def free_room(self, type_name, arrival, nights):
        start, end = day_text(arrival), day_text(arrival + dt.timedelta(nights))
        for room in self.rooms.get(type_name, []):
            busy = self.db.execute(
                "select 1 from t_Resa R join t_Sejour S on S.IdSejour = R.IdSejour "
                "where R.IdChambre = ? and S.txtStatutSejour <> 'A' and R.dtDebutResa < ? and R.dtFinResa > ? "
                "limit 1", (room, end, start)).fetchone()
            if not busy:
                return room
        return None

    def rooms_night_by_night(self, type_name, arrival, nights):
        """A room for the whole stay, else a free room for each night (the guest changes rooms), as
        ([(room, first night, night count)], walked). A night without any free room of the type
        is booked all the same in the type's first room, occupied, and `walked` is true: the hotel
        must then find the guest a room elsewhere, but the booking is never dropped."""
        room = self.free_room(type_name, arrival, nights)
        if room is not None:
            return [(room, arrival, nights)], False
        parts, walked = [], False
        for i in range(nights):
            night = arrival + dt.timedelta(i)
            room = self.free_room(type_name, night, 1)
            if room is None:
                walked = True
                room = self.rooms[type_name][0] if self.rooms.get(type_name) else None
                if room is None:
                    return None, True
            if parts and parts[-1][0] == room:
                parts[-1] = (room, parts[-1][1], parts[-1][2] + 1)
            else:
                parts.append((room, night, 1))
        return parts, walked

    def book(self, room, arrival, nights, when, extra=None):
        """One reservation with its planning change, in one transaction; `extra` runs inside it."""
        self.book_parts([(room, arrival, nights)], when, extra)

    def book_parts(self, parts, when, extra=None):
        """One stay over the rooms of `parts` ((room, first night, night count) each), with its
        planning change, in one transaction; `extra` runs inside it."""
        self.next_id += 1
        ident = self.next_id
        self.db.execute("BEGIN IMMEDIATE")
        try:
            self.db.execute("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (?, ?, 'C')",
                            (ident, FRONT_DESK_PARTNER))
            for room, arrival, nights in parts:
                self.next_id += 1
                self.db.execute("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                                "values (?, ?, ?, ?, ?)",
                                (self.next_id, ident, room, day_text(arrival),
                                 day_text(arrival + dt.timedelta(nights))))
            self.db.execute("insert into t_Modification (IdModification, txtCategorieModification, dtModification) "
                            "values (?, 'Création réservation', ?)", (ident, when.strftime(STAMP)))
            if extra:
                extra()
            self.db.execute("COMMIT")
        except Exception:
            self.db.execute("ROLLBACK")
            raise


def booking_nights(xml_text):
    """(type, first night, night count) of a stored booking: one room, consecutive nights."""
    element = ET.fromstring(xml_text)
    room = element.find(".//room")
    nights = []
    for stay in room.iter("stay"):
        if stay.get("date"):
            nights.append(dt.date.fromisoformat(stay.get("date")[:10]))
        elif stay.get("from"):
            first, last = dt.date.fromisoformat(stay.get("from")[:10]), dt.date.fromisoformat(stay.get("to")[:10])
            nights += [first + dt.timedelta(i) for i in range((last - first).days + 1)]
    nights.sort()
    return room.get("id"), nights[0], len(nights)


def poisson_count(rng, mean):
    """A Poisson count of `mean` (Knuth's product of uniforms; the means here are small)."""
    limit, product, k = math.exp(-mean), rng.random(), 0
    while product > limit:
        k += 1
        product *= rng.random()
    return k


def lead_days(rng, lead, days):
    """Days from today to a guest's arrival: uniform over the window, or with `lead` an exponential
    law of that mean, drawn again outside the window."""
    if lead > 0:
        for _ in range(100):
            offset = int(rng.expovariate(1.0 / lead))
            if offset < days:
                return offset
    return rng.randrange(days)


def run(args):
    folder = args.dir
    db = connect(os.path.join(folder, "Hotel.db"))
    hotel = Hotel(db)
    types = [t for t, _ in ROOM_TYPES]
    rng = random.Random(args.seed)
    chance = args.rate / 3600.0
    take_in = args.take_in if args.take_in is not None else 10.0 * args.minutes
    first_seen = {}
    taken_references = set()
    trace = open(os.path.join(folder, "driver.tsv"), "a", buffering=1)
    end = time.time() + args.minutes * 60
    next_tick = time.time()
    while time.time() < end:
        next_tick += 1
        now = dt.datetime.now()
        today = now.date()
        # The front desk: the same guests, second by second, whatever the design.
        if args.poisson:
            guests = []
            for _ in range(poisson_count(rng, chance)):
                guests.append((rng.choice(types), today + dt.timedelta(lead_days(rng, args.lead, args.days)),
                               rng.randint(1, 3)))
        else:
            walk_in = rng.random() < chance
            type_name = rng.choice(types)
            arrival = today + dt.timedelta(lead_days(rng, args.lead, args.days))
            nights = rng.randint(1, 3)
            guests = [(type_name, arrival, nights)] if walk_in else []
        for type_name, arrival, nights in guests:
            room = hotel.free_room(type_name, arrival, nights)
            if room is None:
                trace.write(f"{now_ms()}\trefused\t{type_name}\t{arrival.isoformat()}\t{nights}\n")
            else:
                hotel.book(room, arrival, nights, now)
                trace.write(f"{now_ms()}\tfrontdesk\t{type_name}\t{arrival.isoformat()}\t{nights}\t{room}\n")
        # The hotel application: pending channel bookings, taken in after the delay.
        pending = db.execute("select IdSejourInternet, txtReferenceSejourInternet, memXMLSejourInternet "
                             "from t_SejourInternet where bolActifSejourInternet <> 0 "
                             "and txtActionSejourInternet = 'Create'").fetchall()
        for ident, reference, xml_text in pending:
            seen = first_seen.setdefault(ident, time.time())
            if time.time() - seen < take_in:
                continue

            def clear(ident=ident):
                db.execute("update t_SejourInternet set bolActifSejourInternet = 0 where IdSejourInternet = ?",
                           (ident,))

            if reference in taken_references:
                # A copy of a booking already in the planning: the hotel application knows it.
                db.execute("BEGIN IMMEDIATE")
                clear()
                db.execute("COMMIT")
                trace.write(f"{now_ms()}\tknown\t{reference}\n")
                continue
            booked_type, booked_arrival, booked_nights = booking_nights(xml_text)
            # As a hotel does: one room for the stay when there is one, else a room per night; a
            # night without any free room is booked in an occupied room (the guest walked).
            parts, walked = hotel.rooms_night_by_night(booked_type, booked_arrival, booked_nights)
            if parts is None:  # a type the hotel does not have: nothing to book it in
                db.execute("BEGIN IMMEDIATE")
                clear()
                db.execute("COMMIT")
                trace.write(f"{now_ms()}\tunknown-type\t{reference}\t{booked_type}\n")
                continue
            hotel.book_parts(parts, now, clear)
            taken_references.add(reference)
            trace.write(f"{now_ms()}\t{'walked' if walked else 'takein'}\t{reference}\t{booked_type}"
                        f"\t{booked_arrival.isoformat()}\t{booked_nights}\t{'+'.join(str(p[0]) for p in parts)}\n")
        time.sleep(max(0.0, next_tick - time.time()))
    trace.close()
    db.close()


# --- report -----------------------------------------------------------------------------------

def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as source:
        return [line.rstrip("\n").split("\t") for line in source if line.strip()]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def load(folder):
    """One run's folder read back: (its settings from initial.tsv, the count's Trace, the data of
    its picture)."""
    initial = read_lines(os.path.join(folder, "initial.tsv"))
    meta = {f[0]: f[1] for f in initial if f[0] not in ("rooms", "held")}
    today = dt.date.fromisoformat(meta["today"])
    rooms = {f[1]: int(f[2]) for f in initial if f[0] == "rooms"}
    held = {(f[1], int(f[2])): int(f[3]) for f in initial if f[0] == "held"}
    driver = read_lines(os.path.join(folder, "driver.tsv"))
    market = read_lines(os.path.join(folder, "sim", "market.tsv"))

    def night(text):
        return (dt.date.fromisoformat(text) - today).days

    trace = oc.Trace(rooms=rooms, held=held, hold_back=meta.get("hold_back", "1") == "1")
    for i, f in enumerate(f for f in driver if f[1] == "frontdesk"):
        trace.bookings.append(oc.Booking(int(f[0]), oc.FRONT_DESK, f"{FRONT_DESK_REF}{i + 1}", f[2], night(f[3]),
                                         int(f[4])))
    for f in driver:
        if f[1] in ("takein", "walked"):
            trace.taken_in.setdefault(f[2], int(f[0]))
        elif f[1] == "overbooked":  # the earlier driver's drop
            trace.dropped.setdefault(f[2], int(f[0]))
        elif f[1] == "refused":
            trace.refused.append((int(f[0]), oc.FRONT_DESK, f[2], night(f[3]), int(f[4])))
    received, applied = {}, {}
    for f in market:
        when, channel, kind = int(f[0]), f[1], f[2]
        if kind == "sale":
            trace.bookings.append(oc.Booking(when, channel, f[3], f[4], night(f[5]), int(f[6])))
        elif kind == "download":
            trace.downloads.setdefault(channel, []).append(when)
        elif kind == "update":
            received.setdefault(channel, []).append(when)
        elif kind == "applied":
            applied.setdefault(channel, []).append(when)
        elif kind == "refused":
            trace.refused.append((when, channel, f[3], night(f[4]), int(f[5])))
        elif kind == "set":
            trace.counts.setdefault(channel, []).append((when, f[3], night(f[4]), int(f[5])))
    delayed = float(meta.get("delay", "0")) > 0
    for channel, times in received.items():
        effective = applied.get(channel, []) if delayed else times
        # A delayed update not applied by the end never took effect.
        trace.uploads[channel] = [(r, effective[i] if i < len(effective) else math.inf)
                                  for i, r in enumerate(times)]
    trace.bookings.sort(key=lambda b: b.when)
    times = [int(f[0]) for f in market + driver]
    trace.end = max(times) if times else 0
    start = min(times) if times else 0
    stock = {}
    for f in market:
        if f[2] == "stock":
            stock.setdefault((f[1], f[3]), []).append((int(f[0]), int(f[4])))
    picture = {"start": start, "stock": stock, "rooms": rooms, "held": held,
               "days": int(meta.get("days", WINDOW)), "bookings": trace.bookings,
               "walked": sum(1 for f in driver if f[1] == "walked")}
    return meta, trace, picture


def per_thousand(count, total):
    return f"{1000.0 * count / total:.1f}" if total else "-"


def interval_text(count, total, scale=1000.0):
    """"r [low–high]" per `scale` bookings, Poisson-exact on the count."""
    if not total:
        return "-"
    low, high = exact_interval.poisson(count)
    return f"{scale * count / total:.1f} [{scale * low / total:.1f}–{scale * high / total:.1f}]"


def upper_per_thousand(count, total):
    return 1000.0 * exact_interval.poisson(count)[1] / total if total else math.inf


def table(header, rows):
    widths = [max(len(header[i]), *(len(row[i]) for row in rows)) if rows else len(header[i])
              for i in range(len(header))]
    lines = ["| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    lines += ["| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |" for row in rows]
    return "\n".join(lines)


def design_label(design, delay):
    return f"({design}) delay {delay:g} s"


def counted_runs(folders):
    """[(design, delay, seed, pull, folder, Count, picture)] for each run folder that has traces."""
    runs = []
    for folder in folders:
        if not os.path.exists(os.path.join(folder, "initial.tsv")):
            continue
        meta, trace, picture = load(folder)
        counted = oc.count(trace)
        counted.walked = picture["walked"]
        runs.append((meta["design"], float(meta.get("delay", "0")), int(meta["seed"]), meta.get("pull"),
                     folder, counted, picture))
    return runs


def report(args):
    runs = counted_runs(args.runs)
    if not runs:
        sys.exit("no run folder to report on")
    cause_names = list(oc.CAUSES)
    print("Per seed (over-sold room-nights by cause; lost sales; exposure in room-hours):")
    print()
    rows = []
    for design, delay, seed, _, _, c, _ in sorted(runs, key=lambda r: (r[1], r[0], r[2])):
        rows.append([design_label(design, delay), str(seed), str(c.bookings), str(c.over_sold), str(c.connector)] +
                    [str(c.causes[k]) for k in cause_names] + [str(c.walked), str(c.lost_sales),
                                                               f"{c.exposure / 3600:.1f}"])
    print(table(["design", "seed", "bookings", "over-sold", "connector's"] + cause_names +
                ["walked", "lost sales", "exposure"], rows))
    groups = {}
    for design, delay, seed, _, _, c, _ in runs:
        groups.setdefault((design, delay), {})[seed] = c
    print()
    print("Per design, all seeds together: rates per 1,000 bookings with their exact 95 % interval "
          "(Poisson on the count); spread: the lowest and highest seed; resolution: one event per 1,000 "
          "bookings of the whole; lost sales in % of bookings (Clopper-Pearson):")
    print()
    rows = []
    summary = {}
    for (design, delay), seeds in sorted(groups.items(), key=lambda g: (g[0][1], g[0][0])):
        bookings = sum(c.bookings for c in seeds.values())
        over = sum(c.over_sold for c in seeds.values())
        connector = sum(c.connector for c in seeds.values())
        lost = sum(c.lost_sales for c in seeds.values())
        exposure = sum(c.exposure for c in seeds.values())
        causes = {k: sum(c.causes[k] for c in seeds.values()) for k in cause_names}
        per_seed = [1000.0 * c.over_sold / c.bookings for c in seeds.values() if c.bookings]
        lost_low, lost_high = exact_interval.clopper_pearson(lost, bookings)
        summary[(design, delay)] = {"bookings": bookings, "over": over, "connector": connector, "lost": lost,
                                    "seeds": seeds}
        rows.append([design_label(design, delay), str(len(seeds)), str(bookings), interval_text(over, bookings),
                     interval_text(connector, bookings),
                     ", ".join(f"{k} {per_thousand(v, bookings)}" for k, v in causes.items() if v) or "-",
                     f"{min(per_seed):.1f}–{max(per_seed):.1f}" if per_seed else "-",
                     f"{1000.0 / bookings:.2f}" if bookings else "-",
                     f"{100.0 * lost / bookings:.2f} [{100 * lost_low:.2f}–{100 * lost_high:.2f}]" if bookings else "-",
                     f"{exposure / 3600 / len(seeds):.1f}"])
    print(table(["design", "seeds", "bookings", "over-sold per 1,000", "connector's per 1,000",
                 "causes per 1,000", "spread (over-sold)", "resolution", "lost sales %",
                 "exposure room-h per run"], rows))
    print()
    print("Seed by seed (over-sold room-nights per 1,000 bookings, same seeds):")
    comparisons = [((d, delay), (o, delay)) for delay in sorted({k[1] for k in groups})
                   for d, o in (("d", "a"), ("e", "d"), ("f", "d")) if (d, delay) in groups and (o, delay) in groups]
    for left, right in comparisons:
        common = sorted(set(groups[left]) & set(groups[right]))
        lower = sum(1 for s in common if rate(groups[left][s]) < rate(groups[right][s]))
        higher = sum(1 for s in common if rate(groups[left][s]) > rate(groups[right][s]))
        print(f"  {design_label(*left)} below {design_label(*right)} on {lower} of {len(common)} seeds, "
              f"above on {higher}, equal on {len(common) - lower - higher}")
    print()
    print("Goals (met only when the upper bound of the 95 % interval meets them):")
    for line in goals(summary):
        print("  " + line)
    if args.png:
        plot_runs(runs, args.type, args.png)


def rate(c):
    return c.over_sold / c.bookings if c.bookings else 0.0


def goals(summary):
    lines = []
    d0 = summary.get(("d", 0.0))
    if d0:
        high = upper_per_thousand(d0["connector"], d0["bookings"])
        lines.append(f"(d) connector's share at channel delay 0 <= 10 per 1,000: upper bound {high:.1f} -> "
                     f"{'met' if high <= 10 else 'missed'}")
    else:
        lines.append("(d) connector's share at channel delay 0: not measured in this run")
    d60, f60 = summary.get(("d", 60.0)), summary.get(("f", 60.0))
    if d60 and f60:
        low, high = exact_interval.rate_ratio(f60["over"], f60["bookings"], d60["over"], d60["bookings"])
        lost_high = exact_interval.clopper_pearson(f60["lost"], f60["bookings"])[1]
        verdict = ("not judged: no over-sold night in (d)" if d60["over"] == 0 else
                   "met" if high <= 0.5 else "missed")
        lines.append(f"(f)/(d) over-sold nights at channel delay 60 s <= 0.5: ratio interval "
                     f"[{low:.2f}–{high:.2f}] -> {verdict}")
        lines.append(f"(f) lost sales at channel delay 60 s < 2 % of bookings: upper bound {100 * lost_high:.2f} % -> "
                     f"{'met' if lost_high < 0.02 else 'missed'}")
    else:
        lines.append("(f) against (d) at channel delay 60 s: not measured in this run")
    return lines


def sweep(args):
    runs = [r for r in counted_runs(args.runs) if r[3]]
    points = {}
    for _, _, _, pull, _, c, _ in runs:
        point = points.setdefault(int(pull), [0, 0, 0])
        point[0] += c.bookings
        point[1] += c.connector
        point[2] += 1
    print("| pull every | runs | bookings | connector's share | per 1,000 [95 %] |")
    print("|---|---|---|---|---|")
    for seconds in sorted(points):
        total, connector, count = points[seconds]
        print(f"| {seconds} s | {count} | {total} | {connector} | {interval_text(connector, total)} |")
    if args.png:
        with tempfile.TemporaryDirectory(prefix="velmora-plot.") as work:
            data = os.path.join(work, "sweep.dat")
            with open(data, "w") as out:
                for seconds in sorted(points):
                    total, connector, _ = points[seconds]
                    if total:
                        low, high = exact_interval.poisson(connector)
                        out.write(f"{seconds} {1000.0 * connector / total:.2f} {1000.0 * low / total:.2f} "
                                  f"{1000.0 * high / total:.2f}\n")
            script = os.path.join(work, "sweep.gp")
            with open(script, "w") as out:
                out.write("\n".join([
                    "set terminal pngcairo size 800,480 font ',10'", f"set output '{args.png}'",
                    "set title 'Nuits surréservées du fait du connecteur selon l’intervalle de récupération "
                    "(hôtel calme, intervalle à 95 %)'",
                    "set xlabel 'récupération des réservations toutes les … secondes'",
                    "set ylabel 'pour 1 000 réservations'", "set logscale x", "set grid", "set key off",
                    "set yrange [0:*]",
                    f"plot '{data}' using 1:2:3:4 with yerrorlines lw 2 pt 7"]) + "\n")
            subprocess.run(["gnuplot", script], check=True)


def plot_runs(runs, type_name, png):
    """The first seed of each design at channel delay 0 (or the lowest delay measured)."""
    lowest = min(r[1] for r in runs)
    chosen = {}
    for design, delay, seed, _, _, _, picture in sorted(runs, key=lambda r: (r[0], r[2])):
        if delay == lowest and design not in chosen:
            chosen[design] = picture
    with tempfile.TemporaryDirectory(prefix="velmora-plot.") as work:
        draw([(name, series_of(picture)) for name, picture in sorted(chosen.items())], type_name, png, work)


def series_of(picture):
    """The true free rooms of each type summed over the window, after each booking, and each
    channel's stock lines."""
    rooms, held, days = picture["rooms"], dict(picture["held"]), picture["days"]
    free = {t: rooms[t] * days - sum(c for (tt, n), c in held.items() if tt == t and 0 <= n < days)
            for t in rooms}
    series = {t: [(picture["start"], free[t])] for t in rooms}
    for b in picture["bookings"]:
        for i in range(b.nights):
            if 0 <= b.night + i < days and b.type in free:
                free[b.type] -= 1
        if b.type in series:
            series[b.type].append((b.when, free[b.type]))
    return {"series": series, "stock": picture["stock"], "start": picture["start"]}


def draw(results, type_name, png, work):
    commands = ["set terminal pngcairo size 1800,480 font ',10'", f"set output '{png}'",
                "set multiplot layout 1,%d title 'Chambres %s libres sur la fenêtre : hôtel (réel) et inventaire de "
                "chaque canal'" % (len(results), type_name),
                "set xlabel 'minutes'", "set key bottom left", "set grid"]
    # One scale for every design, so that the panels compare at a glance.
    values = [v for _, r in results for _, v in r["series"].get(type_name, [])]
    values += [v for _, r in results for (_, t), points in r["stock"].items() if t == type_name for _, v in points]
    if values:
        commands.append(f"set yrange [{max(0, min(values) - 10)}:{max(values) + 10}]")
    for name, r in results:
        start = r["start"]
        files = []
        true_path = os.path.join(work, f"{name}-hotel.dat")
        with open(true_path, "w") as out:
            last = None
            for when, value in r["series"].get(type_name, []):
                if last is not None:
                    out.write(f"{(when - start) / 60000.0:.3f} {last}\n")
                out.write(f"{(when - start) / 60000.0:.3f} {value}\n")
                last = value
        files.append((true_path, "hôtel (réel)"))
        for channel in ("availpro", "chamonix-resa"):
            path = os.path.join(work, f"{name}-{channel}.dat")
            with open(path, "w") as out:
                for when, value in r["stock"].get((channel, type_name), []):
                    out.write(f"{(when - start) / 60000.0:.3f} {value}\n")
            files.append((path, channel))
        commands.append(f"set title '({name})'")
        commands.append("plot " + ", ".join(f"'{p}' using 1:2 with lines lw 2 title '{t}'" for p, t in files))
    commands.append("unset multiplot")
    script = os.path.join(work, "plot.gp")
    with open(script, "w") as out:
        out.write("\n".join(commands) + "\n")
    subprocess.run(["gnuplot", script], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("create")
    c.add_argument("dir")
    c.add_argument("--port", type=int, required=True)
    c.add_argument("--design", choices=sorted(DESIGNS), required=True)
    c.add_argument("--pull", type=int, help="the pull interval in seconds, in place of the design's")
    c.add_argument("--seed", type=int, default=1)
    c.add_argument("--days", type=int, default=WINDOW, help="nights on sale from today (1 to 365)")
    c.add_argument("--channel-delay", type=float, default=0, help="the market's channel delay, recorded for the count")
    c.add_argument("--password", required=True, help="the channels' password in its stored form")
    r = sub.add_parser("run")
    r.add_argument("dir")
    r.add_argument("--minutes", type=float, required=True)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--rate", type=float, required=True, help="front-desk bookings tried per hour")
    r.add_argument("--take-in", type=float, help="seconds before a pending booking is taken in "
                                                 "(default: 10 per minute of run)")
    r.add_argument("--poisson", action="store_true", help="a Poisson count of front-desk guests each second")
    r.add_argument("--lead", type=float, default=0, help="mean nights from today to an arrival (0: uniform)")
    r.add_argument("--days", type=int, default=WINDOW, help="nights on sale from today")
    p = sub.add_parser("report")
    p.add_argument("runs", nargs="+", help="run folders")
    p.add_argument("--png")
    p.add_argument("--type", default="DBL")
    w = sub.add_parser("sweep")
    w.add_argument("runs", nargs="+", help="run folders made with --pull")
    w.add_argument("--png")
    args = parser.parse_args()
    if args.command == "create" and not 1 <= args.days <= 365:
        parser.error("--days takes 1 to 365")
    {"create": create, "run": run, "report": report, "sweep": sweep}[args.command](args)


if __name__ == "__main__":
    main()
