"""Exact 95 % intervals for the bench's figures, without outside libraries.

poisson(k): the mean of a Poisson count k was observed for (Garwood's exact interval);
clopper_pearson(k, n): a proportion of k in n;
rate_ratio(k1, e1, k2, e2): the ratio of two Poisson rates (k1 events over exposure e1 against
k2 over e2), exact conditionally on k1 + k2 (the binomial way).
Each returns (low, high). Bounds are found by bisection on the exact distributions.
"""
import math

ALPHA = 0.05


def _poisson_cdf(k, mean):
    """P(X <= k) for X ~ Poisson(mean)."""
    if k < 0:
        return 0.0
    if mean <= 0:
        return 1.0
    total, term = 0.0, math.exp(-mean) if mean < 700 else 0.0
    if term == 0.0:  # far tail: sum in logs
        return sum(math.exp(i * math.log(mean) - mean - math.lgamma(i + 1)) for i in range(k + 1))
    for i in range(k + 1):
        total += term
        term *= mean / (i + 1)
    return min(1.0, total)


def _binomial_cdf(k, n, p):
    """P(X <= k) for X ~ Binomial(n, p)."""
    if k < 0:
        return 0.0
    if k >= n or p <= 0:
        return 1.0
    if p >= 1:
        return 0.0
    log_p, log_q = math.log(p), math.log1p(-p)
    return min(1.0, sum(math.exp(math.lgamma(n + 1) - math.lgamma(i + 1) - math.lgamma(n - i + 1) +
                                 i * log_p + (n - i) * log_q) for i in range(k + 1)))


def _bisect(function, target, low, high, decreasing=True, steps=200):
    """x in [low, high] where the monotone `function` crosses `target`."""
    for _ in range(steps):
        middle = (low + high) / 2
        above = function(middle) > target
        if above == decreasing:
            low = middle
        else:
            high = middle
    return (low + high) / 2


def poisson(k, alpha=ALPHA):
    high = _bisect(lambda m: _poisson_cdf(k, m), alpha / 2, 0.0, 10.0 * k + 50.0)
    low = 0.0 if k == 0 else _bisect(lambda m: _poisson_cdf(k - 1, m), 1 - alpha / 2, 0.0, 10.0 * k + 50.0)
    return low, high


def clopper_pearson(k, n, alpha=ALPHA):
    if n <= 0:
        return 0.0, 1.0
    high = 1.0 if k >= n else _bisect(lambda p: _binomial_cdf(k, n, p), alpha / 2, 0.0, 1.0)
    low = 0.0 if k <= 0 else _bisect(lambda p: _binomial_cdf(k - 1, n, p), 1 - alpha / 2, 0.0, 1.0)
    return low, high


def rate_ratio(k1, e1, k2, e2, alpha=ALPHA):
    """Interval of (k1 / e1) / (k2 / e2); high is infinite when k2 is 0."""
    low_p, high_p = clopper_pearson(k1, k1 + k2, alpha)
    scale = e2 / e1

    def ratio(p):
        return math.inf if p >= 1 else p / (1 - p) * scale

    return ratio(low_p), ratio(high_p)
