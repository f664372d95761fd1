"""Programs: parsed, printed, measured and evaluated."""

import math
import pickle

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


EVEN_4 = ("result: ( ( ADF0 ( ADF0 D0 D1 ) ( ADF0 D2 D3 ) ) ) "
          "ADF0: ( ( OR ( AND ARG0 ARG1 ) ( NOR ARG0 ARG1 ) ) )")


def test_a_program_with_an_adf_reads_prints_measures_and_pickles():
    # ADF0 is the even parity of its two arguments, so the result-producing
    # branch computes the even 4-parity.
    program = kelvra.Program.parse(EVEN_4, problem="even-4-parity")
    assert program.prefix == EVEN_4
    assert program.infix == ("result: ADF0(ADF0(D0, D1), ADF0(D2, D3)); "
                             "ADF0(ARG0, ARG1) = OR(AND(ARG0, ARG1), "
                             "NOR(ARG0, ARG1))")
    assert (program.length, program.depth) == (14, 2)
    assert program.fitness() == 16
    rows = [[a, b, c, d] for a in (0, 1) for b in (0, 1) for c in (0, 1)
            for d in (0, 1)]
    assert list(program.evaluate(np.array(rows))) == [
        sum(row) % 2 == 0 for row in rows]
    again = pickle.loads(pickle.dumps(program))
    assert (again.prefix, again.fitness()) == (EVEN_4, 16)
    dot = program.to_dot()
    assert 'subgraph "cluster_result"' in dot
    assert 'subgraph "cluster_ADF0"' in dot
    # AND in the body: 1 on 1111 only, right there and on the 8 odd cases.
    wrong = EVEN_4.replace("( OR ( AND ARG0 ARG1 ) ( NOR ARG0 ARG1 ) )",
                           "( AND ARG0 ARG1 )")
    assert kelvra.Program.parse(wrong, problem="even-4-parity").fitness() == 9


def test_an_adf_body_with_an_argument_it_has_not_is_refused():
    with pytest.raises(ValueError, match="found 'ARG2'"):
        kelvra.Program.parse(EVEN_4.replace("NOR ARG0 ARG1", "NOR ARG0 ARG2"),
                             problem="even-4-parity")
    with pytest.raises(ValueError, match="one tree only"):
        kelvra.Program.parse("result: ( X ) ADF0: ( ( + ARG0 ARG1 ) )")


def test_dot_names_every_node():
    dot = kelvra.Program.parse("( * X ( + X X ) )").to_dot("p")
    assert dot.startswith('digraph "p" {')
    assert dot.count("label=") == 5 and dot.count("->") == 4


@pytest.mark.parametrize("problem,params,text", [
    ("quartic-uint32", {}, "( % ( * X ( - X X ) ) ( + X X ) )"),
    # A benchmark regression problem with constants in its function set.
    ("nguyen-1", {"functions": "add,sub,mul,pdiv,sin,cos,exp,rlog"},
     "( + ( sin x ) ( % x ( rlog x ) ) )"),
    ("koza-1", {}, "( + x ( * x ( exp x ) ) )"),
])
def test_evaluate_gives_kelvra_evals_outputs(problem, params, text,
                                             kelvra_program, tmp_path):
    """On the problem's own cases, evaluate gives what kelvra eval reports
    case by case, exactly."""
    import json
    from conftest import run_program
    args = ["eval", "--json", "--problem", problem]
    for key, value in params.items():
        args += ["--problem-set", f"{key}={value}"]
    done = run_program(kelvra_program, args + [text], tmp_path)
    assert done.returncode == 0, done.stderr
    cases = json.loads(done.stdout)["cases"]
    program = kelvra.Program.parse(text, problem=problem,
                                   problem_params=params)
    outputs = program.evaluate(np.array([case["inputs"] for case in cases]))
    assert [float(v) for v in outputs] == [case["output"] for case in cases]
    assert program.fitness() == json.loads(done.stdout)["fitness"]


