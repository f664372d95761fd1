// The CSV reader of regression on one's own data: what it accepts, and each
// refusal with its place and reason.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "problems/benchmarks/csv_data.h"
#include "problems/benchmarks/data_problem.h"
#include "tests/test_util.h"

namespace benchmarks {
namespace {

TEST(CsvDataTest, ReadsHeaderAndColumnsWithBomCrlfQuotesAndBlanks) {
  CsvData data;
  const std::string text =
      "\xEF\xBB\xBF\"x1\", x2 ,y\r\n"
      "0.5,1,2.25\r\n"
      "\r\n"
      " -1e-3 ,\t+2,\"4\"\r\n";
  ASSERT_EQ(ParseCsvData(text, "d.csv", &data), "");
  EXPECT_EQ(data.Names, (std::vector<std::string>{"x1", "x2", "y"}));
  ASSERT_EQ(data.Rows, 2u);
  EXPECT_EQ(data.Columns[0], (std::vector<double>{0.5, -0.001}));
  EXPECT_EQ(data.Columns[1], (std::vector<double>{1, 2}));
  EXPECT_EQ(data.Columns[2], (std::vector<double>{2.25, 4}));
  EXPECT_EQ(FindColumn(data, "x2"), 1);
  EXPECT_EQ(FindColumn(data, "z"), -1);
  // Without a final line end, and the shortest text that round-trips.
  ASSERT_EQ(ParseCsvData("a\n0.1", "d.csv", &data), "");
  EXPECT_EQ(data.Columns[0][0], 0.1);
  // Quoted cells with blanks outside their quotes, a CR before the end.
  ASSERT_EQ(ParseCsvData("\"a\" ,\"b\"\n\t\"1\"\t,2\r", "d.csv", &data), "");
  EXPECT_EQ(data.Names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(data.Columns[0], (std::vector<double>{1}));
  EXPECT_EQ(data.Columns[1], (std::vector<double>{2}));
}

TEST(CsvDataTest, RefusesBadTextNamingLineColumnAndReason) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "d.csv: expected a header row, found an empty file"},
      {"\xEF\xBB\xBF\r\n \n",
       "d.csv: expected a header row, found an empty "
       "file"},
      {"x,y\n", "d.csv: expected rows of data after the header"},
      {"x,y,x\n1,2,3\n",
       "d.csv:1:5: the column 'x' is named twice (first at "
       "column 1)"},
      {"x,,y\n",
       "d.csv:1:3: expected a column name (a letter or '_', then "
       "letters, digits, '_' or '.'), found ''"},
      {"x,2y\n",
       "d.csv:1:3: expected a column name (a letter or '_', then "
       "letters, digits, '_' or '.'), found '2y'"},
      {"x,y\n1,2\n3\n",
       "d.csv:3:2: expected 2 cells, as the header names, "
       "found 1"},
      {"x,y\n1,2,3\n",
       "d.csv:2:5: expected 2 cells, as the header names, "
       "found 3"},
      {"x,y\r\n1,abc\r\n",
       "d.csv:2:3: column 'y': expected a number, found "
       "'abc'"},
      {"x,y\n1, 2x\n", "d.csv:2:4: column 'y': expected a number, found '2x'"},
      {"x,y\n1,\n", "d.csv:2:3: column 'y': expected a number, found ''"},
      {"x,y\nnan,1\n",
       "d.csv:2:1: column 'x': expected a finite number, "
       "found 'nan'"},
      {"x,y\n1,-inf\n",
       "d.csv:2:3: column 'y': expected a finite number, "
       "found '-inf'"},
      {"x,y\n1,1e999\n",
       "d.csv:2:3: column 'y': expected a number within "
       "the range of a double, found '1e999'"},
      {"x,y\n1,0x10\n",
       "d.csv:2:3: column 'y': expected a number, found "
       "'0x10'"},
      {"x,y\n1,\x01\n",
       "d.csv:2:3: column 'y': expected a number, found "
       "'\\x01'"},
      // Quoted cells as RFC 4180 has them: a comma, a doubled quote and a
      // line end stay inside the cell.
      {"x,y\n\"1,5\",2\n",
       "d.csv:2:1: column 'x': expected a number, found '1,5'"},
      {"x,y\n1,\"2\"\"\"\n",
       "d.csv:2:3: column 'y': expected a number, found '2\"'"},
      {"x,y\n1,\"2\r\n3\"\n",
       "d.csv:2:3: column 'y': expected a number, found '2\\x0D\\x0A3'"},
      {"\"a,b\",y\n1,2\n",
       "d.csv:1:1: expected a column name (a letter or '_', then letters, "
       "digits, '_' or '.'), found 'a,b'"},
      {"x,y\n1, \" \"\n",
       "d.csv:2:4: column 'y': expected a number, found ' '"},
      // The line after a quoted line end counts from 1 again.
      {"x,y\n1,\"2\n3\" 4\n",
       "d.csv:3:4: expected a comma or a line end after the closing quote, "
       "found '4'"},
      {"x,y\n1,\"2,\n3\n",
       "d.csv:2:3: the quoted cell that starts here has no closing quote"},
      {"x,\"y\n",
       "d.csv:1:3: the quoted cell that starts here has no closing quote"},
      {"x,y\n1,2\"\n", "d.csv:2:3: column 'y': expected a number, found '2\"'"},
  };
  for (const Case& c : cases) {
    CsvData data;
    EXPECT_EQ(ParseCsvData(c.text, "d.csv", &data), c.message) << c.text;
    EXPECT_TRUE(data.Names.empty());
    EXPECT_EQ(data.Rows, 0u);
  }
}

