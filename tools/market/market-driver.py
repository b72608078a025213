#!/usr/bin/env python3
"""The hotel's side of the overbooking simulation: its database, its front desk and its take-in.

  market-driver.py create DIR --port P --design a|b|c|d|e [--pull SECONDS] --seed S
      writes DIR/Hotel.db (about 40 rooms in 3 types, 60 nights, about 70 % full),
      DIR/Database.ini, DIR/VelmoraTarvix.ini (both channels on the simulator at 127.0.0.1:P,
      the design's schedule, hold-back and reactive settings) and DIR/initial.tsv (the rooms
      held per type and night at the start).
  market-driver.py run DIR --minutes N --seed S --rate FD --take-in SECONDS
      plays, once a second for N minutes, the front desk (walk-ins and phone bookings into a
      free room of the planning, FD per hour) and the hotel application (each pending channel
      booking taken into a free room of its type SECONDS after it was first seen, or into a free
      room per night when no room is free for the whole stay; a night without a free room: an
      overbooking). Writes DIR/driver.tsv.
  market-driver.py report NAME=DIR... --png FILE --type T
      counts, from the traces, what each design sold, its overbookings split by cause and the
      delay from a planning change to each channel's inventory; prints the table and draws FILE
      with gnuplot.
  market-driver.py sweep SECONDS=DIR... --png FILE
      the connector's share of overbookings per pull interval; prints it and draws the curve.

Everything is local: the hotel database is a SQLite file, the channels are velmora-simulator on
127.0.0.1. Every loop is bounded in time.
"""
import argparse
import bisect
import datetime as dt
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ROOM_TYPES = [("DBL", 18), ("TWN", 14), ("FAM", 8)]
WINDOW = 60
FRONT_DESK_PARTNER = 1
CHANNELS = [("Chamonix-Resa", "chamonix-resa", "CR-0042"), ("AvailPro", "availpro", "AP-0042")]
ID_BASE = 5_000_000  # the driver's own identifiers, far above the program's sequence
STAMP = "%Y-%m-%d %H:%M:%S"

# Per design: hold-back, bookings downloaded before uploads, and the reactive mode's look and pull
# intervals in seconds (None: reactive mode off). (a) to (c) keep the order of a run that came
# before bookings were downloaded first; (d) is the program's defaults, (e) its shortest intervals.
DESIGNS = {
    "a": {"hold_back": False, "bookings_first": False, "reactive": None},
    "b": {"hold_back": True, "bookings_first": False, "reactive": None},
    "c": {"hold_back": True, "bookings_first": False, "reactive": (30, 120)},
    "d": {"hold_back": True, "bookings_first": True, "reactive": (10, 60)},
    "e": {"hold_back": True, "bookings_first": True, "reactive": (2, 15)},
}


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
            while cursor < WINDOW:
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
                    if 0 <= cursor + n < WINDOW:
                        held[(type_name, cursor + n)] = held.get((type_name, cursor + n), 0) + 1
                cursor += nights
    db.execute("COMMIT")
    db.close()
    with open(os.path.join(folder, "initial.tsv"), "w") as out:
        out.write(f"today\t{today.isoformat()}\n")
        for type_name, count in ROOM_TYPES:
            out.write(f"rooms\t{type_name}\t{count}\n")
        for (type_name, night), count in sorted(held.items()):
            out.write(f"held\t{type_name}\t{night}\t{count}\n")

    with open(os.path.join(folder, "Database.ini"), "w") as out:
        out.write("[dtmDatabase: TcxPropertiesStoreComponent]\nDatabase=\"./Hotel.db\"\nIdGenPacketSize=10\n")
    design = DESIGNS[args.design]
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
                  f"edt{name}NbJour_Value={WINDOW}", f"cbx{name}Optimise_Checked=True"]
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
        """A room for the whole stay, else a free room for each night (the guest changes rooms), as a
        [(room, first night, night count)] list; None when some night has no free room of the type."""
        room = self.free_room(type_name, arrival, nights)
        if room is not None:
            return [(room, arrival, nights)]
        parts = []
        for i in range(nights):
            night = arrival + dt.timedelta(i)
            room = self.free_room(type_name, night, 1)
            if room is None:
                return None
            if parts and parts[-1][0] == room:
                parts[-1] = (room, parts[-1][1], parts[-1][2] + 1)
            else:
                parts.append((room, night, 1))
        return parts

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


