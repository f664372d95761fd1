// The island run: K kernel runs bred in turn on each process, each with
// the generator state of its own stream swapped in around its steps, the
// members exchanged between them through the link, and the files written
// by rank 0 from what every rank reports after each generation.

#include "tools/kelvra/island_run.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <numeric>
#include <set>
#include <sstream>

#include "kernel/fitness.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "kernel/version.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/run_parts.h"

namespace kelvra {

const char* const IslandCheckpointTag = "kelvra-islands";

namespace {

// Settings an island run's checkpoint keeps besides those of kelvra run.
constexpr const char* IslandsSetting = "islands";
// Holds the text of MigrationText, which ParseMigration reads back on a resume.
constexpr const char* MigrateSetting = "migrate";
// Holds the text of GeneratorText, kept in island 0's checkpoint alone, as there is one migration
// stream for the whole run.
constexpr const char* MigrationGeneratorSetting = "migration-generator";

// Plain data between the processes of one run, which share the machine
// type: values as their bytes, texts with their length before them.
class Packer {
 public:
  // Copies the object's bytes as they lie in memory, so T must be trivially copyable, and the
  // reader must ask for a type of the same size and layout at the same place. No type tags are
  // written.
  template <typename T>
  void Put(const T& value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // The length is a 64-bit number, so "abc" takes 8 + 3 = 11 bytes and a text may hold any byte,
  // newlines and zeros included.
  void Text(const std::string& text) {
    Put<std::uint64_t>(text.size());
    bytes_ += text;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads values back in the order a Packer put them. It keeps a reference to the bytes, not a copy,
// so the string must outlive the reader; a temporary must not be passed.
class Unpacker {
 public:
  explicit Unpacker(const std::string& bytes) : bytes_(bytes) {}
  template <typename T>
  T Get() {
    T value;
    // Copied rather than read through a cast pointer, because after a text of odd length the next
    // value need not be aligned for its type.
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string Text() {
    const std::size_t size = Get<std::uint64_t>();
    std::string text = bytes_.substr(at_, size);
    at_ += size;
    return text;
  }
  bool Done() const { return at_ >= bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// One flag goes first and the value follows only when there is one, so an empty optional costs
// just the flag. GetOptional must be given the same T.
template <typename T>
void PutOptional(Packer& out, const std::optional<T>& value) {
  out.Put<bool>(value.has_value());
  if (value) out.Put(*value);
}

template <typename T>
std::optional<T> GetOptional(Unpacker& in) {
  if (!in.Get<bool>()) return std::nullopt;
  return in.Get<T>();
}

// The order of the fields here is the format: GetProgram reads them in the same order with the
// types spelled out, so a field added or retyped in one must be changed in the other.
void PutProgram(Packer& out, const BestProgram& p) {
  out.Put(p.Fitness);
  out.Put(p.Length);
  out.Put(p.Depth);
  out.Put(p.Generation);
  out.Text(p.Prefix);
  out.Text(p.Infix);
  PutOptional(out, p.TestFitness);
  PutOptional(out, p.Scale);
  PutOptional(out, p.Training);
  PutOptional(out, p.Test);
}

BestProgram GetProgram(Unpacker& in) {
  BestProgram p;
  p.Fitness = in.Get<double>();
  p.Length = in.Get<std::uint32_t>();
  p.Depth = in.Get<std::uint32_t>();
  p.Generation = in.Get<std::int64_t>();
  p.Prefix = in.Text();
  p.Infix = in.Text();
  p.TestFitness = GetOptional<double>(in);
  p.Scale = GetOptional<LinearScale>(in);
  p.Training = GetOptional<FitQuality>(in);
  p.Test = GetOptional<FitQuality>(in);
  return p;
}

// Writes the number of trees, then for each tree its node count and nodes, and last the fitness
// and length. GetImage relies on the counts coming before what they count, since it sizes its
// vectors from them.
void PutImage(Packer& out, const IndividualImage& image) {
  out.Put<std::uint64_t>(image.Trees.size());
  for (const TreeImage& tree : image.Trees) {
    out.Put<std::uint64_t>(tree.size());
    for (const NodeImage& node : tree) {
      out.Put(node.Value);
      // Both flags share one byte: 1 for a child, 2 for a next node, so a node with both is
      // written as 3.
      out.Put<std::uint8_t>((node.HasChild ? 1 : 0) | (node.HasNext ? 2 : 0));
    }
  }
  out.Put(image.Fitness);
  out.Put(image.Length);
}

// Rebuilds what PutImage wrote. The reads inside the loops move the reader forward, so their order
// matters as much as their types.
IndividualImage GetImage(Unpacker& in) {
  IndividualImage image;
  image.Trees.resize(in.Get<std::uint64_t>());
  for (TreeImage& tree : image.Trees) {
    tree.resize(in.Get<std::uint64_t>());
    for (NodeImage& node : tree) {
      node.Value = in.Get<std::uint32_t>();
      const std::uint8_t flags = in.Get<std::uint8_t>();
      node.HasChild = (flags & 1) != 0;
      node.HasNext = (flags & 2) != 0;
    }
  }
  image.Fitness = in.Get<double>();
  image.Length = in.Get<std::uint32_t>();
  return image;
}

// A value from 0 to n - 1 from the generator: one draw when n is within
// its range of 243000 values, else two.
std::uint32_t DrawBelow(std::uint32_t n) {
  // How many draws are made depends on n alone, never on the values drawn, so processes that pass
  // the same n stay in step. n must not be 0, as it is the divisor.
  if (n <= 243000) return gplrand() % n;
  // The first draw has its own statement because the order of two calls within one expression is
  // not fixed. The product needs 64 bits. For n = 300000, draws of 2 and then 5 give 486005, and
  // the remainder is 186005.
  const std::uint64_t high = gplrand();
  return static_cast<std::uint32_t>((high * 243000 + gplrand()) % n);
}

// `count` distinct values below `n`, drawn in turn (a value drawn again is
// drawn once more).
std::vector<std::uint32_t> DrawDistinct(std::uint32_t count, std::uint32_t n) {
  // count must be at most n, or the loop never ends. IslandOptions refuses a migrant count above
  // the population, and Migrate caps the arrivals at it. The vector keeps the order of drawing,
  // which the set alone would lose.
  std::vector<std::uint32_t> drawn;
  std::set<std::uint32_t> seen;
  while (drawn.size() < count) {
    const std::uint32_t value = DrawBelow(n);
    if (seen.insert(value).second) drawn.push_back(value);
  }
  return drawn;
}

// True when (fitness a, length a, index a) comes before b: the better
// fitness in the problem's order, then the shorter, then the lower index.
bool Before(double fitnessA, std::uint32_t lengthA, std::uint32_t a,
            double fitnessB, std::uint32_t lengthB, std::uint32_t b) {
  // Fitness is compared both ways, so two values of which neither is better count as a tie and go
  // on to the length. The index settles what is left, so no two different members are equal and a
  // sort has just one possible result.
  const FitnessOrder order = TheProblem().Order;
  if (IsBetter(order, fitnessA, fitnessB)) return true;
  if (IsBetter(order, fitnessB, fitnessA)) return false;
  if (lengthA != lengthB) return lengthA < lengthB;
  return a < b;
}

// The members of `population` in that order, best first.
std::vector<std::uint32_t> RankedMembers(Population& population) {
  // Sorts indices and leaves the population itself alone; the results are positions that
  // MemberImage and ReplaceMember take.
  std::vector<std::uint32_t> ranked(population.PopulationSize);
  std::iota(ranked.begin(), ranked.end(), 0u);
  const GP* members = population.Members;
  std::sort(ranked.begin(), ranked.end(),
            [members](std::uint32_t a, std::uint32_t b) {
              return Before(members[a].Fitness, members[a].Length, a,
                            members[b].Fitness, members[b].Length, b);
            });
  return ranked;
}

// The island whose program of `fitness` and `length` in the islands' rows
// comes first.
std::uint32_t FirstIsland(const std::vector<GenerationStats>& rows,
                          double GenerationStats::*fitness,
                          std::uint32_t GenerationStats::*length) {
  // The two member pointers pick which pair of columns is compared. rows must not be empty. With
  // equal fitness and lengths 9, 7, 7 the result is island 1, as the index breaks the tie between
  // 1 and 2.
  std::uint32_t best = 0;
  for (std::uint32_t i = 1; i < rows.size(); ++i) {
    if (Before(rows[i].*fitness, rows[i].*length, i, rows[best].*fitness,
               rows[best].*length, best))
      best = i;
  }
  return best;
}

// The island whose generation's best comes first, and the one whose best
// of the run does.
std::uint32_t BestOfGeneration(const std::vector<GenerationStats>& rows) {
  return FirstIsland(rows, &GenerationStats::BestFitness,
                     &GenerationStats::BestLength);
}

std::uint32_t BestOfRunIsland(const std::vector<GenerationStats>& rows) {
  return FirstIsland(rows, &GenerationStats::BestOfRunFitness,
                     &GenerationStats::BestOfRunLength);
}

// The row of the whole run from the islands' rows of one generation: the
// evaluations added up, the best of the island whose best comes first, the
// means of the islands' averages, and the best of the run likewise.
GenerationStats CombinedRow(const std::vector<GenerationStats>& rows) {
  GenerationStats row;
  row.Generation = rows.front().Generation;
  // The sums are kept in double and narrowed to float once, after the division. The islands all
  // have the same population size, so the plain mean of their averages is the mean over all
  // members: 2.0 and 4.0 give 3.0.
  double fitness = 0;
  double length = 0;
  for (const GenerationStats& island : rows) {
    row.Evaluations += island.Evaluations;
    row.NodeCaseEvaluations += island.NodeCaseEvaluations;
    fitness += island.AverageFitness;
    length += island.AverageLength;
  }
  const GenerationStats& best = rows[BestOfGeneration(rows)];
  row.BestFitness = best.BestFitness;
  row.BestLength = best.BestLength;
  row.AverageFitness = static_cast<float>(fitness / rows.size());
  row.AverageLength = static_cast<float>(length / rows.size());
  // This may be another island than the one with the generation's best, so the two pairs of
  // columns are looked up apart.
  const GenerationStats& bestOfRun = rows[BestOfRunIsland(rows)];
  row.BestOfRunFitness = bestOfRun.BestOfRunFitness;
  row.BestOfRunLength = bestOfRun.BestOfRunLength;
  return row;
}

// Writes the words that ReadGenerator expects, separated by single spaces: the three states, then
// the table slots in order.
std::string GeneratorText(const GeneratorState& state) {
  std::string text = std::to_string(state.State1) + " " +
                     std::to_string(state.State2) + " " +
                     std::to_string(state.State3);
  for (const double slot : state.Table) text += " " + ShortestNumber(slot);
  return text;
}

// Accepts exactly 100 words, 3 states and 97 table slots. On false the state may be partly
// overwritten, so a caller must not go on with it; both callers throw.
bool ReadGenerator(const std::string& text, GeneratorState& state) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.size() != 100) return false;
  std::uint32_t* states[] = {&state.State1, &state.State2, &state.State3};
  for (int k = 0; k < 3; ++k) {
    const std::optional<std::uint64_t> value =
        ParseWhole(words[static_cast<std::size_t>(k)], 0, 259199);
    if (!value) return false;
    *states[k] = static_cast<std::uint32_t>(*value);
  }
  for (std::size_t j = 0; j < 97; ++j) {
    // The table starts after the three states, so slot 0 is word 3 and slot 96 is word 99.
    const std::string& word = words[j + 3];
    double value = 0;
    const std::from_chars_result read =
        std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up, so "0.5x" is refused. The range test is written as a
    // negation so that a NaN, for which both comparisons are false, is refused too.
    if (read.ec != std::errc() || read.ptr != word.data() + word.size() ||
        !(value >= 0 && value < 1))
      return false;
    state.Table[j] = value;
  }
  return true;
}

// For example "run", 2 and "b.dat" give "run-2b.dat".
std::string IslandFileName(const std::string& name, std::uint32_t island,
                           const char* suffix) {
  return name + "-" + std::to_string(island) + suffix;
}

// Names an island's file in the checkpoint's marks, for example "island-2-report".
std::string IslandRole(std::uint32_t island, const char* what) {
  return "island-" + std::to_string(island) + "-" + what;
}

}  // namespace

// Returns an empty text on success, else the problem for the caller to put into its own message.
// Settings are written as the pairs are read, so after a problem some may already be changed. Keys
// left out keep the values that settings came with, and of a repeated key the last one counts.
std::string ParseMigration(const std::string& text, IslandSettings& settings) {
  bool every = false;
  bool count = false;
  std::size_t from = 0;
  // The last pair sets from to one past the size, which ends the loop. The comparison allows
  // equality so that a trailing comma is noticed: in "every=5," from becomes 8, the size, and one
  // more pass finds an empty pair and refuses it. An empty text is refused in the same way.
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    const std::string pair = text.substr(from, comma - from);
    from = comma + 1;
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      return "'" + pair + "' is not KEY=VALUE";
    }
    const std::string key = pair.substr(0, equals);
    const std::string value = pair.substr(equals + 1);
    // Checks value against the two words a key allows and reports through isSecond which one it
    // was. Any other word leaves isSecond as it is and returns a message.
    const auto choice = [&](const char* first, const char* second,
                            bool& isSecond) -> std::string {
      if (value == first) {
        isSecond = false;
      } else if (value == second) {
        isSecond = true;
      } else {
        return key + " must be " + first + " or " + second + ", found '" +
               value + "'";
      }
      return "";
    };
    bool second = false;
    std::string problem;
    if (key == "every" || key == "count") {
      const std::optional<std::uint64_t> number =
          ParseWhole(value, 1, LargestRunCount);
      if (!number) {
        return key + " must be a whole number from 1 to " +
               std::to_string(LargestRunCount) + ", found '" + value + "'";
      }
      if (key == "every") {
        settings.Every = static_cast<std::int64_t>(*number);
        every = true;
      } else {
        settings.Count = static_cast<std::uint32_t>(*number);
        count = true;
      }
    } else if (key == "topology") {
      problem = choice("ring", "random", second);
      // Set even when choice found a problem; that does no harm, as the problem is returned at the
      // end of this pass.
      settings.Topology =
          second ? MigrationTopology::Random : MigrationTopology::Ring;
    } else if (key == "select") {
      problem = choice("best", "random", second);
      settings.Select = second ? MigrantChoice::Random : MigrantChoice::Best;
    } else if (key == "replace") {
      problem = choice("worst", "random", second);
      settings.Replace = second ? MigrantPlace::Random : MigrantPlace::Worst;
    } else {
      return "no key '" + key +
             "'; the keys are every, count, topology, select, replace";
    }
    if (!problem.empty()) return problem;
  }
  // These two must be given; the other three keys may be left out.
  if (!every || !count) return "every=G and count=M are both needed";
  return "";
}

// Spells out all five keys, chosen or not, so that ParseMigration gets the same settings back from
// a checkpoint even if a default should change.
std::string MigrationText(const IslandSettings& s) {
  return "every=" + std::to_string(s.Every) +
         ",count=" + std::to_string(s.Count) + ",topology=" +
         (s.Topology == MigrationTopology::Ring ? "ring" : "random") +
         ",select=" + (s.Select == MigrantChoice::Best ? "best" : "random") +
         ",replace=" + (s.Replace == MigrantPlace::Worst ? "worst" : "random");
}

// Turns the two option texts into settings and throws UsageError for combinations that cannot run.
// An empty islands text leaves Islands at its default, and a migrate text is then refused. A
// single island may go without migrate, as it has no partner; two or more need it.
IslandSettings IslandOptions(const std::string& islands,
                             const std::string& migrate,
                             std::uint64_t population, BreedingLoop loop) {
  IslandSettings settings;
  if (!islands.empty()) {
    const std::optional<std::uint64_t> count =
        ParseWhole(islands, 1, LargestIslands);
    if (!count) {
      throw UsageError("--islands '" + islands +
                       "' is not a whole number from 1 to " +
                       std::to_string(LargestIslands));
    }
    settings.Islands = static_cast<std::uint32_t>(*count);
  } else if (!migrate.empty()) {
    throw UsageError("--migrate is for an island run: give --islands K");
  }
  if (!migrate.empty()) {
    if (const std::string problem = ParseMigration(migrate, settings);
        !problem.empty()) {
      throw UsageError("--migrate '" + migrate + "': " + problem);
    }
    // Migrate takes this many different members from each island, so there must be at least that
    // many.
    if (settings.Count > population) {
      throw UsageError("--migrate '" + migrate + "': count " +
                       std::to_string(settings.Count) +
                       " is above the population of an island (" +
                       std::to_string(population) + ")");
    }
  } else if (settings.Islands > 1) {
    throw UsageError("--islands " + islands +
                     " needs --migrate every=G,count=M");
  }
  if (settings.Islands > 0 && loop == BreedingLoop::Nsga2) {
    throw UsageError("--islands: loop=nsga2 keeps one front, not islands");
  }
  return settings;
}

// Island 0 gets the run's own seed. The sum is unsigned and wraps round on overflow. Seed 1 gives
// 1, 7920 and 15839 for islands 0, 1 and 2. Open also calls it with the island count, one past the
// last island, to seed the migration stream.
std::uint32_t IslandSeed(std::uint32_t seed, std::uint32_t island) {
  return seed + 7919u * island;
}

bool IsIslandCheckpoint(const std::string& text) {
  // The space belongs to the comparison, so a longer word that merely starts with the tag does not
  // match. A text shorter than the tag compares unequal.
  const std::string tag = std::string(IslandCheckpointTag) + " ";
  return text.compare(0, tag.size(), tag) == 0;
}

// Returns an empty text on success, else what is wrong. The sections must follow one another
// exactly, since each one's start is worked out from the length of the one before. After a problem
// the checkpoint holds just the islands decoded so far.
std::string DecodeIslandCheckpoint(const std::string& text,
                                   IslandCheckpoint& checkpoint) {
  // "kelvra-islands 1 K\n", then K times: the length of an island's
  // checkpoint on a line, and that checkpoint.
  std::size_t end = text.find('\n');
  if (end == std::string::npos) return "the first line is cut short";
  std::istringstream head(text.substr(0, end));
  std::string tag, format, count;
  // A word that the line lacks stays empty and is refused by the checks below.
  head >> tag >> format >> count;
  if (tag != IslandCheckpointTag || format != "1") {
    return "not an island run's checkpoint of format 1";
  }
  const std::optional<std::uint64_t> islands = ParseWhole(count, 1, 1u << 20);
  if (!islands) return "the island count '" + count + "' is not a number";
  std::size_t at = end + 1;
  checkpoint.Islands.clear();
  for (std::uint64_t i = 0; i < *islands; ++i) {
    end = text.find('\n', at);
    // The size is capped at the length of the whole text, which keeps the sum in the next check
    // from overflowing. Without a newline there is no size, and the check stops before it uses
    // end.
    const std::optional<std::uint64_t> size =
        end == std::string::npos
            ? std::nullopt
            : ParseWhole(text.substr(at, end - at), 1, text.size());
    if (!size || end + 1 + *size > text.size()) {
      return "island " + std::to_string(i) + "'s checkpoint is cut short";
    }
    Checkpoint island;
    std::string message;
    if (DecodeCheckpoint(std::string_view(text).substr(end + 1, *size), island,
                         message) != CheckpointProblem::None) {
      return "island " + std::to_string(i) + ": " + message;
    }
    checkpoint.Islands.push_back(std::move(island));
    // The next length line begins right after this section, with no separator between them. A
    // section of 40 bytes whose length line ends at position 20 runs from 21 to 60, and the next
    // line starts at 61.
    at = end + 1 + *size;
  }
  if (at != text.size()) return "text follows the last island's checkpoint";
  return "";
}

// Returns the settings of the run and fills islands on the way. It also checks what Open later
// uses without a test of its own: the migration generator and shortest settings, and that all
// islands stand at one generation.
RunSettings SettingsOfIslandCheckpoint(const std::string& path,
                                       const IslandCheckpoint& saved,
                                       std::int32_t generations,
                                       IslandSettings& islands) {
  // The settings are read as kelvra run's are; the result files are the
  // island run's own and are checked by CheckResultFiles.
  Checkpoint first = saved.Islands.front();
  // The name comes first because the file names set below are built from it.
  const std::string* name = first.Setting(NameSetting);
  if (name == nullptr) {
    throw CommandError(path + ": the checkpoint has no setting 'name'");
  }
  // Only the copy gets these marks; those in saved are left as they were.
  first.Files = {{ReportRole, *name + ".dat", 0, 0},
                 {BestTreesRole, *name + "b.dat", 0, 0},
                 {HistoryRole, *name + ".csv", 0, 0}};
  RunSettings settings = SettingsOfCheckpoint(path, first, generations);
  const std::string* count = first.Setting(IslandsSetting);
  const std::string* migrate = first.Setting(MigrateSetting);
  const std::optional<std::uint64_t> k =
      count == nullptr ? std::nullopt : ParseWhole(*count, 1, 1u << 20);
  // The order of the tests matters: migrate is checked for null before it is read, and
  // ParseMigration, which fills islands as a side effect, runs last.
  if (!k || *k != saved.Islands.size() || migrate == nullptr ||
      !ParseMigration(*migrate, islands).empty()) {
    throw CommandError(path +
                       ": the checkpoint's islands and migration settings "
                       "are missing or do not match its islands");
  }
  // ParseMigration does not touch the island count, so it is set here.
  islands.Islands = static_cast<std::uint32_t>(*k);
  // The islands must be those of one run, at one generation; island 0 holds
  // the migration stream and the shortest program.
  GeneratorState migration;
  const std::string* generator = first.Setting(MigrationGeneratorSetting);
  // The state read here is dropped; this is a check made early, and Open reads the text again when
  // it takes the run up.
  if (generator == nullptr || !ReadGenerator(*generator, migration) ||
      first.Setting(ShortestSetting) == nullptr) {
    throw CommandError(path +
                       ": the checkpoint's migration generator or shortest "
                       "program is missing or malformed");
  }
  for (std::uint32_t i = 0; i < islands.Islands; ++i) {
    const RunState& state = saved.Islands[i].Run;
    if (state.Generation != first.Run.Generation ||
        state.Seed != IslandSeed(first.Run.Seed, i)) {
      throw CommandError(path + ": island " + std::to_string(i) +
                         " is not of the run of island 0 at its generation");
    }
  }
  return settings;
}

// One island of this process: its kernel run, the streams that run writes to, and its share of the
// kernel's global state while another island has its turn. The streams are declared before Kernel,
// so Kernel is destroyed first and never outlives what it writes to.
struct IslandRun::Island {
  std::uint32_t Index = 0;
  // Has no buffer behind it, so whatever the kernel prints to the console is dropped; several
  // islands would otherwise mix their lines.
  std::ostream Console{nullptr};
  // Collects text in memory until GenerationPacket or Finish sends it to the writing process,
  // since the island may be on another one.
  std::ostringstream Report;
  std::ostringstream BestTrees;
  std::unique_ptr<Run> Kernel;
  // These three are current only while the island is not in its turn; between Enter and Leave the
  // kernel's globals hold the newer values.
  GeneratorState Generator;
  std::uint64_t Individuals = 0;
  std::uint64_t Nodes = 0;
};

// The open result files of one island. Only the writing process has these, in files_, where the
// position is the island's index.
struct IslandRun::Files {
  std::string ReportPath;
  std::string BestTreesPath;
  std::string HistoryPath;
  std::ofstream Report;
  std::ofstream BestTrees;
  std::ofstream History;
};

// Prepares names, the record and the kernel runs of this process's islands, but opens no result
// file and creates no population. Open does that, once the output names have been checked.
IslandRun::IslandRun(const RunSettings& settings, const IslandSettings& islands,
                     const GPVariables& parameters, IslandLink& link,
                     IslandResumePoint* resume)
    : settings_(settings),
      islandSettings_(islands),
      parameters_(parameters),
      link_(link),
      resume_(resume),
      start_(Clock::now()),
      chosen_(ChosenForRun(settings.Seed)),
      byHits_(chosen_.Instance->SuccessByHits),
      cases_(chosen_.Instance->CaseCount()),
      stopOnSignals_(StopOnSignals::Second::EndsTheProcess) {
  const std::uint32_t k = islands.Islands;
  record_ = BeginRecord(settings_, chosen_, parameters);
  record_.Islands.emplace();
  record_.Islands->Count = k;
  record_.Islands->Migration = MigrationText(islands);
  // The record lists all islands on each process, not just its own, so that it can be indexed by
  // island number anywhere.
  for (std::uint32_t i = 0; i < k; ++i) {
    IslandOfRun island;
    island.Seed = IslandSeed(settings_.Seed, i);
    island.ReportFile = IslandFileName(settings_.Name, i, ".dat");
    island.BestTreesFile = IslandFileName(settings_.Name, i, "b.dat");
    island.HistoryFile = IslandFileName(settings_.Name, i, ".csv");
    record_.Islands->Members.push_back(island);
  }
  // Island 0's files are named until Finish knows which island has the best program and puts that
  // one's in their place.
  record_.ReportFile = record_.Islands->Members[0].ReportFile;
  record_.BestTreesFile = record_.Islands->Members[0].BestTreesFile;
  recordName_ = settings_.Name + ".json";
  checkpointName_ = settings_.Name + ".ckpt";
  // A resumed run keeps its files beside its checkpoint, whatever folder the settings name. For a
  // new run without a folder the prefix is empty, which means the current directory.
  folder_ = resume_ != nullptr         ? FolderOf(resume_->Path)
            : settings_.Folder.empty() ? ""
                                       : settings_.Folder + "/";
  for (std::uint32_t i = 0; i < k; ++i) {
    if (!Mine(i)) continue;
    // Held by pointer because the kernel run is tied to the island's streams, whose addresses must
    // not change when islands_ grows.
    auto island = std::make_unique<Island>();
    island->Index = i;
    island->Kernel = std::make_unique<Run>(
        parameters_, IslandSeed(settings_.Seed, i),
        RunOutputs{island->Console, island->Report, island->BestTrees,
                   record_.Islands->Members[i].ReportFile,
                   record_.Islands->Members[i].BestTreesFile},
        false);
    island->Kernel->SetBreeding(settings_.Breeding);
    islands_.push_back(std::move(island));
  }
}

IslandRun::~IslandRun() = default;

// Deals the islands out in turn: with 5 islands on 2 processes, rank 0 has 0, 2 and 4 and rank 1
// has 1 and 3. Island 0 is thus on rank 0, which WriteCheckpoint depends on. With more processes
// than islands some have none, yet they must still join each exchange.
bool IslandRun::Mine(std::uint32_t island) const {
  return static_cast<int>(island % static_cast<std::uint32_t>(link_.Size())) ==
         link_.Rank();
}

// The kernel keeps its generator and evaluation counters in globals shared by all islands of the
// process. Each Enter needs a Leave after the work, or the next island's Enter overwrites the
// progress.
void IslandRun::Enter(Island& island) {
  RestoreGenerator(island.Generator);
  IndividualsEvaluated = island.Individuals;
  NodesEvaluated = island.Nodes;
}

void IslandRun::Leave(Island& island) {
  island.Generator = SaveGenerator();
  island.Individuals = IndividualsEvaluated;
  island.Nodes = NodesEvaluated;
}

// Adds the seconds from before a resume. Only the writing process loads those, so only its result
// covers the whole run.
double IslandRun::Elapsed() const {
  return earlierSeconds_ +
         std::chrono::duration<double>(Clock::now() - start_).count();
}

// Must come before the first Step. It checks the output names before any output is touched, then
// either takes up the saved islands or creates new ones. A new run ends it by reporting generation
// 0; a resumed one does not, as that generation was reported before. The broadcast and the
// exchange in here need every process to take part.
void IslandRun::Open() {
  const std::uint32_t k = islandSettings_.Islands;
  const std::string checkpointPath = folder_ + checkpointName_;
  if (Writes()) {
    for (std::uint32_t i = 0; i < k; ++i) {
      auto files = std::make_unique<Files>();
      const IslandOfRun& island = record_.Islands->Members[i];
      files->ReportPath = folder_ + island.ReportFile;
      files->BestTreesPath = folder_ + island.BestTreesFile;
      files->HistoryPath = folder_ + island.HistoryFile;
      files_.push_back(std::move(files));
    }
    FileSet check;
    for (const InputFile& input : settings_.Inputs) check.Input(input);
    for (const InputFile& input : ProblemInputs(chosen_)) check.Input(input);
    if (resume_ != nullptr)
      check.Input(resume_->Path, "read as the checkpoint");
    for (const auto& files : files_) {
      check.Output(files->ReportPath);
      check.Output(files->BestTreesPath);
      check.Output(files->HistoryPath);
    }
    check.Output(folder_ + record_.HistoryFile);
    check.Output(folder_ + recordName_);
    // On a resume this path is already listed as an input, so it is listed as an output for a new
    // run alone.
    if (resume_ == nullptr && settings_.CheckpointEvery > 0)
      check.Output(checkpointPath);
    if (settings_.CheckpointEvery > 0) check.Output(checkpointPath + ".tmp");
    if (const std::string failure = check.Check(); !failure.empty())
      throw CommandError(failure);
  }
  // Kept as a lambda because the two branches lock at different points: a resumed run after its
  // kernels are restored, a new one after its populations exist. A refusal in those earlier steps
  // therefore comes before any lock is taken.
  const auto lockOutputs = [&]() {
    std::vector<std::string> outputs = {folder_ + record_.HistoryFile};
    for (const auto& files : files_) {
      outputs.insert(outputs.end(), {files->ReportPath, files->BestTreesPath,
                                     files->HistoryPath});
    }
    for (const std::string& output : outputs) {
      if (const std::string failure = locks_.Lock(output); !failure.empty()) {
        // Gives up the locks already taken before the error leaves, so that a run refused halfway
        // does not hold on to some of the files.
        locks_.Abandon();
        throw CommandError(failure);
      }
    }
  };
  std::vector<GenerationStats> last(k);
  if (resume_ != nullptr) {
    IslandCheckpoint& saved = resume_->Saved;
    for (const auto& island : islands_) {
      const std::string refusal =
          island->Kernel->Restore(saved.Islands[island->Index].Run);
      if (!refusal.empty()) {
        throw CommandError(resume_->Path + ": island " +
                           std::to_string(island->Index) +
                           " cannot be taken up: " + refusal);
      }
      // Stores the restored generator and counters with the island before the next island's
      // restore replaces them in the globals.
      Leave(*island);
    }
    // Island 0 can speak for all, because SettingsOfIslandCheckpoint refuses islands at different
    // generations.
    generation_ = saved.Islands[0].Run.Generation;
    for (std::uint32_t i = 0; i < k; ++i) {
      last[i] = saved.Islands[i].Run.History.back();
    }
    bestIsland_ = BestOfRunIsland(last);
    lastRow_ = CombinedRow(last);
    if (!ReadGenerator(*saved.Islands[0].Setting(MigrationGeneratorSetting),
                       migration_)) {
      throw CommandError(resume_->Path +
                         ": the migration generator is not one");
    }
    // The rows of the whole run so far, for the target and the shortest.
    std::vector<GenerationStats> rows;
    // The bound is included because generation 0 has a row too: a run saved at generation 7 has 8
    // rows.
    for (std::int64_t g = 0; g <= generation_; ++g) {
      std::vector<GenerationStats> islands(k);
      for (std::uint32_t i = 0; i < k; ++i) {
        islands[i] = saved.Islands[i].Run.History[static_cast<std::size_t>(g)];
      }
      rows.push_back(CombinedRow(islands));
    }
    if (Writes()) {
      Checkpoint& first = saved.Islands[0];
      // The locks are held before PrepareResultFiles works on the files, so that no other run has
      // them in use meanwhile.
      lockOutputs();
      const std::string failure =
          PrepareResultFiles(first, resume_->Path,
                             static_cast<std::uint32_t>(settings_.Generations));
      if (!failure.empty()) throw CommandError(failure);
      // Later checkpoints carry on from the saved marks, which ExtendMark brings up to date.
      marks_ = first.Files;
      earlierSeconds_ =
          std::strtod(first.Setting(WallSecondsSetting)->c_str(), nullptr);
      for (const auto& files : files_) {
        OpenResultFile(files->Report, files->ReportPath, true);
        OpenResultFile(files->BestTrees, files->BestTreesPath, true);
        OpenResultFile(files->History, files->HistoryPath, true);
      }
      OpenResultFile(history_, folder_ + record_.HistoryFile, true);
      if (byHits_)
        record_.BestHits = HitsOfHistory(folder_ + record_.HistoryFile);
    }
    // The target as the rows (or, by hits, rank 0's history) reached it.
    std::string target;
    // Only the writing process may have the hits, which come from its history file, so it decides
    // alone and sends the answer round. If the processes disagreed on the target generation, Step
    // would end on some and not on others, and the rest would wait for them in the next exchange.
    // An empty text means not reached; "12" means generation 12.
    if (Writes()) {
      if (const std::optional<std::int64_t> reached =
              TargetGenerationOf(rows, record_, byHits_, cases_)) {
        target = std::to_string(*reached);
      }
    }
    target = link_.Broadcast(target);
    if (!target.empty()) record_.TargetGeneration = std::stoll(target);
    // The shortest program of the best fitness, as the checkpoint kept it.
    record_.Shortest = ShortestOfSetting(
        *saved.Islands[0].Setting(ShortestSetting), rows, generation_);
    if (!record_.Shortest) {
      throw CommandError(resume_->Path +
                         ": the checkpoint's setting 'shortest' is not a "
                         "generation's best program");
    }
    lastCheckpoint_ = generation_;
  } else {
    // A run refused while its populations are created leaves the files of
    // an earlier run of the same name as they were.
    for (const auto& island : islands_) {
      island->Kernel->CreatePopulation();
      Leave(*island);
    }
    // Seeding overwrites the global generator, which loses nothing here as each island's state has
    // just been stored by Leave. The stream's seed index k is one past the last island, so it
    // differs from the index of any island.
    migration_ = [&] {
      gplseed(IslandSeed(settings_.Seed, k));
      return SaveGenerator();
    }();
    if (Writes()) {
      if (!settings_.Notice.empty()) {
        std::cerr << ProgramName() << ": " << settings_.Notice << std::endl;
      }
      lockOutputs();
      // A missing file is the normal case and no error. Removing an old checkpoint keeps a later
      // resume from mixing an earlier run's state with the files this run is about to start.
      if (settings_.CheckpointEvery > 0 &&
          std::remove(checkpointPath.c_str()) != 0 && errno != ENOENT) {
        throw CommandError("cannot remove the old checkpoint '" +
                           checkpointPath + "' (" + std::strerror(errno) + ")");
      }
      std::string header = HistoryHeader;
      if (byHits_) header += std::string(",") + HitsColumn;
      for (const auto& files : files_) {
        OpenResultFile(files->Report, files->ReportPath, false);
        OpenResultFile(files->BestTrees, files->BestTreesPath, false);
        OpenResultFile(files->History, files->HistoryPath, false);
        files->History << header << std::endl;
      }
      OpenResultFile(history_, folder_ + record_.HistoryFile, false);
      history_ << header << std::endl;
      if (byHits_) record_.BestHits.emplace();
      // One mark for the whole run's history and three for each island, 13 marks for 4 islands.
      // They start at zero and grow in WriteCheckpoint.
      marks_.push_back({HistoryRole, record_.HistoryFile, 0, 0});
      for (std::uint32_t i = 0; i < k; ++i) {
        const IslandOfRun& island = record_.Islands->Members[i];
        marks_.push_back({IslandRole(i, "report"), island.ReportFile, 0, 0});
        marks_.push_back(
            {IslandRole(i, "best-trees"), island.BestTreesFile, 0, 0});
        marks_.push_back({IslandRole(i, "history"), island.HistoryFile, 0, 0});
      }
    }
  }
  // Written once before breeding goes on, so that a record exists while the run is under way;
  // Finish writes it again with the results.
  if (Writes()) WriteRunRecord(folder_ + recordName_, record_);
  if (resume_ == nullptr) {
    for (const auto& island : islands_) {
      Enter(*island);
      island->Kernel->Begin();
      Leave(*island);
    }
    AfterGeneration(false);
  }
}

// Packs what one island has to report, starting with its index so that the receiver can place it
// whichever process it came from. AfterGeneration reads the values in this same order. The two
// text streams are emptied at the end, so each piece of text is sent once.
std::string IslandRun::GenerationPacket(Island& island, bool stopped) {
  Packer out;
  out.Put(island.Index);
  if (!stopped) {
    Run& run = *island.Kernel;
    out.Put(run.Stats());
    GP& best = run.Members().Best();
    // Sent even when hits are not counted, as 0, so that the packet has one layout in both cases.
    std::uint64_t hits = 0;
    if (byHits_) {
      hits = chosen_.Instance->Explain(*best.Tree(0), parameters_.Evaluations)
                 .Hits;
    }
    out.Put(hits);
    PutProgram(out, DescribeProgram(best, run.Generation()));
    out.Put(run.BestOfRunGeneration());
  }
  out.Text(island.Report.str());
  out.Text(island.BestTrees.str());
  island.Report.str("");
  island.BestTrees.str("");
  return out.Bytes();
}

// Shares the generation's results among all processes, after which each works out the same
// combined row, target and shortest program by itself. Only the writing process puts them in
// files. Every process must call this once for each step, including one that was stopped or has no
// islands, because the exchange waits for all of them.
void IslandRun::AfterGeneration(bool stopped) {
  const std::uint32_t k = islandSettings_.Islands;
  Packer mine;
  mine.Put<bool>(stopped);
  if (!stopped) {
    mine.Put<std::uint64_t>(islands_.size());
    for (const auto& island : islands_) {
      mine.Text(GenerationPacket(*island, false));
    }
  }
  // Indexed by island, so the order in which the ranks' packets arrive has no effect on the
  // results.
  std::vector<GenerationStats> rows(k);
  std::vector<std::uint64_t> hits(k);
  std::vector<BestProgram> bests(k);
  std::vector<std::string> reports(k), bestTrees(k);
  bool anyStopped = false;
  for (const std::string& bytes : link_.AllGather(mine.Bytes())) {
    Unpacker in(bytes);
    // A stopped process sends nothing but this flag, so there is nothing more to read from it.
    if (in.Get<bool>()) {
      anyStopped = true;
      continue;
    }
    const std::uint64_t count = in.Get<std::uint64_t>();
    for (std::uint64_t n = 0; n < count; ++n) {
      // The packet needs a name of its own, because the reader keeps a reference to it.
      const std::string packet = in.Text();
      Unpacker p(packet);
      const std::uint32_t i = p.Get<std::uint32_t>();
      rows[i] = p.Get<GenerationStats>();
      hits[i] = p.Get<std::uint64_t>();
      bests[i] = GetProgram(p);
      // The value is not used here, but it has to be read to reach the texts behind it.
      p.Get<std::int64_t>();
      reports[i] = p.Text();
      bestTrees[i] = p.Text();
    }
  }
  // One stopped process is enough for all to drop the generation. generation_ and lastRow_ stay at
  // the last complete one and no file gets a partial generation.
  if (anyStopped) {
    stopped_ = true;
    return;
  }
  const GenerationStats row = CombinedRow(rows);
  lastRow_ = row;
  const std::uint32_t best = BestOfGeneration(rows);
  bestIsland_ = BestOfRunIsland(rows);
  generation_ = row.Generation;
  // By hits, the target is reached when the generation's best program scores on all the cases;
  // otherwise its fitness decides.
  bool reached = byHits_ ? hits[best] == cases_
                         : Reaches(row.BestFitness, settings_.Target);
  if (Writes()) {
    for (std::uint32_t i = 0; i < k; ++i) {
      Files& files = *files_[i];
      // Flushed at once, because WriteCheckpoint, called at the end, extends its marks over these
      // files and would miss text still held in a buffer.
      files.Report << reports[i] << std::flush;
      files.BestTrees << bestTrees[i] << std::flush;
      files.History << HistoryLine(rows[i]);
      if (byHits_) files.History << "," << hits[i];
      files.History << std::endl;
      if (files.Report.fail() || files.BestTrees.fail() ||
          files.History.fail()) {
        throw CommandError("writing the files of island " + std::to_string(i) +
                           " failed");
      }
    }
    history_ << HistoryLine(row);
    if (byHits_) {
      history_ << "," << hits[best];
      record_.BestHits->push_back(hits[best]);
    }
    history_ << std::endl;
    if (history_.fail()) {
      throw CommandError("writing '" + record_.HistoryFile + "' failed");
    }
  }
  // Keeps the first generation that reached the target; later ones do not move it.
  if (!record_.TargetGeneration && reached) {
    record_.TargetGeneration = row.Generation;
  }
  if (ReplacesShortest(record_.Shortest, TheProblem().Order, row.BestFitness,
                       row.BestLength)) {
    // bests and row agree here: both come from the island that BestOfGeneration chose.
    record_.Shortest = bests[best];
    record_.Shortest->Generation = row.Generation;
  }
  // The argument is true when the next Step would end the run, so the final generation is saved
  // even when it does not fall on the interval.
  WriteCheckpoint(
      generation_ >= settings_.Generations ||
      TargetStopDue(settings_, record_.TargetGeneration, generation_));
}

// Sends copies of some members of each island to another island, where they replace members. It
// works in three stages: all random choices, then the exchange of images, then the replacement.
// Enter and Leave are not used, because the islands' own streams must not be touched; needs at
// least two islands.
void IslandRun::Migrate() {
  const std::uint32_t k = islandSettings_.Islands;
  const std::uint32_t m = islandSettings_.Count;
  const std::uint32_t size = parameters_.PopulationSize;
  // Every process draws the same from the migration stream, in this order:
  // the destinations, the emigrants drawn at random island by island, the
  // places drawn at random island by island.
  RestoreGenerator(migration_);
  std::vector<std::uint32_t> destination(k);
  for (std::uint32_t i = 0; i < k; ++i) {
    // On the ring of 4 islands, island 3 sends to island 0. At random, the draw is from 0 to k - 2
    // and is added to i + 1, so an island never picks itself: with k = 4 and i = 2, draws 0, 1, 2
    // give 3, 0, 1.
    destination[i] = islandSettings_.Topology == MigrationTopology::Ring
                         ? (i + 1) % k
                         : (i + 1 + DrawBelow(k - 1)) % k;
  }
  std::vector<std::vector<std::uint32_t>> chosen(k);
  if (islandSettings_.Select == MigrantChoice::Random) {
    // Drawn for all islands, not just those of this process; skipping the others would put the
    // processes' streams out of step.
    for (std::uint32_t i = 0; i < k; ++i) chosen[i] = DrawDistinct(m, size);
  }
  std::vector<std::vector<std::uint32_t>> sources(k);
  // Turns the destinations round into a list of senders for each island, in rising order. On the
  // ring each has one; with random destinations an island may have several or none.
  for (std::uint32_t i = 0; i < k; ++i) sources[destination[i]].push_back(i);
  std::vector<std::uint32_t> arriving(k);
  for (std::uint32_t j = 0; j < k; ++j) {
    // No more can arrive than there are places: 30 migrants from each of 3 senders to a population
    // of 50 makes 90, cut to 50. The product is formed in 64 bits so that it cannot overflow
    // before the cut.
    arriving[j] = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(m) * sources[j].size(), size));
  }
  std::vector<std::vector<std::uint32_t>> places(k);
  if (islandSettings_.Replace == MigrantPlace::Random) {
    for (std::uint32_t j = 0; j < k; ++j) {
      places[j] = DrawDistinct(arriving[j], size);
    }
  }
  // Saved before any breeding so that the next migration goes on from here, and so that a
  // checkpoint can hold the state.
  migration_ = SaveGenerator();