class CsvFileTest : public TempDirTest {};

TEST_F(CsvFileTest, ReadsARegularFileWithItsChecksum) {
  const std::string text = "x,y\n1,2\n";
  WriteFile("d.csv", text);
  CsvData data;
  ASSERT_EQ(ReadCsvData("d.csv", &data), "");
  EXPECT_EQ(data.Rows, 1u);
  EXPECT_EQ(data.Checksum, Crc32c(text.data(), text.size()));
  WriteFile("d.csv", "x,y\n1,3\n");
  CsvData changed;
  ASSERT_EQ(ReadCsvData("d.csv", &changed), "");
  EXPECT_NE(changed.Checksum, data.Checksum);
}

TEST_F(CsvFileTest, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"folder", "'folder' is a directory, not a regular file"},
      {"fifo", "'fifo' is a FIFO, not a regular file"},
      {"/dev/null", "'/dev/null' is a device, not a regular file"},
      {"missing.csv", "cannot read 'missing.csv' (No such file or directory)"},
  };
  for (const Case& c : cases) {
    CsvData data;
    EXPECT_EQ(ReadCsvData(c.path, &data), c.message);
    EXPECT_EQ(data.Rows, 0u);
  }
}

TEST_F(CsvFileTest, DataCasesTakeTheTargetAndMatchTheTestFileByName) {
  WriteFile("train.csv", "a,b,c\n1,2,3\n4,5,6\n");
  WriteFile("test.csv", "c,a,b\n9,7,8\n");
  DataCases cases;
  ASSERT_EQ(LoadDataCases("train.csv", "", "", "", &cases), "");
  EXPECT_EQ(cases.Variables, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cases.Target, "c");  // the last column
  EXPECT_EQ(cases.Training.Inputs.Columns, (std::vector<double>{1, 4, 2, 5}));
  EXPECT_EQ(cases.Training.Targets, (std::vector<double>{3, 6}));
  EXPECT_EQ(cases.Test.Size(), 0u);
  const std::string trainSum = cases.Checksum;
  ASSERT_EQ(trainSum.size(), 8u);

  ASSERT_EQ(LoadDataCases("train.csv", "a", "test.csv", "", &cases), "");
  EXPECT_EQ(cases.Variables, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(cases.Test.Inputs.Columns, (std::vector<double>{8, 9}));
  EXPECT_EQ(cases.Test.Targets, (std::vector<double>{7}));
  const std::string bothSums = cases.Checksum;
  EXPECT_EQ(bothSums.substr(0, 9), trainSum + "/");
  // The recorded checksums accept the same files.
  EXPECT_EQ(LoadDataCases("train.csv", "a", "test.csv", bothSums, &cases), "");
}

TEST_F(CsvFileTest, DataCasesRefuseMissingColumnsAndChangedFiles) {
  WriteFile("train.csv", "a,b,c\n1,2,3\n");
  WriteFile("test.csv", "a,c\n1,2\n");
  DataCases cases;
  ASSERT_EQ(LoadDataCases("train.csv", "", "", "", &cases), "");
  const std::string sum = cases.Checksum;
  struct Case {
    const char* target;
    const char* test;
    std::string checksum;
    std::string message;
  };
  const Case cases_[] = {
      {"d", "", "",
       "train.csv: expected a column 'd' for the target, found "
       "only the columns a, b, c"},
      {"", "test.csv", "",
       "test.csv: expected a column 'b', found only the "
       "columns a, c"},
      {"", "", "00000000",
       "train.csv: the file has changed since the run "
       "began (checksum " +
           sum + ", recorded 00000000)"},
      {"", "test.csv", sum,
       "test.csv: the run began without a test file "
       "(checksum " +
           sum + ")"},
      {"", "", sum + "/00000000",
       "train.csv: the run began with a test file "
       "(checksum " +
           sum + "/00000000)"},
  };
  for (const Case& c : cases_) {
    EXPECT_EQ(LoadDataCases("train.csv", c.target, c.test, c.checksum, &cases),
              c.message);
    EXPECT_EQ(cases.Training.Size(), 0u);
  }
  WriteFile("train.csv", "a,b,c\n1,2,4\n");
  EXPECT_NE(LoadDataCases("train.csv", "", "", sum, &cases).find("changed"),
            std::string::npos);
}

}  // namespace
}  // namespace benchmarks