def test_a_multiplexer_program_is_evaluated_on_new_inputs():
    """A Boolean program answers rows of its inputs, 0 and 1, without a
    file: here the 6-multiplexer's solution and A0 AND NOT D3, worked out
    by hand on rows in the order A0 A1 D0 D1 D2 D3."""
    mux = kelvra.Program.parse(
        "( IF A0 ( IF A1 D3 D1 ) ( IF A1 D2 D0 ) )", problem="multiplexer-6")
    X = np.array([[0, 0, 1, 0, 0, 0],   # address 0: D0
                  [1, 0, 0, 1, 0, 0],   # address 1: D1
                  [0, 1, 0, 0, 0, 0],   # address 2: D2
                  [1, 1, 1, 1, 1, 0],   # address 3: D3
                  [1, 1, 0, 0, 0, 1]])
    assert list(mux.evaluate(X)) == [1, 1, 0, 0, 1]
    other = kelvra.Program.parse("( AND A0 ( NOT D3 ) )",
                                 problem="multiplexer-6")
    assert list(other.evaluate(X)) == [0, 1, 0, 1, 0]
    # Every one of its 64 cases, against kelvra's own measure.
    every = np.array([[(i >> b) & 1 for b in range(6)] for i in range(64)])
    assert mux.evaluate(every).sum() == 32  # the data bit chosen is 1
    assert mux.fitness() == 64


def test_a_program_of_an_agent_cannot_be_evaluated_on_rows():
    ant = kelvra.Program.parse("( PROGN2 MOVE LEFT )", problem="santa-fe-ant")
    with pytest.raises(ValueError, match="cannot be evaluated"):
        ant.evaluate(np.zeros((2, 0)))


def test_problems_lists_the_registry(kelvra_program, tmp_path):
    from conftest import run_program
    table = kelvra.problems()
    assert table["name"].iloc[0] == "quartic-uint32"
    builtin = table.set_index("name").loc["quartic-uint32"]
    assert (builtin["value_type"], builtin["better"], builtin["cases"],
            builtin["success"]) == ("uint32", "higher", 10, 1000)
    # Every problem of the kelvra program, in its order, then the table.
    done = run_program(kelvra_program, ["problems"], tmp_path)
    assert done.returncode == 0, done.stderr
    listed = [name for name in table["name"] if name != "table"]
    assert [line.split()[0] for line in done.stdout.splitlines()
            if line.split() and line.split()[0] in set(listed)] == listed
    assert table["name"].iloc[-1] == "table"


def test_formulas_fold_constants_and_read_in_sympy():
    sympy = pytest.importorskip("sympy")
    # A recovered koza-1: the front's most accurate member is exact.
    run = kelvra.run("koza-1", 500, 30, seed=3,
                     breed={"loop": "nsga2", "crossover": 0.9,
                            "mutation": 0.1})
    assert run.record["best"]["fitness"] == 0
    program = run.best
    x = sympy.Symbol("x")
    expression = program.sympy()
    assert sympy.simplify(expression - (x**4 + x**3 + x**2 + x)) == 0
    assert sympy.expand(sympy.simplify(expression)) == \
        x**4 + x**3 + x**2 + x
    assert program.latex().startswith("x + x \\cdot \\left(")
    # The protected operators are named functions, or replaced.
    pdiv = kelvra.sympy_functions()["pdiv"]
    protected = kelvra.Program.parse("( + x ( % x x ) )", "koza-1")
    assert protected.sympy() == x + pdiv(x, x)
    assert protected.sympy(protected=False) == x + 1
    assert sympy.sympify("x + pdiv(x, x)",
                         locals=kelvra.sympy_functions()) == \
        protected.sympy()
    # A variable-free subtree is folded, a negative constant subtracted;
    # the program keeps its nodes. -0.5 and 0.5 are two of five constants
    # (-1, -0.5, 0, 0.5 and 1).
    folded = kelvra.Program.parse("( + x0 ( * -0.5 0.5 ) )", "table",
                                  {"variables": "x0", "constants": 5})
    assert folded.infix == "x0 + (-0.5) * 0.5"
    assert folded.formula == "x0 - 0.25"
    assert folded.length == 5
    with pytest.raises(ValueError, match="does not have real values"):
        kelvra.Program.parse("( + X X )").sympy()


