# SPDX-License-Identifier: MIT
# The planner and the VCO warning from Python: the same settings as the command line's plan,
# and the block-diagram page's warning on frequencies().
import pytest

import clockbench


def test_plan_is_the_command_lines_plan():
    exact = clockbench.plan(125, "156.25")
    assert exact.met and len(exact.settings) == 3
    best = exact.settings[0]
    assert (best.m, best.n, best.p0, best.p1) == (1, 10, 8, None)
    assert best.codes == {"Divider M": 0, "Divider N": 5, "Divider P0": 4}
    assert (best.pll_mhz, best.vco_mhz, best.p0_mhz, best.worst_ppm) == (1250, 2500, 156.25, 0)
    assert best.inductors[0] == 1 and set(best.inductors) == {0, 1, 3, 4, 6, 7}
    assert best.vco_margin_mhz == pytest.approx(80)

    # Nothing exact: the nearest, with its error; a float is read as the decimal it shows.
    near = clockbench.plan(125.0, 156.3)
    assert not near.met
    assert near.settings[0].p0_mhz == 156.25
    assert near.settings[0].p0_ppm == pytest.approx(-319.898, abs=1e-3)
    # No VCO in range at 25 MHz, unless any VCO will do.
    assert clockbench.plan(25, 100).settings == [] and clockbench.plan(25, 100).lockable == 0
    anyvco = clockbench.plan(25, 100, any_vco=True)
    assert anyvco.met and len(anyvco.settings) == 13 and anyvco.settings[0].inductors == ()
    both = clockbench.plan(30, 120, 30).settings[0]
    assert (both.p1, both.p1_mhz, both.p1_ppm) == (40, 30.0, 0.0)


@pytest.mark.parametrize("args, error", [
    (("abc", 100), ValueError),
    ((25, -1), ValueError),
    ((25, float("nan")), ValueError),
    ((25, 100, "0"), ValueError),
    ((True, 100), TypeError),
    ((25, None), TypeError),
])
def test_plan_refuses_what_is_no_frequency(args, error):
    with pytest.raises(error):
        clockbench.plan(*args)
    with pytest.raises(ValueError):
        clockbench.plan(25, 100, ppm=-1)


def _found(plan):
    return [(s.m, s.n, s.p0, s.p0_mhz, s.p0_ppm) for s in plan.settings]


# What a script computes is taken at the planner's resolution, as if the decimal were typed.
@pytest.mark.parametrize("computed, typed", [
    (100 / 3, "33.333333333"),
    (25 * 1.1, "27.5"),
    (0.1 + 0.2, "0.3"),
    (1e3, "1000"),
    ("1e3", "1000"),
    ("125.0000000001", "125"),
])
def test_plan_takes_computed_frequencies(computed, typed):
    assert _found(clockbench.plan(125, computed, ppm=1000)) == \
        _found(clockbench.plan(125, typed, ppm=1000))
    assert clockbench.plan(125, computed, ppm=1000).settings


@pytest.mark.parametrize("value, says", [
    (99999999, "too large; a frequency in MHz above 0 and below 10000000"),
    (1e-12, "0 at the planner's resolution of 0.000000001 MHz"),
    (-2.5, "below 0"),
    ("12,5", "not a frequency in MHz above 0 and below 10000000"),
])
def test_plan_states_the_limits_it_refuses(value, says):
    with pytest.raises(ValueError, match=says):
        clockbench.plan(value, 100)


def test_frequencies_warn_while_the_vco_cannot_lock(board):
    # The board's own setting: PLL on, M=1, N=10, inductor 0 (2.30~2.51 GHz).
    f = board.frequencies(fin_mhz=100.0)
    assert f.vco_mhz == 2000.0
    assert f.vco_warning == "VCO 2.000 GHz is outside 2.30\u20132.51 GHz of Aluminum inductor A"
    locked = board.frequencies(fin_mhz=125)
    assert (locked.vco_mhz, locked.vco_warning) == (2500.0, None)
    # No input frequency: nothing to say.
    assert (board.frequencies("").vco_mhz, board.frequencies("").vco_warning) == (None, None)
    board.set(**{"PLL Enable": 0})
    assert board.frequencies(fin_mhz=100.0).vco_warning is None
