"""Programs: parsed, printed, measured and evaluated."""

import numpy as np
import pytest

import kelvra


def test_a_program_by_hand():
    # x * (x + x) - x: 2x^2 - x.
    program = kelvra.Program.parse("(- (* X (+ X X)) X)")
    assert program.prefix == "( ( - ( * X ( + X X ) ) X ) )"
    assert program.infix == "X * (X + X) - X"
    assert (program.length, program.depth) == (7, 3)
    X = np.array([[0], [1], [2], [9], [100000]])
    expected = [0, 1, 6, 153, (2 * 100000**2 - 100000) % 2**32]
    assert list(program.evaluate(X)) == expected
    assert kelvra.Program.parse(program.prefix).prefix == program.prefix


def test_arithmetic_wraps_and_division_is_protected():
    program = kelvra.Program.parse("( % ( - X ( + X X ) ) X )")
    # (x - 2x) / x in 32-bit unsigned arithmetic; 0 where x is 0.
    X = np.array([[0], [1], [3]], dtype=np.int64)
    assert list(program.evaluate(X)) == [0, 2**32 - 1, (2**32 - 3) // 3]


def test_the_perfect_program_has_the_perfect_fitness():
    quartic = kelvra.Program.parse(
        "( + X ( * X ( + X ( * X ( + X ( * X X ) ) ) ) ) )")
    assert quartic.fitness() == 1000
    assert kelvra.Program.parse("X").fitness() < 1000


def test_dot_names_every_node():
    dot = kelvra.Program.parse("( * X ( + X X ) )").to_dot("p")
    assert dot.startswith('digraph "p" {')
    assert dot.count("label=") == 5 and dot.count("->") == 4
