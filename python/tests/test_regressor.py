"""KelvraRegressor: scikit-learn's checks, a regression solved from a seed,
linear scaling, DataFrames and SymPy."""

import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.utils.estimator_checks import parametrize_with_checks

import kelvra


@parametrize_with_checks([kelvra.KelvraRegressor(population=50,
                                                 generations=2)])
def test_scikit_learn_checks(estimator, check):
    check(estimator)


def sample(rows, seed):
    rng = np.random.default_rng(seed)
    return rng.uniform(-2, 2, size=(rows, 2))


def test_a_small_regression_is_solved():
    X = sample(40, 3)
    y = X[:, 0] * X[:, 0] + X[:, 1]
    model = kelvra.KelvraRegressor(population=300, generations=20,
                                   random_state=1).fit(X, y)
    # Solved: the program is x0^2 + x1 everywhere, not only on the cases.
    fresh = sample(100, 4)
    assert np.allclose(model.predict(fresh), fresh[:, 0] ** 2 + fresh[:, 1],
                       rtol=0, atol=1e-9)
    assert model.score(X, y) == pytest.approx(1.0)
    assert model.record_["problem"]["name"] == "table"
    assert list(model.history_["generation"])[0] == 0
    assert model.history_["best_of_run_fitness"].iloc[-1] == \
        pytest.approx(0, abs=1e-9)


def test_dataframe_columns_are_the_variables():
    X = sample(30, 5)
    frame = pd.DataFrame(X, columns=["height", "weight_kg"])
    y = 2 * X[:, 0] - X[:, 1]
    model = kelvra.KelvraRegressor(population=200, generations=10,
                                   functions="add,sub", random_state=2,
                                   scaling=False, constants=0)
    model.fit(frame, y)
    assert model.program_.variables == ["height", "weight_kg"]
    assert set(model.program_.infix.replace("(", " ").replace(")", " ")
               .split()) <= {"height", "weight_kg", "+", "-"}
    assert list(model.feature_names_in_) == ["height", "weight_kg"]
    with pytest.warns(UserWarning, match="feature names"):
        assert np.array_equal(model.predict(frame), model.predict(X))


@pytest.mark.parametrize("keywords,message", [
    (dict(functions="add,nope"), "no function 'nope'"),
    (dict(problem_params={"constants": -1}), "constants"),
    (dict(population=0), "population 0"),
    (dict(max_creation_depth=0), "MaxCreation"),
    (dict(front_tolerance=-0.1), "front_tolerance must be a finite number"),
    (dict(front_tolerance=float("nan")), "front_tolerance"),
    (dict(front_tolerance="0.1"), "front_tolerance"),
    (dict(constants="real", tune=2, tune_share=0), "tune-share"),
    (dict(constants="real", tune=2, tune_rows=2.5), "tune-rows"),
    (dict(stop_on_exact=-1), "stop_on_exact must be True, False or a whole"),
    (dict(stop_on_exact=2.0), "stop_on_exact"),
    (dict(stop_on_exact="5"), "stop_on_exact"),
    (dict(stop_on_exact=2**31), "stop_on_exact"),
])
def test_bad_settings(keywords, message):
    with pytest.raises(ValueError, match=message):
        kelvra.KelvraRegressor(**keywords).fit(sample(10, 1), np.zeros(10))


def test_column_names_that_are_no_variables_are_mapped():
    X = sample(30, 6)
    frame = pd.DataFrame(X, columns=["a b", "sin"])
    model = kelvra.KelvraRegressor(population=30, generations=1,
                                   random_state=1).fit(frame, X[:, 0])
    assert model.variable_names_ == ["a_b", "sin_"]
    three = np.random.default_rng(7).uniform(-2, 2, size=(30, 3))
    frame = pd.DataFrame(three, columns=["a b", "a_b", "1x"])
    model = kelvra.KelvraRegressor(population=30, generations=1,
                                   random_state=1).fit(frame, X[:, 0])
    assert model.variable_names_ == ["a_b", "a_b_1", "_1x"]
    assert model.program_.variables == ["a_b", "a_b_1", "_1x"]
    # SymPy's expression is in the columns' own names.
    assert {str(s) for s in model.sympy().free_symbols} <= \
        {"a b", "a_b", "1x"}