  // The emigrants, all taken before any member is replaced.
  Packer mine;
  mine.Put<std::uint64_t>(islands_.size());
  for (const auto& island : islands_) {
    const std::uint32_t i = island->Index;
    if (islandSettings_.Select == MigrantChoice::Best) {
      // Ranking needs no random draw, so each process does it for its own islands alone; chosen
      // stays empty for the others.
      const std::vector<std::uint32_t> ranked =
          RankedMembers(island->Kernel->Members());
      chosen[i].assign(ranked.begin(), ranked.begin() + m);
    }
    mine.Put(i);
    // No member count is sent: the reader relies on exactly m images following each island's
    // index.
    for (const std::uint32_t member : chosen[i]) {
      PutImage(mine, island->Kernel->MemberImage(member));
    }
  }
  std::vector<std::vector<IndividualImage>> emigrants(k);
  for (const std::string& bytes : link_.AllGather(mine.Bytes())) {
    Unpacker in(bytes);
    const std::uint64_t count = in.Get<std::uint64_t>();
    for (std::uint64_t n = 0; n < count; ++n) {
      const std::uint32_t i = in.Get<std::uint32_t>();
      for (std::uint32_t e = 0; e < m; ++e) {
        emigrants[i].push_back(GetImage(in));
      }
    }
  }
  for (const auto& island : islands_) {
    const std::uint32_t j = island->Index;
    std::vector<const IndividualImage*> arrivals;
    for (const std::uint32_t i : sources[j]) {
      for (const IndividualImage& image : emigrants[i]) {
        // Senders are served in rising order and whatever is over the cap is dropped. In the case
        // of 90 for 50 places, the first sender lands 30, the second 20 and the third none.
        if (arrivals.size() < arriving[j]) arrivals.push_back(&image);
      }
    }
    if (islandSettings_.Replace == MigrantPlace::Worst) {
      std::vector<std::uint32_t> ranked =
          RankedMembers(island->Kernel->Members());
      // Taken from the back of the ranking, so the first arrival replaces the worst member, the
      // second the next worst, and so on.
      places[j].assign(ranked.rbegin(), ranked.rbegin() + arriving[j]);
    }
    // There are as many arrivals as places, both being arriving[j], so the two lists can be walked
    // together.
    for (std::size_t a = 0; a < arrivals.size(); ++a) {
      const std::string refusal =
          island->Kernel->ReplaceMember(places[j][a], *arrivals[a]);
      if (!refusal.empty()) {
        throw CommandError("island " + std::to_string(j) +
                           " cannot take a migrant: " + refusal);
      }
    }
  }
}

// Saves the run when the interval or its end calls for it. The interval test also passes at
// generation 0. The two early returns depend on values that are the same on each process, so
// either all of them reach the gathering or none does.
void IslandRun::WriteCheckpoint(bool last) {
  if (settings_.CheckpointEvery <= 0) return;
  if (!last && generation_ % settings_.CheckpointEvery != 0) return;
  std::optional<Checkpoint> first;
  std::vector<std::pair<std::uint32_t, std::string>> texts;
  for (const auto& island : islands_) {
    // The capture needs the island's generator and counters in the kernel's globals, so it is done
    // within the island's turn.
    Enter(*island);
    Checkpoint saved;
    saved.ProgramVersion = KelvraVersion;
    saved.Run = island->Kernel->Capture();
    Leave(*island);
    if (island->Index == 0) {
      // Held back unencoded, because the settings and file marks of the whole run are still to go
      // into island 0's checkpoint. It is on rank 0, so it need not be sent.
      first = std::move(saved);
    } else {
      texts.emplace_back(island->Index, EncodeCheckpoint(saved));
    }
  }
  Packer mine;
  mine.Put<std::uint64_t>(texts.size());
  for (const auto& [index, text] : texts) {
    mine.Put(index);
    mine.Text(text);
  }
  const std::vector<std::string> all = link_.Gather(mine.Bytes());
  if (!Writes()) return;
  const std::uint32_t k = islandSettings_.Islands;
  // Section 0 stays empty through the loop below and is filled once island 0's checkpoint is
  // complete.
  std::vector<std::string> sections(k);
  for (const std::string& bytes : all) {
    Unpacker in(bytes);
    const std::uint64_t count = in.Get<std::uint64_t>();
    for (std::uint64_t n = 0; n < count; ++n) {
      const std::uint32_t i = in.Get<std::uint32_t>();
      sections[i] = in.Text();
    }
  }
  std::vector<std::pair<std::string, std::string>> kept =
      KeptSettings(settings_, chosen_, Elapsed(), *record_.Shortest);
  kept.insert(kept.end(),
              {{IslandsSetting, std::to_string(k)},
               {MigrateSetting, MigrationText(islandSettings_)},
               {MigrationGeneratorSetting, GeneratorText(migration_)}});
  first->Settings = kept;
  // The marks must be extended before they are copied into the checkpoint, or it would describe
  // the files as they were at the last one.
  for (ResultFileMark& mark : marks_) {
    const std::string failure = ExtendMark(folder_ + mark.Name, mark);
    if (!failure.empty()) {
      throw CommandError("cannot write the checkpoint: " + failure);
    }
  }
  first->Files = marks_;
  sections[0] = EncodeCheckpoint(*first);
  std::string text =
      std::string(IslandCheckpointTag) + " 1 " + std::to_string(k) + "\n";
  for (const std::string& section : sections) {
    // The length line comes first so that DecodeIslandCheckpoint can cut the sections apart
    // without searching in them: a section "abcde" is written as "5", a newline and "abcde".
    text += std::to_string(section.size()) + "\n" + section;
  }
  const std::string failure =
      WriteFileAtomically(folder_ + checkpointName_, text);
  if (!failure.empty()) {
    throw CommandError("cannot write the checkpoint: " + failure);
  }
  // Moved on only after the file was written, since the message of a stopped run is built from it.
  lastCheckpoint_ = generation_;
}

// Breeds one generation on all islands and returns whether to go on. The tests that end the run
// use values shared by all processes, so they leave the loop at the same step.
bool IslandRun::Step() {
  if (stopped_ || generation_ >= settings_.Generations) return false;
  if (TargetStopDue(settings_, record_.TargetGeneration, generation_))
    return false;
  // Migration belongs to the start of the next step, after the generation's checkpoint was
  // written. With every=5 it happens on the way from generation 5 to 6, so a run resumed at
  // generation 5 performs it itself and the checkpoint needs no note of it.
  if (islandSettings_.Islands > 1 && generation_ > 0 &&
      generation_ % islandSettings_.Every == 0) {
    Migrate();
  }
  // The signal may have reached this process alone. It is not acted on here but passed on through
  // AfterGeneration, so that the others do not wait for a process that has left.
  bool stopped = StopSignal != 0;
  for (const auto& island : islands_) {
    if (stopped) break;
    Enter(*island);
    stopped = !island->Kernel->Breed(&StopSignal);
    Leave(*island);
  }
  AfterGeneration(stopped);
  return !stopped_;
}

// Closes the kernels, gathers the last texts and the best programs, and completes the record. It
// runs for stopped runs as well and must be called by every process. For a stopped run the writing
// process throws at the end, after the record is on disk.
void IslandRun::Finish() {
  // Each island's best of the run, described where the island is, then
  // its closing report.
  Packer mine;
  mine.Put<std::uint64_t>(islands_.size());
  for (const auto& island : islands_) {
    Run& run = *island->Kernel;
    // Described before End or Abandon is called on the kernel, while its best program is still at
    // hand.
    BestProgram best =
        DescribeProgram(run.BestOfRun(), run.BestOfRunGeneration());
    MeasureProgram(chosen_, *run.BestOfRun().Tree(0), parameters_.Evaluations,
                   best);
    mine.Put(island->Index);
    PutProgram(mine, best);
  }
  if (Writes() && record_.Shortest) {
    MeasureProgram(
        chosen_,
        *ParsePrefix(record_.Shortest->Prefix, Primitives::OfProblem()),
        parameters_.Evaluations, *record_.Shortest);
  }
  for (const auto& island : islands_) {
    if (stopped_) {
      island->Kernel->Abandon();
    } else {
      island->Kernel->End();
    }
    // The texts follow in a second loop, after all the programs, because End or Abandon may add to
    // them.
    mine.Text(island->Report.str());
    mine.Text(island->BestTrees.str());
  }
  const std::vector<std::string> all = link_.Gather(mine.Bytes());
  if (!Writes()) return;
  const std::uint32_t k = islandSettings_.Islands;
  std::vector<std::string> reports(k), bestTrees(k);
  for (const std::string& bytes : all) {
    Unpacker in(bytes);
    const std::uint64_t count = in.Get<std::uint64_t>();
    // Remembers the order of the indices, as the texts come after all the programs and carry no
    // index of their own.
    std::vector<std::uint32_t> order;
    for (std::uint64_t n = 0; n < count; ++n) {
      const std::uint32_t i = in.Get<std::uint32_t>();
      record_.Islands->Members[i].Best = GetProgram(in);
      order.push_back(i);
    }
    for (const std::uint32_t i : order) {
      reports[i] = in.Text();
      bestTrees[i] = in.Text();
    }
  }
  for (std::uint32_t i = 0; i < k; ++i) {
    files_[i]->Report << reports[i] << std::flush;
    files_[i]->BestTrees << bestTrees[i] << std::flush;
    if (files_[i]->Report.fail() || files_[i]->BestTrees.fail()) {
      throw CommandError("writing the files of island " + std::to_string(i) +
                         " failed");
    }
  }
  record_.GenerationsRun = generation_;
  // The island with the best program of the run supplies the record's main result and file names.
  const IslandOfRun& best = record_.Islands->Members[bestIsland_];
  record_.Best = best.Best;
  record_.ReportFile = best.ReportFile;
  record_.BestTreesFile = best.BestTreesFile;
  record_.Evaluations = lastRow_.Evaluations;
  record_.NodeCaseEvaluations = lastRow_.NodeCaseEvaluations;
  record_.Finished = !stopped_;
  record_.WallSeconds = Elapsed();
  WriteRunRecord(folder_ + recordName_, record_);
  if (stopped_) {
    // When the signal reached another process, StopSignal is 0 here and SIGTERM is reported
    // instead. The exit status is 128 plus the signal, so SIGINT, 2, gives 130 and SIGTERM, 15,
    // gives 143.
    const int sig = StopSignal != 0 ? StopSignal : SIGTERM;
    throw CommandError(
        StoppedMessage(sig, record_, recordName_, lastCheckpoint_,
                       folder_ + checkpointName_),
        128 + sig);
  }
}

// Needs the best program in the record, which Finish puts there on the writing process, so it is
// called after Finish and on rank 0.
std::string IslandRun::Summary() const {
  std::ostringstream line;
  line << "best fitness " << NumberText(record_.Best->Fitness) << ", length "
       << record_.Best->Length << " (generation " << record_.Best->Generation
       << ", island " << bestIsland_ << "); ";
  SummarizeTarget(line, byHits_, record_);
  line << "; seed " << settings_.Seed << "; " << islandSettings_.Islands
       << " islands";
  if (link_.Size() > 1) line << " on " << link_.Size() << " processes";
  line << "; files " << settings_.Name << "-I.dat, " << settings_.Name
       << "-Ib.dat, " << settings_.Name << "-I.csv, " << record_.HistoryFile
       << ", " << recordName_;
  if (settings_.CheckpointEvery > 0) line << ", " << checkpointName_;
  return line.str();
}

// Runs the whole course on each process: Open, steps until one returns false, then Finish. Rank 0
// reports a stopped run by the exception from Finish and so prints the summary for a finished one
// alone.
int ExecuteIslandRun(const RunSettings& settings, const IslandSettings& islands,
                     const GPVariables& parameters, IslandLink& link,
                     IslandResumePoint* resume) {
  IslandRun run(settings, islands, parameters, link, resume);
  run.Open();
  while (run.Step()) {
  }
  run.Finish();
  // The other ranks get no exception for a stop, so they work out the same kind of status here,
  // 128 plus the signal.
  if (link.Rank() != 0) {
    return run.Stopped() ? 128 + (StopSignal != 0 ? StopSignal : SIGTERM) : 0;
  }
  std::cout << run.Summary() << std::endl;
  return 0;
}

}  // namespace kelvra