def run(args):
    folder = args.dir
    db = connect(os.path.join(folder, "Hotel.db"))
    hotel = Hotel(db)
    types = [t for t, _ in ROOM_TYPES]
    rng = random.Random(args.seed)
    chance = args.rate / 3600.0
    first_seen = {}
    trace = open(os.path.join(folder, "driver.tsv"), "a", buffering=1)
    end = time.time() + args.minutes * 60
    next_tick = time.time()
    while time.time() < end:
        next_tick += 1
        now = dt.datetime.now()
        today = now.date()
        # The front desk: the same guests, second by second, whatever the design.
        walk_in = rng.random() < chance
        type_name = rng.choice(types)
        arrival = today + dt.timedelta(rng.randrange(WINDOW))
        nights = rng.randint(1, 3)
        if walk_in:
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
            if time.time() - seen < args.take_in:
                continue
            booked_type, booked_arrival, booked_nights = booking_nights(xml_text)
            # As a hotel does: one room for the stay when there is one, else a room per night. Only
            # a night without any free room of the type is an overbooking.
            parts = hotel.rooms_night_by_night(booked_type, booked_arrival, booked_nights)

            def clear(ident=ident):
                db.execute("update t_SejourInternet set bolActifSejourInternet = 0 where IdSejourInternet = ?",
                           (ident,))

            if parts is None:
                db.execute("BEGIN IMMEDIATE")
                clear()
                db.execute("COMMIT")
                trace.write(f"{now_ms()}\toverbooked\t{reference}\t{booked_type}\t{booked_arrival.isoformat()}"
                            f"\t{booked_nights}\n")
            else:
                hotel.book_parts(parts, now, clear)
                trace.write(f"{now_ms()}\ttakein\t{reference}\t{booked_type}\t{booked_arrival.isoformat()}"
                            f"\t{booked_nights}\t{'+'.join(str(p[0]) for p in parts)}\n")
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


