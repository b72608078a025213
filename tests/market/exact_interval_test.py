"""Exact intervals against published values (Garwood's Poisson table, Clopper and Pearson's)."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "market"))

import exact_interval  # noqa: E402


class ExactIntervalTest(unittest.TestCase):
    def test_poisson_interval_of_a_count(self):
        for k, low, high in [(0, 0.0, 3.6889), (2, 0.2422, 7.2247), (10, 4.7954, 18.3904)]:
            with self.subTest(k=k):
                got = exact_interval.poisson(k)
                self.assertAlmostEqual(got[0], low, places=3)
                self.assertAlmostEqual(got[1], high, places=3)

    def test_clopper_pearson_interval_of_a_proportion(self):
        for k, n, low, high in [(0, 10, 0.0, 0.3085), (5, 10, 0.1871, 0.8129), (10, 10, 0.6915, 1.0)]:
            with self.subTest(k=k, n=n):
                got = exact_interval.clopper_pearson(k, n)
                self.assertAlmostEqual(got[0], low, places=3)
                self.assertAlmostEqual(got[1], high, places=3)

    def test_rate_ratio_follows_the_binomial_split(self):
        # 5 events against 5 on equal exposures: p in [0.1871, 0.8129], ratio p / (1 - p):
        # [0.2301, 4.3459]; twice the first exposure halves both bounds. No event on the second
        # side: no upper bound.
        low, high = exact_interval.rate_ratio(5, 100, 5, 100)
        self.assertAlmostEqual(low, 0.2301, places=3)
        self.assertAlmostEqual(high, 4.3459, places=2)
        low, high = exact_interval.rate_ratio(5, 200, 5, 100)
        self.assertAlmostEqual(high, 2.173, places=2)
        self.assertTrue(math.isinf(exact_interval.rate_ratio(3, 100, 0, 100)[1]))


if __name__ == "__main__":
    unittest.main()