def test_the_formulas_of_a_scaled_program_carry_its_scale():
    sympy = pytest.importorskip("sympy")
    x = sympy.Symbol("x")
    for scale, formula, expression in [
            ((1.5, -2.0), "1.5 - 2 * (x + x - x)", 1.5 - 2 * x),
            ((0.0, -1.0), "-(x + x - x)", -x),
            ((-3.0, 1.0), "-3 + x + x - x", x - 3),
            ((2.0, 0.0), "2", sympy.Integer(2))]:
        program = kelvra.Program.parse("( + x ( - x x ) )", "table",
                                       {"variables": "x"}, scale=scale)
        assert program.formula == formula, scale
        assert sympy.simplify(program.sympy() - expression) == 0, scale
        assert program.length == 5
    assert kelvra.Program.parse("( * x x )", "table", {"variables": "x"},
                                scale=(1, 2)).latex() == \
        "1 + 2 \\cdot x \\cdot x"


def test_predictions_far_outside_the_training_range_never_overflow():
    """An output beyond the doubles is the largest double of its sign, on
    new rows, scaled or not: exp of 1000, products of 1e200s, a scale whose
    b times the output overflows. Finite outputs are left exactly."""
    top = np.finfo(np.float64).max
    X = np.array([[1000.0, 1e200], [-1000.0, -1e200], [1.0, 3.0]])
    params = {"variables": "x,y", "functions": "add,sub,mul,pdiv,exp"}
    for text, scale, expected in [
            ("( exp x )", None, [top, math.exp(-1000.0), math.exp(1.0)]),
            ("( * y y )", None, [top, top, 9.0]),
            ("( * x ( * y y ) )", None, [top, -top, 9.0]),
            ("( - x ( exp ( exp x ) ) )", None,
             [-top, -1000.0 - math.exp(math.exp(-1000.0)),
              1.0 - math.exp(math.exp(1.0))]),
            ("( % y ( - x x ) )", None, [1.0, 1.0, 1.0]),
            # exp(-1000) is 0, and the quotient protected; exp(1000)
            # overflows within, its quotient 0.
            ("( % y ( exp ( - x ( + x x ) ) ) )", None,
             [1.0, 0.0, 3.0 / math.exp(-1.0)]),
            ("y", (1.0, 1e300), [top, -top, 1.0 + 3e300]),
            ("( exp x )", (2.0, -1.0), [-top, 2.0 - math.exp(-1000.0),
                                        2.0 - math.exp(1.0)])]:
        program = kelvra.Program.parse(text, "table", params, scale=scale)
        outputs = program.evaluate(X)
        assert list(outputs) == expected, (text, scale)
        assert np.isfinite(outputs).all(), (text, scale)


def test_real_constants_read_back_bit_for_bit():
    values = [0.1 + 2.0 ** -50, -1e-300, 12345.678901234567]
    params = {"constants": "real", "variables": "x",
              "functions": "add,sub,mul"}
    text = "( + ( * x {!r} ) ( - {!r} ( * x {!r} ) ) )".format(*values)
    program = kelvra.Program.parse(text, "table", params)
    assert program.prefix == "( " + text + " )"
    again = pickle.loads(pickle.dumps(program))
    assert again.prefix == program.prefix
    X = np.array([[1.0], [-3.0]])
    expected = [x * values[0] + (values[1] - x * values[2]) for x in (1, -3)]
    assert list(again.evaluate(X)) == expected
    # A grid's constants are the grid's alone.
    with pytest.raises(ValueError, match="column"):
        kelvra.Program.parse(text, "table", dict(params, constants=5))
