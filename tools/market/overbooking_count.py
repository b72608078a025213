"""The overbooking count of the market simulation, read from its traces.

The unit is the over-sold room-night: per room type and night, the confirmed stays beyond the
rooms, every booking holding all of its nights (the driver never drops one: a booking that no room
can hold is booked all the same and marked "walked"). The bookings are taken in the order they
were sold; each night a booking finds already full is one over-sold night, put on that booking
under one cause:

  race           the sale it conflicts with (the latest holder of the night that the seller did
                 not know of) came less than 2 s before: no connector can prevent it;
  pull           that holder was a channel sale the connector had not yet downloaded;
  push           the connector knew the holder, but no upload carrying it had reached the seller;
  channel-delay  such an upload had reached the channel, which had not yet applied it;
  take-in        the hotel application: the front desk sold a room that a downloaded booking held
                 before it was taken in, or a booking taken in without all its nights freed them;
  other          anything else (the seller knew of every holder).

The connector's share is pull and push latency. A front-desk sale is made on the planning, which
holds the front desk's own bookings and the channel bookings taken in; a channel sells from the
counts its uploads gave it, less its own sales since.

Lost sales are guests turned away (by a channel or the front desk) while the hotel had a room of
their type free on every night of their stay. The exposure is the room-seconds a channel offered
beyond the true stock: per channel, type and night, the count it would sell from less the rooms
really free (at least 0), when positive, integrated over the run.

Everything here is a pure function of a Trace, so that hand-made traces test it.
"""
import bisect
from dataclasses import dataclass, field

RACE_MS = 2000
FRONT_DESK = "frontdesk"
CAUSES = ("race", "pull", "push", "channel-delay", "take-in", "other")
CONNECTOR_CAUSES = ("pull", "push")
_KNOWN = "known"
_NEVER = float("inf")


@dataclass
class Booking:
    when: int  # ms
    source: str  # FRONT_DESK or a channel's path ("availpro")
    ref: str  # the channel's booking id; any unique text for the front desk
    type: str
    night: int  # first night, in days from the trace's first day
    nights: int


@dataclass
class Trace:
    rooms: dict  # type -> rooms
    held: dict = field(default_factory=dict)  # (type, night) -> stays held at the start
    hold_back: bool = True  # uploads deduct the downloaded bookings not yet taken in
    bookings: list = field(default_factory=list)  # [Booking]
    downloads: dict = field(default_factory=dict)  # channel -> [ms of each GetBooking answer]
    taken_in: dict = field(default_factory=dict)  # ref -> ms the hotel application booked it
    dropped: dict = field(default_factory=dict)  # ref -> ms a take-in booked none of it
    uploads: dict = field(default_factory=dict)  # channel -> [(ms received, ms applied)]
    refused: list = field(default_factory=list)  # [(ms, source, type, night, nights)]
    counts: dict = field(default_factory=dict)  # channel -> [(ms, type, night, count)] as applied
    end: int = 0  # ms: the end of the exposure's integral


@dataclass
class Count:
    bookings: int = 0
    over_sold: int = 0
    causes: dict = field(default_factory=lambda: {cause: 0 for cause in CAUSES})
    events: list = field(default_factory=list)  # [(booking ref, type, night, cause)]
    lost_sales: int = 0
    walked: int = 0
    exposure: float = 0.0  # room-seconds

    @property
    def connector(self):
        return sum(self.causes[cause] for cause in CONNECTOR_CAUSES)


