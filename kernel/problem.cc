#include "kernel/problem.h"

NodeEvaluator EvaluateHook = nullptr;
NodePrinter PrintHook = nullptr;
