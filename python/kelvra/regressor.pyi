from typing import Any, Dict, Mapping, Optional, Union

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator, RegressorMixin

from . import Program

class KelvraRegressor(RegressorMixin, BaseEstimator):
    population: int
    generations: int
    functions: Optional[str]
    creation_type: int
    max_creation_depth: int
    max_crossover_depth: int
    mutation: int
    stop_on_target: bool
    stop_on_exact: Union[int, bool]
    random_state: Any
    params: Optional[Mapping[str, int]]
    problem_params: Optional[Mapping[str, Any]]
    scaling: bool
    constants: Union[int, str]
    constant_range: Optional[float]
    tune: int
    tune_write: str
    tune_share: float
    tune_rows: int
    breed: Optional[Mapping[str, Any]]
    front_tolerance: float
    verbose: bool
    n_jobs: Optional[int]
    program_: Program
    variable_names_: list
    pareto_front_: Optional[pd.DataFrame]
    front_index_: Optional[int]
    history_: pd.DataFrame
    record_: Dict[str, Any]
    n_features_in_: int
    feature_names_in_: np.ndarray
    def __init__(self, population: int = ..., generations: int = ...,
                 functions: Optional[str] = ..., creation_type: int = ...,
                 max_creation_depth: int = ..., max_crossover_depth: int = ...,
                 mutation: int = ..., stop_on_target: bool = ...,
                 stop_on_exact: Union[int, bool] = ...,
                 random_state: Any = ...,
                 params: Optional[Mapping[str, int]] = ...,
                 problem_params: Optional[Mapping[str, Any]] = ...,
                 scaling: bool = ..., constants: Union[int, str] = ...,
                 constant_range: Optional[float] = ...,
                 tune: int = ..., tune_write: str = ...,
                 tune_share: float = ..., tune_rows: int = ...,
                 breed: Optional[Mapping[str, Any]] = ...,
                 front_tolerance: float = ...,
                 verbose: bool = ...,
                 n_jobs: Optional[int] = ...) -> None: ...
    def use_front_member(self, index: int) -> "KelvraRegressor": ...
    def sympy(self, protected: bool = ...) -> Any: ...
    def latex(self) -> str: ...
    def fit(self, X: Any, y: Any) -> "KelvraRegressor": ...
    def predict(self, X: Any) -> np.ndarray: ...
