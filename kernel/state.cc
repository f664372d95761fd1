#include "kernel/state.h"

#include "kernel/alloc.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "params/variables.h"

void ResetProcessState() {
  ResetRandomState();
  ResetProblemState();
  ResetPrimitiveSets();
  TreesPerGP = 0;
  ReleaseCreationBuffer();
  AllocationCount = 0;
  IndividualsEvaluated = 0;
  NodesEvaluated = 0;
}