def test_the_output_is_scaled_and_the_scale_kept():
    # y = 100 + 7 x0: x0 alone, scaled by a = 100, b = 7, fits exactly.
    X = sample(40, 8)
    y = 100 + 7 * X[:, 0]
    model = kelvra.KelvraRegressor(population=100, generations=3,
                                   functions="add,mul", constants=0,
                                   random_state=3).fit(X, y)
    best = model.record_["best"]
    assert best["r2"] == pytest.approx(1)
    assert best["rmse"] == pytest.approx(0, abs=1e-9)
    a, b = model.program_.scale
    chosen = model.record_["front"][model.front_index_]
    assert (chosen["scale"]["a"], chosen["scale"]["b"]) == (a, b)
    fresh = sample(50, 9)
    assert np.allclose(model.predict(fresh), 100 + 7 * fresh[:, 0],
                       rtol=0, atol=1e-8)
    # The scale travels with the program: pickled, and read back by hand.
    again = pickle.loads(pickle.dumps(model))
    assert again.program_.scale == (a, b)
    assert np.array_equal(again.predict(fresh), model.predict(fresh))
    read = kelvra.Program.parse(model.program_.prefix, "table",
                                model.program_.problem_params, scale=(a, b))
    assert np.array_equal(read.evaluate(fresh), model.predict(fresh))
    assert read.infix == model.program_.infix
    assert read.infix.startswith(repr(a) if a >= 0 else f"({a!r})")
    # Unscaled, the same program is a raw program.
    raw = kelvra.KelvraRegressor(population=100, generations=3,
                                 functions="add,mul", constants=0,
                                 scaling=False, random_state=3).fit(X, y)
    assert raw.program_.scale is None
    assert "scale" not in raw.record_["best"]


def test_sympy_simplifies_the_formula():
    sympy = pytest.importorskip("sympy")
    X = sample(40, 10)
    y = X[:, 0] * X[:, 0] + X[:, 1]
    model = kelvra.KelvraRegressor(population=300, generations=20,
                                   random_state=1).fit(X, y)
    x0, x1 = sympy.symbols("x0 x1")
    difference = sympy.simplify(model.sympy(protected=False) -
                                (x0 ** 2 + x1))
    assert float(abs(difference.subs({x0: 0.7, x1: -1.3}))) < 1e-9


def test_the_constants_are_a_grid_over_the_datas_range():
    # 101 constants over [-5, 5]: steps of 0.1, 0 and 1 among them, as the
    # regressor takes them for X up to 4.2 in magnitude.
    params = {"constants": 101, "constant-range": 5}
    program = kelvra.Program.parse("( + ( * 0.3 x ) ( - 1 -5 ) )", "table",
                                   params)
    assert program.infix == "0.3 * x + 1 - (-5)"
    assert program.evaluate(np.array([[2.0]]))[0] == pytest.approx(6.6)
    with pytest.raises(ValueError):
        kelvra.Program.parse("( + x 0.25 )", "table", params)
    X = np.array([[4.2, -1.0], [0.5, 2.0], [1.0, 1.0]])
    model = kelvra.KelvraRegressor(population=20, generations=1,
                                   constants=101, constant_range=None,
                                   random_state=1).fit(X, X[:, 0])
    assert model.program_.problem_params["constant-range"] == "5.0"
    # The default's two constants are -1 and 1, whatever the data.
    default = kelvra.KelvraRegressor(population=20, generations=1,
                                     random_state=1).fit(X, X[:, 0])
    params = default.program_.problem_params
    for constant in ("-1", "1"):
        kelvra.Program.parse(f"( + x0 {constant} )", "table", params)
    with pytest.raises(ValueError):
        kelvra.Program.parse("( + x0 0 )", "table", params)


