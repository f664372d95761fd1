#include "problems/benchmarks/data_problem.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "problems/benchmarks/csv_data.h"

namespace benchmarks {

namespace {

std::string Hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string ColumnList(const CsvData& data) {
  std::string list;
  for (const std::string& name : data.Names) {
    list += (list.empty() ? "" : ", ") + name;
  }
  return list;
}

// The cases of `data`: the columns named `variables` in that order, and the
// column `target`; a name the file lacks is refused.
std::string TakeColumns(const CsvData& data, const std::string& path,
                        const std::vector<std::string>& variables,
                        const std::string& target, RealCases* cases) {
  std::unordered_map<std::string_view, std::size_t> columns;
  columns.reserve(data.Names.size());
  for (std::size_t c = 0; c < data.Names.size(); ++c) {
    columns.emplace(data.Names[c], c);
  }
  cases->Inputs.Variables = variables.size();
  cases->Inputs.Cases = data.Rows;
  cases->Inputs.Columns.reserve(variables.size() * data.Rows);
  for (std::size_t v = 0; v <= variables.size(); ++v) {
    const std::string& wanted = v < variables.size() ? variables[v] : target;
    const auto column = columns.find(wanted);
    if (column == columns.end()) {
      return path + ": expected a column '" + wanted +
             "', found only the columns " + ColumnList(data);
    }
    const std::vector<double>& values = data.Columns[column->second];
    std::vector<double>& into =
        v < variables.size() ? cases->Inputs.Columns : cases->Targets;
    into.insert(into.end(), values.begin(), values.end());
  }
  return std::string();
}

std::string Load(const std::string& path, const std::string& recorded,
                 CsvData* data) {
  std::string error = ReadCsvData(path, data);
  if (error.empty() && !recorded.empty() && Hex(data->Checksum) != recorded) {
    error = path + ": the file has changed since the run began (checksum " +
            Hex(data->Checksum) + ", recorded " + recorded + ")";
  }
  return error;
}

}  // namespace

std::string LoadDataCases(const std::string& file, const std::string& target,
                          const std::string& test, const std::string& checksum,
                          DataCases* cases) {
  *cases = DataCases();
  const std::size_t slash = checksum.find('/');
  const std::string recordedTest =
      slash == std::string::npos ? "" : checksum.substr(slash + 1);
  if (!checksum.empty() && recordedTest.empty() != test.empty()) {
    return (test.empty() ? file : test) + ": the run began with" +
           (test.empty() ? "" : "out") + " a test file (checksum " + checksum +
           ")";
  }
  CsvData data;
  std::string error = Load(file, checksum.substr(0, slash), &data);
  if (!error.empty()) return error;
  DataCases read;
  read.Target = target.empty() ? data.Names.back() : target;
  if (FindColumn(data, read.Target) < 0) {
    return file + ": expected a column '" + read.Target +
           "' for the target, found only the columns " + ColumnList(data);
  }
  for (const std::string& name : data.Names) {
    if (name != read.Target) read.Variables.push_back(name);
  }
  if (read.Variables.empty()) {
    return file + ": expected a column for a variable besides the target '" +
           read.Target + "', found no other column";
  }
  error = TakeColumns(data, file, read.Variables, read.Target, &read.Training);
  read.Checksum = Hex(data.Checksum);
  if (error.empty() && !test.empty()) {
    data = CsvData();
    error = Load(test, recordedTest, &data);
    if (error.empty()) {
      error = TakeColumns(data, test, read.Variables, read.Target, &read.Test);
      read.Checksum += "/" + Hex(data.Checksum);
    }
  }
  if (!error.empty()) return error;
  *cases = std::move(read);
  return std::string();
}

}  // namespace benchmarks