def analyse(folder):
    initial = read_lines(os.path.join(folder, "initial.tsv"))
    today = dt.date.fromisoformat(next(f[1] for f in initial if f[0] == "today"))
    rooms = {f[1]: int(f[2]) for f in initial if f[0] == "rooms"}
    held = {(f[1], int(f[2])): int(f[3]) for f in initial if f[0] == "held"}
    driver = read_lines(os.path.join(folder, "driver.tsv"))
    market = read_lines(os.path.join(folder, "sim", "market.tsv"))

    # Every booking made, in the order it was made: the front desk's and the channels' sales.
    bookings = [(int(f[0]), "frontdesk", f[2], dt.date.fromisoformat(f[3]), int(f[4]))
                for f in driver if f[1] == "frontdesk"]
    bookings += [(int(f[0]), f[1], f[4], dt.date.fromisoformat(f[5]), int(f[6])) for f in market if f[2] == "sale"]
    bookings.sort()
    # When each channel's sales reached the hotel: the first download after the sale that
    # delivered bookings (GetBooking answers with every sale since the call before).
    deliveries = {}
    for f in market:
        if f[2] == "download" and int(f[3]) > 0:
            deliveries.setdefault(f[1], []).append(int(f[0]))

    def delivered(channel, when):
        times = deliveries.get(channel, [])
        i = bisect.bisect_left(times, when)
        return times[i] if i < len(times) else None

    holders = {}  # (type, night) -> [when the channel booking holding it was downloaded, or None]
    sold = {}
    overbooked = {}
    front_desk_not_downloaded = 0
    series = {}  # type -> [(ms, true free rooms summed over the window)]
    total_rooms = {t: rooms[t] * WINDOW for t in rooms}
    free = {t: total_rooms[t] - sum(c for (tt, _), c in held.items() if tt == t) for t in rooms}
    start = min([int(f[0]) for f in market] + [b[0] for b in bookings] + [now_ms()])
    for t in rooms:
        series[t] = [(start, free[t])]
    for when, source, type_name, arrival, nights in bookings:
        sold[source] = sold.get(source, 0) + 1
        offsets = [(arrival - today).days + i for i in range(nights)]
        full = [o for o in offsets if held.get((type_name, o), 0) >= rooms.get(type_name, 0)]
        if full:
            overbooked[source] = overbooked.get(source, 0) + 1
            # The front desk books what its planning shows free: a room held by a channel booking
            # the hotel already had (pending) is the hotel application's; one held only by sales
            # still at the channel is the connector's.
            if source == "frontdesk" and not any(
                    d is not None and d <= when for o in full for d in holders.get((type_name, o), [])):
                front_desk_not_downloaded += 1
            continue
        delivery = None if source == "frontdesk" else delivered(source, when)
        for o in offsets:
            held[(type_name, o)] = held.get((type_name, o), 0) + 1
            if source != "frontdesk":
                holders.setdefault((type_name, o), []).append(delivery)
            if 0 <= o < WINDOW:
                free[type_name] -= 1
        series[type_name].append((when, free[type_name]))

    # Planning changes (the driver's reservations) against the uploads each channel received.
    changes = [int(f[0]) for f in driver if f[1] in ("frontdesk", "takein")]
    uploads = {}
    for f in market:
        if f[2] == "update":
            uploads.setdefault(f[1], []).append(int(f[0]))
    delays, unreached = [], 0
    for channel in ("availpro", "chamonix-resa"):
        times = sorted(uploads.get(channel, []))
        for change in changes:
            later = [u for u in times if u >= change]
            if later:
                delays.append((later[0] - change) / 1000.0)
            else:
                unreached += 1
    stock = {}
    for f in market:
        if f[2] == "stock":
            stock.setdefault((f[1], f[3]), []).append((int(f[0]), int(f[4])))
    return {"sold": sold, "overbooked": overbooked, "front_desk_not_downloaded": front_desk_not_downloaded,
            "delays": delays, "unreached": unreached,
            "series": series, "stock": stock, "start": start,
            "pending_taken": sum(1 for f in driver if f[1] == "takein"),
            "refused": sum(1 for f in driver if f[1] == "refused")}


def total_bookings(r):
    return sum(r["sold"].values())


def per_thousand(count, total):
    return f"{1000.0 * count / total:.1f}" if total else "-"


def shares(r):
    """(connector's, hotel application's) overbookings. A channel's sale of a room already sold, by
    the other channel or the hotel, is the connector's: it had not yet closed that room at that
    channel. The front desk books only rooms its planning shows free, so its overbooking is a room
    that a channel booking held: the hotel application's when that booking was already downloaded
    (pending, not yet taken in), the connector's when it was still only at the channel."""
    front = r["overbooked"].get("frontdesk", 0)
    connector = sum(v for k, v in r["overbooked"].items() if k != "frontdesk") + r["front_desk_not_downloaded"]
    return connector, front - r["front_desk_not_downloaded"]