def test_the_defaults_write_a_logarithm_of_x_plus_1_exactly():
    # log(x + 1) + log(x^2 + 1) on [0, 2] (nguyen-7) is rlog(x0 + 1) +
    # rlog(x0 * x0 + 1) in the default's functions and constants, which
    # the defaults find: the model is the formula outside the training
    # range too.
    rng = np.random.default_rng(1)
    X = rng.uniform(0, 2, size=(100, 1))
    y = np.log(X[:, 0] + 1) + np.log(X[:, 0] ** 2 + 1)
    model = kelvra.KelvraRegressor(random_state=3).fit(X, y)
    fresh = np.linspace(0, 10, 50).reshape(-1, 1)
    assert np.allclose(model.predict(fresh),
                       np.log(fresh[:, 0] + 1) + np.log(fresh[:, 0] ** 2 + 1),
                       rtol=0, atol=1e-9)


def test_n_jobs_gives_the_same_program():
    X = sample(3000, 8)
    y = X[:, 0] * X[:, 1] + X[:, 1]
    fitted = [kelvra.KelvraRegressor(population=60, generations=3,
                                     random_state=4, n_jobs=n).fit(X, y)
              for n in (None, 1, 4, -1)]
    fresh = sample(500, 9)
    first = fitted[0]
    for model in fitted[1:]:
        assert model.program_.prefix == first.program_.prefix
        assert np.array_equal(model.predict(fresh), first.predict(fresh))
        assert model.history_.equals(first.history_)
    assert kelvra.KelvraRegressor(n_jobs=4).get_params()["n_jobs"] == 4


@pytest.mark.parametrize("n_jobs", [0, 1.5, "4", True])
def test_n_jobs_other_than_a_count_is_refused(n_jobs):
    with pytest.raises(ValueError, match="n_jobs"):
        kelvra.KelvraRegressor(n_jobs=n_jobs).fit(sample(10, 1), np.zeros(10))


def test_targets_whose_squared_errors_overflow_are_refused():
    """Ten targets of 1e154 make every program's sum of squared errors
    infinite (10 * 1e308); 1e150 is still measured. Unscaled: scaled,
    targets that are all equal are fitted exactly by their mean."""
    X = np.arange(10.0).reshape(-1, 1)
    for scale, fits in [(1e150, True), (1e154, False), (1.7e308, False)]:
        y = np.full(10, scale)
        model = kelvra.KelvraRegressor(population=30, generations=1,
                                       random_state=1, scaling=False)
        if fits:
            model.fit(X, y)
            assert np.isfinite(model.record_["best"]["fitness"])
            assert np.isfinite(model.score(X, y))
            continue
        with pytest.raises(ValueError, match="overflow double precision"):
            model.fit(X, y)
        assert not hasattr(model, "program_")


def test_an_nsga2_fit_has_its_front_as_a_data_frame():
    X = sample(40, 8)
    y = X[:, 0] * X[:, 0] + X[:, 1]
    model = kelvra.KelvraRegressor(
        population=200, generations=8, random_state=2,
        breed={"loop": "nsga2", "crossover": 0.9, "mutation": 0.1}).fit(X, y)
    front = model.pareto_front_
    record = model.record_["front"]
    assert list(front.columns) == ["fitness", "length", "r2", "nmse",
                                   "infix", "formula", "prefix", "program"]
    assert list(front.formula) == [m["formula"] for m in record]
    assert list(front.fitness) == [m["fitness"] for m in record]
    assert list(front.length) == [m["length"] for m in record]
    # Non-dominated: along the front the error falls as the length grows.
    assert list(front.fitness) == sorted(front.fitness)
    assert list(front.length) == sorted(front.length, reverse=True)
    assert model.record_["breeding"]["loop"] == "nsga2"
    # The documented choice: the shortest within 5% of the best error.
    within = front[front.fitness <= 1.05 * front.fitness.min()]
    model.use_front_member(within.length.idxmin())
    chosen = front.program[within.length.idxmin()]
    assert model.program_.prefix == chosen.prefix
    assert model.front_index_ == within.length.idxmin()
    assert np.array_equal(model.predict(X), chosen.evaluate(X))
    # The shortest member is the last; its error is the record's.
    model.use_front_member(len(front) - 1)
    error = np.sqrt(np.mean((model.predict(X) - y) ** 2))
    assert error == pytest.approx(front.fitness.iloc[-1], rel=1e-12)


