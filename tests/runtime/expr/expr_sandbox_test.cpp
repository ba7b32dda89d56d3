// Filter and literal texts are typed by the user and run for every record: the
// expression language must have no way to files, the environment or commands.
// Every such name is unknown to it, however it is reached (a call, a macro, a
// code block), and trying it leaves a scratch folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/expr/expr.hpp"
#include "runtime/expr/functions.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/dbf/table_builder.hpp"

namespace {

using rt::Value;

// Calls of the functions an xBase program reaches files, the environment,
// other tables and commands with; all of them name the file "a" (which
// exists) or "x" (which must never come to exist).
struct Call {
  const char* name;
  const char* arguments;
};
constexpr Call kOutside[] = {
    {"FOPEN", "'a', 2"},          {"FCREATE", "'x'"},           {"FREAD", "0, 'buffer', 10"},
    {"FWRITE", "1, 'data'"},      {"FERASE", "'a'"},            {"FRENAME", "'a', 'x'"},
    {"FILE", "'a'"},              {"MEMOREAD", "'a'"},          {"MEMOWRIT", "'x', 'data'"},
    {"DIRECTORY", "'*.*'"},       {"ADIR", "'*.*'"},            {"__COPYFILE", "'a', 'x'"},
    {"COPYFILE", "'a', 'x'"},     {"RUN", "'touch x'"},         {"__RUN", "'touch x'"},
    {"SYSTEM", "'touch x'"},      {"SHELL", "'touch x'"},       {"EXEC", "'touch x'"},
    {"GETENV", "'HOME'"},         {"GETE", "'HOME'"},           {"GETENVIRON", "'HOME'"},
    {"DBUSEAREA", ".T., 'DBFNTX', 'a'"},                        {"DBCLOSEALL", ""},
    {"__MRESTORE", "'a', .F."},   {"__MSAVE", "'x', '*', .T."}, {"CURDIR", ""},
    {"DISKSPACE", ""},
};

std::string call_of(const Call& c) { return std::string(c.name) + "(" + c.arguments + ")"; }

class ExprSandboxTest : public ::testing::Test {
 protected:
  ExprSandboxTest() : previous_(std::filesystem::current_path()) {
    dir_.write("a", "untouched");
    std::filesystem::current_path(dir_.path());
  }
  ~ExprSandboxTest() override {
    std::filesystem::current_path(previous_);
    // Whatever was tried, the folder holds the one file it had, as it was.
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"a"});
    std::ifstream in(dir_.file("a"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
  }

  // `source` fails with "Unknown function NAME()" at `column`.
  static void expect_unknown(const std::string& source, const std::string& name, int column = 1,
                             const std::string& whole = "") {
    try {
      Value v = rt::evaluate(source);
      ADD_FAILURE() << source << " gave a value of type " << v.type();
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.kind(), rt::Error::Kind::unknown_name) << source;
      EXPECT_EQ(e.description(), "Unknown function " + name + "() at column " + std::to_string(column) + " of " +
                                     (whole.empty() ? source : whole))
          << source;
    }
  }

  rt::RuntimeScope scope;
  dbftest::ScratchDir dir_;
  std::filesystem::path previous_;
};

TEST_F(ExprSandboxTest, NoFunctionOfFilesEnvironmentOrCommandsIsInTheTable) {
  for (const Call& c : kOutside) {
    EXPECT_EQ(rt::expr::find_function(c.name), nullptr) << c.name << " is in the expression function table";
    const std::string source = call_of(c);
    expect_unknown(source, c.name);
    EXPECT_EQ(rt::type_of(source), "UI") << source;
    // Inside a larger expression, and where a shortcut could skip it.
    expect_unknown("'x' $ " + source + " .OR. .T.", c.name, 7);
    EXPECT_EQ(rt::type_of(".F. .AND. " + source), "UI") << source;
  }
}

TEST_F(ExprSandboxTest, NamesInLowerCaseAreTheSame) {
  expect_unknown("fopen('a', 2)", "FOPEN");
  expect_unknown("GetEnv('HOME')", "GETENV");
  EXPECT_EQ(rt::type_of("memowrit('x', 'data')"), "UI");
}

TEST_F(ExprSandboxTest, MacrosReachNoneOfThemEither) {
  rt::Memvars& vars = rt::memvars();
  for (const Call& c : kOutside) {
    const std::string source = call_of(c);
    vars.assign("CNAME", Value(source));
    expect_unknown("&CNAME", c.name, 1, source);
    expect_unknown("&(CNAME)", c.name, 1, source);
    expect_unknown("&(\"" + source + "\")", c.name, 1, source);
    // The macro's text is only known when it runs: TYPE() sees a failure.
    EXPECT_EQ(rt::type_of("&CNAME"), "U") << source;
  }
  // A macro inside a text only puts the variable's text in; nothing runs.
  vars.assign("CNAME", Value("FCREATE('x')"));
  EXPECT_EQ(rt::evaluate("'&CNAME'").text(), "FCREATE('x')");
  // A macro giving the name alone is a name, not a call.
  EXPECT_THROW(rt::evaluate("&('FCREATE')"), rt::Error);
}

TEST_F(ExprSandboxTest, ACodeBlockCallingThemFailsWhenItRuns) {
  const Value block = rt::evaluate("{|| FOPEN('x')}");
  ASSERT_TRUE(block.is_block());
  EXPECT_EQ(rt::type_of("{|| FOPEN('x')}"), "UI");
  try {
    block.block()();
    ADD_FAILURE() << "the block ran";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.description(), "Unknown function FOPEN() at column 5 of {|| FOPEN('x')}");
  }
  // A block made from the text, as a filter is.
  const rt::Block filter = rt::compile("FCREATE('x') > 0 .OR. .T.");
  EXPECT_THROW(filter(), rt::Error);
}

}  // namespace