def sweep(args):
    points = []
    for item in args.runs:
        seconds, folder = item.split("=", 1)
        r = analyse(folder)
        connector, _ = shares(r)
        points.append((int(seconds), connector, total_bookings(r)))
    points.sort()
    print("| pull every | bookings | connector's share | per 1,000 bookings |")
    print("|---|---|---|---|")
    for seconds, connector, total in points:
        print(f"| {seconds} s | {total} | {connector} | {per_thousand(connector, total)} |")
    if args.png:
        with tempfile.TemporaryDirectory(prefix="velmora-plot.") as work:
            data = os.path.join(work, "sweep.dat")
            with open(data, "w") as out:
                for seconds, connector, total in points:
                    if total:
                        out.write(f"{seconds} {1000.0 * connector / total:.2f}\n")
            script = os.path.join(work, "sweep.gp")
            with open(script, "w") as out:
                out.write("\n".join([
                    "set terminal pngcairo size 800,480 font ',10'", f"set output '{args.png}'",
                    "set title 'Surréservations du connecteur selon l’intervalle de récupération (look 2 s)'",
                    "set xlabel 'récupération des réservations toutes les … secondes'",
                    "set ylabel 'pour 1 000 réservations'", "set logscale x", "set grid", "set key off",
                    "set yrange [0:*]",
                    f"plot '{data}' using 1:2 with linespoints lw 2 pt 7"]) + "\n")
            subprocess.run(["gnuplot", script], check=True)


def report(args):
    results = []
    for item in args.designs:
        name, folder = item.split("=", 1)
        results.append((name, folder, analyse(folder)))
    header = ("design", "channels", "front desk", "overbookings", "per 1,000", "connector's share",
              "per 1,000", "hotel application's share", "per 1,000", "delay median s", "delay p95 s",
              "changes not pushed")
    rows = []
    for name, _, r in results:
        channel_sales = sum(v for k, v in r["sold"].items() if k != "frontdesk")
        front = r["sold"].get("frontdesk", 0)
        total = channel_sales + front
        over = sum(r["overbooked"].values())
        connector, hotel = shares(r)
        median = f"{statistics.median(r['delays']):.0f}" if r["delays"] else "-"
        p95 = f"{percentile(r['delays'], 0.95):.0f}" if r["delays"] else "-"
        rows.append((name, str(channel_sales), str(front), str(over), per_thousand(over, total), str(connector),
                     per_thousand(connector, total), str(hotel), per_thousand(hotel, total), median, p95,
                     str(r["unreached"])))
    widths = [max(len(header[i]), *(len(row[i]) for row in rows)) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |")
    if args.png:
        plot(results, args.type, args.png)


def plot(results, type_name, png):
    with tempfile.TemporaryDirectory(prefix="velmora-plot.") as work:
        draw(results, type_name, png, work)


def draw(results, type_name, png, work):
    commands = ["set terminal pngcairo size 1500,480 font ',10'", f"set output '{png}'",
                "set multiplot layout 1,%d title 'Chambres %s libres sur 60 nuits : hôtel (réel) et inventaire de chaque canal'"
                % (len(results), type_name),
                "set xlabel 'minutes'", "set key bottom left", "set grid"]
    # One scale for every design, so that the panels compare at a glance.
    values = [v for _, _, r in results for _, v in r["series"].get(type_name, [])]
    values += [v for _, _, r in results for (_, t), points in r["stock"].items() if t == type_name for _, v in points]
    if values:
        commands.append(f"set yrange [{max(0, min(values) - 10)}:{max(values) + 10}]")
    for name, _, r in results:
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
        commands.append(f"set title '{name}'")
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
    c.add_argument("--design", choices="abcde", required=True)
    c.add_argument("--pull", type=int, help="the pull interval in seconds, in place of the design's")
    c.add_argument("--seed", type=int, default=1)
    c.add_argument("--password", required=True, help="the channels' password in its stored form")
    r = sub.add_parser("run")
    r.add_argument("dir")
    r.add_argument("--minutes", type=float, required=True)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--rate", type=float, required=True, help="front-desk bookings tried per hour")
    r.add_argument("--take-in", type=float, default=300, help="seconds before a pending booking is taken in")
    p = sub.add_parser("report")
    p.add_argument("designs", nargs="+", help="NAME=DIR")
    p.add_argument("--png")
    p.add_argument("--type", default="DBL")
    w = sub.add_parser("sweep")
    w.add_argument("runs", nargs="+", help="SECONDS=DIR")
    w.add_argument("--png")
    args = parser.parse_args()
    {"create": create, "run": run, "report": report, "sweep": sweep}[args.command](args)


if __name__ == "__main__":
    main()
