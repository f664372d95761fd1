#include "problems/benchmarks/ant.h"

#include "problems/benchmarks/text.h"

namespace benchmarks {

std::string ParseTrail(std::string_view text, const std::string& name,
                       Trail* trail) {
  Trail read;
  std::size_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::string_view row = TakeLine(text);
    const std::string where = name + ":" + std::to_string(line) + ":";
    if (row.empty()) {
      // Only blank lines may follow the last row.
      if (text.find_first_not_of("\r\n") == std::string_view::npos) break;
      return where + "1: expected a row of the trail, found an empty line";
    }
    if (row.size() > MaxTrailSide) {
      return where + "1: expected at most " + std::to_string(MaxTrailSide) +
             " cells in a row, found " + std::to_string(row.size());
    }
    if (read.Rows == 0) read.Columns = row.size();
    if (row.size() != read.Columns) {
      return where + "1: expected a row of " + std::to_string(read.Columns) +
             " cells, as the first, found " + std::to_string(row.size());
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c] != '#' && row[c] != '.' && row[c] != '-') {
        return where + std::to_string(c + 1) +
               ": expected '#' (food), '.' (gap) or '-' (empty), found byte " +
               std::to_string(static_cast<unsigned char>(row[c]));
      }
      read.Food += row[c] == '#';
    }
    if (++read.Rows > MaxTrailSide) {
      return where + "1: expected at most " + std::to_string(MaxTrailSide) +
             " rows";
    }
    read.Cells += row;
  }
  if (read.Rows == 0) return name + ": expected a trail, found an empty file";
  // With nothing to eat every program would succeed at once.
  if (read.Food == 0)
    return name + ": expected food ('#') on the trail, found none";
  *trail = std::move(read);
  return std::string();
}

const std::vector<AntPrimitive>& AntPrimitives() {
  static const std::vector<AntPrimitive> primitives = {
      {AntOp::Move, "MOVE", 0},     {AntOp::Left, "LEFT", 0},
      {AntOp::Right, "RIGHT", 0},   {AntOp::IfFoodAhead, "IF-FOOD-AHEAD", 2},
      {AntOp::Progn2, "PROGN2", 2}, {AntOp::Progn3, "PROGN3", 3},
  };
  return primitives;
}

int AntArity(AntOp op) {
  switch (op) {
    case AntOp::IfFoodAhead:
    case AntOp::Progn2:
      return 2;
    case AntOp::Progn3:
      return 3;
    default:
      return 0;
  }
}

namespace {

// One ant on its own copy of the trail.
class Ant {
 public:
  Ant(const std::vector<AntOp>& program, const Trail& trail, int steps,
      bool keepPath)
      : program_(program),
        trail_(trail),
        food_(trail.Cells),
        ends_(program.size()),
        steps_(steps),
        keepPath_(keepPath) {
    std::size_t next = 0;
    MarkEnds(next);
    if (keepPath_) run_.Path.push_back(0);
  }

  AntRun Run() {
    int before = -1;
    while (!Done() && run_.StepsUsed != before) {
      before = run_.StepsUsed;
      Execute(0);
    }
    return run_;
  }

 private:
  bool Done() const {
    return run_.StepsUsed >= steps_ || run_.Eaten == trail_.Food;
  }

  // Records where the subtree starting at `next` ends, and moves past it.
  void MarkEnds(std::size_t& next) {
    const std::size_t node = next++;
    for (int i = 0; i < AntArity(program_[node]); ++i) MarkEnds(next);
    ends_[node] = next;
  }

  std::size_t Ahead() const {
    static const long rowStep[] = {0, 1, 0, -1}, columnStep[] = {1, 0, -1, 0};
    const long rows = static_cast<long>(trail_.Rows);
    const long columns = static_cast<long>(trail_.Columns);
    const long row = (static_cast<long>(row_) + rowStep[facing_] + rows) % rows;
    const long column =
        (static_cast<long>(column_) + columnStep[facing_] + columns) % columns;
    return static_cast<std::size_t>(row * columns + column);
  }

  void Step(AntOp op) {
    ++run_.StepsUsed;
    if (op == AntOp::Left) facing_ = (facing_ + 3) % 4;
    if (op == AntOp::Right) facing_ = (facing_ + 1) % 4;
    if (op != AntOp::Move) return;
    const std::size_t cell = Ahead();
    row_ = cell / trail_.Columns;
    column_ = cell % trail_.Columns;
    if (food_[cell] == '#') {
      food_[cell] = 'X';
      ++run_.Eaten;
    }
    if (keepPath_) run_.Path.push_back(cell);
  }

  void Execute(std::size_t node) {
    if (Done()) return;
    ++run_.NodesRun;
    const AntOp op = program_[node];
    const std::size_t first = node + 1;
    switch (op) {
      case AntOp::IfFoodAhead:
        Execute(food_[Ahead()] == '#' ? first : ends_[first]);
        break;
      case AntOp::Progn2:
      case AntOp::Progn3:
        Execute(first);
        Execute(ends_[first]);
        if (op == AntOp::Progn3) Execute(ends_[ends_[first]]);
        break;
      case AntOp::Nothing:
        break;
      default:
        Step(op);
    }
  }

  const std::vector<AntOp>& program_;
  const Trail& trail_;
  std::string food_;
  std::vector<std::size_t> ends_;
  const int steps_;
  const bool keepPath_;
  std::size_t row_ = 0, column_ = 0;
  int facing_ = 0;  // 0 east, 1 south, 2 west, 3 north
  AntRun run_;
};

}  // namespace

AntRun RunAnt(const std::vector<AntOp>& program, const Trail& trail, int steps,
              bool keepPath) {
  return Ant(program, trail, steps, keepPath).Run();
}

std::string DrawPath(const Trail& trail, const AntRun& run) {
  std::string cells = trail.Cells;
  for (const std::size_t cell : run.Path) {
    cells[cell] = trail.Cells[cell] == '#' ? 'X' : 'o';
  }
  std::string out;
  for (std::size_t r = 0; r < trail.Rows; ++r) {
    out += cells.substr(r * trail.Columns, trail.Columns) + "\n";
  }
  return out;
}

}  // namespace benchmarks