class _Views:
    """When each holder's news reached whom."""

    def __init__(self, trace):
        self.trace = trace
        self.downloads = {c: sorted(t) for c, t in trace.downloads.items()}
        self.uploads = {c: sorted(u) for c, u in trace.uploads.items()}

    def delivered(self, booking):
        times = self.downloads.get(booking.source, [])
        i = bisect.bisect_left(times, booking.when)
        return times[i] if i < len(times) else None

    def in_planning(self, holder, when):
        if holder.source == FRONT_DESK:
            return True
        taken = self.trace.taken_in.get(holder.ref)
        return taken is not None and taken <= when and not self.dropped_by(holder, when)

    def dropped_by(self, holder, when):
        dropped = self.trace.dropped.get(holder.ref)
        return dropped is not None and dropped <= when

    def stage(self, channel, when, holder):
        """Why `channel` still offered the night `holder` holds, at `when`; _KNOWN when it knew."""
        uploads = self.uploads.get(channel, [])
        if holder.source == channel:
            # Its own sale lowered its count, until an upload applied since set the count again.
            if not any(holder.when < applied <= when for _, applied in uploads):
                return _KNOWN
        if holder.source != FRONT_DESK:
            if self.dropped_by(holder, when):
                return "take-in"
            delivered = self.delivered(holder)
            if delivered is None or delivered > when:
                return "pull"
            known = delivered if self.trace.hold_back else self.trace.taken_in.get(holder.ref, _NEVER)
        else:
            known = holder.when
        first = next(((received, applied) for received, applied in uploads if received >= known), None)
        if first is None or first[0] > when:
            return "push"
        if first[1] > when:
            return "channel-delay"
        return _KNOWN

    def cause(self, booking, holders):
        if booking.source == FRONT_DESK:
            unknown = [h for h in holders if not self.in_planning(h, booking.when)]
        else:
            stages = {id(h): self.stage(booking.source, booking.when, h) for h in holders}
            unknown = [h for h in holders if stages[id(h)] != _KNOWN]
        if not unknown:
            return "other"
        latest = max(unknown, key=lambda h: h.when)
        if booking.when - latest.when < RACE_MS:
            return "race"
        if booking.source == FRONT_DESK:
            # The hotel application had a booking it had not taken in (or had dropped): its
            # share; otherwise the night's only missing holders were still at their channels.
            if any(self.dropped_by(h, booking.when) or
                   (self.delivered(h) is not None and self.delivered(h) <= booking.when) for h in unknown):
                return "take-in"
            return "pull"
        return stages[id(latest)]


def count(trace):
    """The Count of `trace`."""
    views = _Views(trace)
    result = Count(bookings=len(trace.bookings))
    held = dict(trace.held)
    holders = {}  # (type, night) -> [Booking]
    # Sales and refusals in time order; at the same ms a sale comes first.
    events = [(b.when, 0, b) for b in trace.bookings] + [(r[0], 1, r) for r in trace.refused]
    events.sort(key=lambda e: (e[0], e[1]))
    truth = {}  # (type, night) -> [(ms, stays held)] for the exposure
    for _, kind, event in events:
        if kind == 1:
            _, _, type_name, night, nights = event
            rooms = trace.rooms.get(type_name, 0)
            if all(held.get((type_name, night + i), 0) < rooms for i in range(nights)):
                result.lost_sales += 1
            continue
        booking = event
        rooms = trace.rooms.get(booking.type, 0)
        for i in range(booking.nights):
            key = (booking.type, booking.night + i)
            if held.get(key, 0) >= rooms:
                cause = views.cause(booking, holders.get(key, []))
                result.over_sold += 1
                result.causes[cause] += 1
                result.events.append((booking.ref, booking.type, booking.night + i, cause))
            held[key] = held.get(key, 0) + 1
            holders.setdefault(key, []).append(booking)
            truth.setdefault(key, []).append((booking.when, held[key]))
    result.exposure = _exposure(trace, truth)
    return result


def _exposure(trace, truth):
    total = 0.0
    for channel, counts in trace.counts.items():
        own_sales = {}
        for b in trace.bookings:
            if b.source == channel:
                for i in range(b.nights):
                    own_sales.setdefault((b.type, b.night + i), []).append(b.when)
        per_key = {}
        for when, type_name, night, value in counts:
            per_key.setdefault((type_name, night), []).append((when, value))
        for key, sets in per_key.items():
            rooms = trace.rooms.get(key[0], 0)
            # Changes in time order: 0 a count set, 1 an own sale (-1), 2 the true stays held.
            changes = [(w, 0, v) for w, v in sets] + [(w, 1, 0) for w in own_sales.get(key, [])]
            changes += [(w, 2, v) for w, v in truth.get(key, [])]
            changes.sort(key=lambda c: (c[0], c[1]))
            offered, stays = None, trace.held.get(key, 0)
            last = None
            for when, kind, value in changes:
                if last is not None and offered is not None:
                    total += max(0, offered - max(0, rooms - stays)) * (when - last) / 1000.0
                last = when
                if kind == 0:
                    offered = value
                elif kind == 1 and offered is not None:
                    offered -= 1
                elif kind == 2:
                    stays = value
            if last is not None and offered is not None and trace.end > last:
                total += max(0, offered - max(0, rooms - stays)) * (trace.end - last) / 1000.0
    return total