def test_breeding_settings_are_checked_and_recorded():
    X = sample(20, 9)
    y = X[:, 0]
    plain = kelvra.KelvraRegressor(population=50, generations=2,
                                   random_state=2,
                                   breed={"loop": "steady"}).fit(X, y)
    assert plain.pareto_front_ is None and plain.front_index_ is None
    assert plain.program_.prefix == plain.record_["best"]["prefix"]
    with pytest.raises(ValueError, match="use_front_member: this model has "
                                         "no front"):
        plain.use_front_member(0)
    with pytest.raises(ValueError, match="parsimony must be a finite "
                                         "decimal of at least 0"):
        kelvra.KelvraRegressor(population=50, generations=2, random_state=2,
                               breed={"parsimony": -1}).fit(X, y)
    with pytest.raises(TypeError, match="breed must be a dict"):
        kelvra.run("koza-1", 20, 1, seed=1, breed=["loop=nsga2"])
    with pytest.raises(TypeError, match="breed must be a dict"):
        kelvra.KelvraRegressor(breed=["loop=nsga2"]).fit(X, y)
    # The default loop refuses parsimony, and says so.
    with pytest.raises(ValueError, match="parsimony must be 0 with "
                                         "loop=nsga2"):
        kelvra.KelvraRegressor(population=50, generations=2, random_state=2,
                               breed={"parsimony": 1e-3}).fit(X, y)
    limited = kelvra.KelvraRegressor(
        population=50, generations=3, random_state=2,
        breed={"loop": "steady", "max-length": 9,
               "parsimony": 1e-3}).fit(X, y)
    assert limited.record_["breeding"]["max-length"] == 9
    assert limited.record_["breeding"]["parsimony"] == 1e-3
    assert limited.program_.length <= 9


# A front as each member's training NMSE (1 - R^2) and length; the row
# chosen by hand.
@pytest.mark.parametrize("nmse,length,tolerance,chosen", [
    # 0.5004 is within 0.1% of 0.5, 0.504 within 1% only.
    ([0.5, 0.5004, 0.504, 0.9], [20, 12, 7, 1], 0.001, 1),
    ([0.5, 0.5004, 0.504, 0.9], [20, 12, 7, 1], 0.01, 2),
    ([0.5, 0.5004, 0.504, 0.9], [20, 12, 7, 1], 0, 0),
    ([0.5, 0.5004, 0.504, 0.9], [20, 12, 7, 1], 1, 3),
    # Exact fits differ by rounding only: the shortest is as exact, and an
    # error of 1e-6 is no exact fit however large the tolerance's share.
    ([1e-31, 4e-29, 1e-6], [9, 3, 1], 0.5, 1),
    # Rows in another measure's order: the least error is not first.
    ([0.2, 0.05, 0.0504], [12, 10, 6], 0.01, 2),
    # An error that is not a number is never within; with none, the first.
    ([0.5, float("nan")], [6, 1], 10, 0),
    ([float("nan"), float("nan")], [6, 1], 0.1, 0),
])
def test_the_model_is_the_shortest_member_near_the_best(nmse, length,
                                                        tolerance, chosen):
    from kelvra.regressor import _front_choice
    assert _front_choice(nmse, length, tolerance) == chosen


def test_the_default_fit_takes_its_model_from_the_front():
    rng = np.random.default_rng(10)
    X = rng.uniform(-2, 2, size=(60, 2))
    y = X[:, 0] * X[:, 1] + 0.3 * X[:, 0] ** 3 + rng.normal(0, 0.5, 60)
    fits = {tolerance: kelvra.KelvraRegressor(
        population=200, generations=10, random_state=4,
        front_tolerance=tolerance).fit(X, y) for tolerance in (0, 0.2)}
    for tolerance, model in fits.items():
        assert model.record_["breeding"]["loop"] == "nsga2"
        front = model.pareto_front_
        row = model.front_index_
        assert model.program_.prefix == front.prefix[row]
        assert np.array_equal(model.predict(X),
                              front.program[row].evaluate(X))
        # The error from the training rows, independently of the record's.
        nmse = [np.mean((p.evaluate(X) - y) ** 2) / np.var(y)
                for p in front.program]
        assert nmse == pytest.approx(list(front.nmse), rel=1e-9)
        assert list(front.r2) == pytest.approx(list(1 - front.nmse))
        within = front.nmse <= (1 + tolerance) * front.nmse.min()
        assert within[row]
        assert front.length[row] == front.length[within].min()
    # With no tolerance the model is the run's best.
    assert fits[0].program_.prefix == fits[0].record_["best"]["prefix"]
    assert fits[0.2].program_.length < fits[0].program_.length


