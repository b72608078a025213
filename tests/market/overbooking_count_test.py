"""The overbooking count on hand-made traces, each worked out by hand in its comment.

Times are in seconds here (ms in the trace); nights are days from the first day. "AP" sells on
availpro, "CR" on chamonix-resa, "FD" is the front desk.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "market"))

from overbooking_count import FRONT_DESK, Booking, Trace, count  # noqa: E402

AP, CR = "availpro", "chamonix-resa"


def s(seconds):
    return int(seconds * 1000)


def causes(result):
    return {cause: n for cause, n in result.causes.items() if n}


class OverbookingCountTest(unittest.TestCase):
    def test_front_desk_sale_over_a_channel_sale_not_yet_downloaded_is_the_connectors(self):
        # One DBL room. AP-1 sells night 0 at 0 s; availpro is downloaded only at 60 s. At 10 s the
        # planning still shows the room free and the front desk sells it: night 0 holds 2 stays
        # for 1 room, 1 over-sold night, on FD-1. Its only missing holder, AP-1, was still at its
        # channel (not downloaded at 10 s), 10 s earlier (not a race): pull latency, the
        # connector's. The earlier count put it on the hotel application.
        #
        # Exposure: chamonix-resa was sent 1 for night 0 at -1 s and 0 only at 65 s; the room was
        # gone from 0 s: 1 room offered beyond the stock from 0 to 65 s, 65 room-seconds.
        # Availpro's own sale took its count to 0 at once: nothing beyond.
        trace = Trace(rooms={"DBL": 1},
                      bookings=[Booking(s(0), AP, "AP-1", "DBL", 0, 1),
                                Booking(s(10), FRONT_DESK, "FD-1", "DBL", 0, 1)],
                      downloads={AP: [s(60)]},
                      uploads={CR: [(s(-1), s(-1)), (s(65), s(65))], AP: [(s(-1), s(-1)), (s(65), s(65))]},
                      counts={CR: [(s(-1), "DBL", 0, 1), (s(65), "DBL", 0, 0)],
                              AP: [(s(-1), "DBL", 0, 1), (s(65), "DBL", 0, 0)]},
                      end=s(70))
        result = count(trace)
        self.assertEqual(result.over_sold, 1)
        self.assertEqual(result.events, [("FD-1", "DBL", 0, "pull")])
        self.assertEqual(result.connector, 1)
        self.assertAlmostEqual(result.exposure, 65.0)

    def test_resale_of_a_night_freed_by_a_booking_dropped_at_take_in_is_the_hotels(self):
        # One DBL room. FD-1 takes night 1 at 0 s. CR-1 (nights 0 and 1) is sold at 3 s: night 1
        # was full, 1 over-sold night on CR-1; chamonix-resa's first upload after FD-1 arrived only
        # at 5 s, and FD-1 was 3 s earlier: push latency. CR-1 is downloaded at 10 s and the take-in
        # at 20 s drops it (the earlier driver did), which frees night 0 in the planning; the upload
        # of 21 s offers it again and AP-1 sells night 0 at 30 s: 1 more over-sold night, on AP-1;
        # the holder it missed, CR-1, had been dropped by the hotel application: take-in. Total 2,
        # the connector's 1. The earlier count put the resale on the connector.
        trace = Trace(rooms={"DBL": 1},
                      bookings=[Booking(s(0), FRONT_DESK, "FD-1", "DBL", 1, 1),
                                Booking(s(3), CR, "CR-1", "DBL", 0, 2),
                                Booking(s(30), AP, "AP-1", "DBL", 0, 1)],
                      downloads={CR: [s(10)]},
                      dropped={"CR-1": s(20)},
                      uploads={CR: [(s(5), s(5))], AP: [(s(4), s(4)), (s(12), s(12)), (s(21), s(21))]})
        result = count(trace)
        self.assertEqual(result.over_sold, 2)
        self.assertEqual(result.events, [("CR-1", "DBL", 1, "push"), ("AP-1", "DBL", 0, "take-in")])
        self.assertEqual(result.connector, 1)

    def test_second_sale_of_a_night_whose_first_booking_was_over_sold_is_counted(self):
        # One DBL room. FD-1 takes night 1 at 0 s; AP-1 (nights 0 and 1) is sold 1 s later: night 1
        # over-sold, a race (1 s < 2 s). AP-1 still holds night 0: when CR-1 sells night 0 at 10 s,
        # night 0 is over-sold too. CR-1's seller missed AP-1, not downloaded before 40 s: pull.
        # Total 2 (race 1, pull 1). The earlier count let AP-1 hold nothing and missed CR-1.
        trace = Trace(rooms={"DBL": 1},
                      bookings=[Booking(s(0), FRONT_DESK, "FD-1", "DBL", 1, 1),
                                Booking(s(1), AP, "AP-1", "DBL", 0, 2),
                                Booking(s(10), CR, "CR-1", "DBL", 0, 1)],
                      downloads={AP: [s(40)]},
                      uploads={AP: [(s(5), s(5))], CR: [(s(2), s(2))]})
        result = count(trace)
        self.assertEqual(result.over_sold, 2)
        self.assertEqual(result.events, [("AP-1", "DBL", 1, "race"), ("CR-1", "DBL", 0, "pull")])
        self.assertEqual(causes(result), {"race": 1, "pull": 1})

    def test_booking_that_fits_with_a_room_change_over_sells_nothing_and_lost_sales(self):
        # Two DBL rooms: one held on night 0 and the other on night 1 at the start. AP-1 (nights 0
        # and 1) finds one room free each night: it fits with a room change, 0 over-sold nights.
        # The front desk then turns away a guest for night 0 (both rooms held: not a lost sale)
        # and chamonix-resa one for nights 2 and 3 (both rooms free: a lost sale): 1 lost sale.
        trace = Trace(rooms={"DBL": 2}, held={("DBL", 0): 1, ("DBL", 1): 1},
                      bookings=[Booking(s(0), AP, "AP-1", "DBL", 0, 2)],
                      downloads={AP: [s(5)]}, taken_in={"AP-1": s(10)},
                      refused=[(s(20), FRONT_DESK, "DBL", 0, 1), (s(25), CR, "DBL", 2, 2)])
        result = count(trace)
        self.assertEqual(result.over_sold, 0)
        self.assertEqual(causes(result), {})
        self.assertEqual(result.lost_sales, 1)

    def test_each_stage_of_the_news_names_its_cause(self):
        # One DBL room; FD-1 takes night 0 at 0 s; AP-x sells night 0 at 100 s, after an
        # availpro upload received at R s and applied at A s (no upload: none):
        #   none                  -> push (nothing carried FD-1)
        #   received 150, -       -> push (received after the sale)
        #   received 50, at 130   -> channel-delay (received, applied after the sale)
        #   received 50, at 60    -> other (availpro knew and still sold)
        # Without hold-back, a downloaded CR booking not yet taken in is news the connector keeps
        # to itself: push.
        cases = [([], "push"), ([(s(150), s(150))], "push"), ([(s(50), s(130))], "channel-delay"),
                 ([(s(50), s(60))], "other")]
        for uploads, expected in cases:
            with self.subTest(uploads=uploads):
                trace = Trace(rooms={"DBL": 1},
                              bookings=[Booking(s(0), FRONT_DESK, "FD-1", "DBL", 0, 1),
                                        Booking(s(100), AP, "AP-x", "DBL", 0, 1)],
                              uploads={AP: uploads})
                self.assertEqual(count(trace).events, [("AP-x", "DBL", 0, expected)])
        trace = Trace(rooms={"DBL": 1}, hold_back=False,
                      bookings=[Booking(s(0), CR, "CR-1", "DBL", 0, 1), Booking(s(100), AP, "AP-x", "DBL", 0, 1)],
                      downloads={CR: [s(10)]}, uploads={AP: [(s(20), s(20))]})
        self.assertEqual(count(trace).events, [("AP-x", "DBL", 0, "push")])


if __name__ == "__main__":
    unittest.main()