def test_real_constants_are_tuned_to_the_line():
    X = sample(30, 7)
    y = 2.5 * X[:, 0] - 0.75
    model = kelvra.KelvraRegressor(population=60, generations=3,
                                   functions="add,mul", scaling=False,
                                   constants="real", tune=10,
                                   random_state=3).fit(X, y)
    parameters = model.record_["problem"]["parameters"]
    assert (parameters["constants"], parameters["tune"]) == ("real", "10")
    assert model.score(X, y) == pytest.approx(1.0)
    assert model.get_params()["tune_write"] == "lamarckian"


@pytest.mark.parametrize("sparse", [{}, {"tune_share": 0.5, "tune_rows": 12}])
def test_a_baldwinian_models_predictions_are_its_tuned_fitness(sparse):
    # A ratio of the variables' weights that scaling cannot make: the
    # program's constants are tuned for each measure, not in the program;
    # with a share tuned on the first rows, the model is tuned (or left) as
    # it was in the run.
    X = sample(30, 8)
    y = X[:, 0] + 2.7 * X[:, 1]
    model = kelvra.KelvraRegressor(population=40, generations=2,
                                   functions="add,mul", constants="real",
                                   tune=4, tune_write="baldwinian",
                                   random_state=4, **sparse).fit(X, y)
    parameters = model.record_["problem"]["parameters"]
    if sparse:
        assert (parameters["tune-share"], parameters["tune-rows"]) == \
            ("0.5", "12")
    rmse = np.sqrt(np.mean((model.predict(X) - y) ** 2))
    front = model.pareto_front_
    assert rmse == pytest.approx(front.fitness[model.front_index_],
                                 rel=1e-9, abs=1e-12)
    # Every member of the front predicts as it was measured.
    for program, fitness in zip(front.program, front.fitness):
        assert np.sqrt(np.mean((program.evaluate(X) - y) ** 2)) == \
            pytest.approx(fitness, rel=1e-9, abs=1e-12)
    again = pickle.loads(pickle.dumps(model))
    assert np.array_equal(again.predict(X), model.predict(X))


@pytest.mark.parametrize("measure", ["rmse", "mse", "nmse", "r2", "sae"])
def test_a_run_ends_at_an_exact_fit_in_every_measure(measure):
    # y = x0 * x1 is a 3-node program that the first generations find.
    X = sample(80, 12)
    X = np.column_stack([X[:, 0], X[:, 0] * 0.5 + 1])
    y = X[:, 0] * X[:, 1]
    # (By name: 0 and False are one key of a dict.)
    fits = {str(exact): kelvra.KelvraRegressor(
        population=200, generations=40, random_state=5, stop_on_exact=exact,
        problem_params={"measure": measure}).fit(X, y)
        for exact in (True, 0, 4, False)}
    stopped, whole = fits["True"], fits["False"]
    assert whole.record_["generations_run"] == 40
    assert stopped.record_["generations_run"] < 36
    # 0 is True; 4 breeds exactly 4 generations more, the same run.
    assert fits["0"].record_ == {
        **stopped.record_, "wall_seconds": fits["0"].record_["wall_seconds"]}
    later = fits["4"].record_
    assert later["target_generation"] == stopped.record_["generations_run"]
    assert later["generations_run"] == later["target_generation"] + 4
    assert later["stop_after_target"] == 4
    assert list(fits["4"].history_.best_fitness) == \
        list(whole.history_.best_fitness[:len(fits["4"].history_)])
    # Stopped at the first generation whose best fits to the rounding:
    # R^2 at least 1 - 1e-12 by the rows themselves.
    best = stopped.record_["best"]
    assert best["generation"] == stopped.record_["generations_run"]
    assert 1 - np.mean((stopped.predict(X) - y) ** 2) / np.var(y) >= 1 - 1e-12
    # Up to there the runs are the same run.
    assert list(stopped.history_.best_fitness) == \
        list(whole.history_.best_fitness[:len(stopped.history_)])
