// Opening a table with retries while another process holds its lock: the
// attempts half a second apart on the virtual clock, the question after a
// failed series, keys during the waits, the counts of tries and the modes.
#include "toolkit/netuse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dbf/routines.hpp"
#include "runtime/lang/error.hpp"
#include "runtime/ui/keyboard.hpp"
#include "support/console.hpp"
#include "tests/runtime/dbf/child_process.hpp"
#include "tests/runtime/dbf/table_builder.hpp"
#include "toolkit/settings.hpp"

namespace {

using rt::Value;
using testing_support::headless;
using testing_support::row_text;
using testing_support::virtual_clock;

constexpr int kEnter = 13;
const rt::dbf::OpenMode kExclusive{.shared = false, .read_only = false};
const rt::dbf::OpenMode kShared{.shared = true, .read_only = false};

const std::string kQuestion = "UNABLE TO OPEN CUSTOMER.DBF Try again?";

int milliseconds() { return static_cast<int>(std::lround(virtual_clock().now() * 1000)); }

class SnetUseTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  dbftest::ScratchDir dir;
  std::string path = dir.write("CUSTOMER.DBF", dbftest::TableBuilder().field("NAME", 'C', 8).record({"Ann"}).bytes());
  std::optional<dbftest::LockHolder> holder;
  // What the program waited for, and when: "wait 500", "question 2500".
  std::vector<std::string> waits;

  // The toolkit settings of the current runtime (a case may run in a fresh one).
  void SetUp() override {
    rt::memvars().declare_public("_SUPISCOLOR") = Value(true);
    toolkit::INITSUP({});
  }

  void hold(const rt::dbf::OpenMode& mode) {
    holder.emplace(path, mode);
    ASSERT_TRUE(holder->holds());
  }

  // Each wait with no key scripted is logged; the question, when it comes
  // up, is answered with `answer`, and `during_wait` may act on the k-th
  // half-second wait (from 1).
  void watch(std::vector<int> answers, std::function<void(int)> during_wait = nullptr) {
    headless().on_dry = [this, answers, during_wait, asked = std::size_t{0}, waited = 0]() mutable {
      if (row_text(11, 17, 54) == kQuestion) {
        waits.push_back("question " + std::to_string(milliseconds()));
        if (asked < answers.size()) headless().type({answers[asked++]});
        return;
      }
      waits.push_back("wait " + std::to_string(milliseconds()));
      if (during_wait) during_wait(++waited);
    };
  }

  bool snet_use(const Value& ali, bool ex_use, const Value& tries, bool interactiv) {
    return toolkit::SNET_USE({path, ali, ex_use, tries, interactiv, kQuestion}).logical();
  }
};

TEST_F(SnetUseTest, FreeFileOpensAtTheFirstAttempt) {
  struct {
    const char* what;
    Value ali;
    const char* alias;
  } cases[] = {
      {"an alias given", "CUST", "CUST"},
      {"an empty alias: derived from the file name", "", "CUSTOMER"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    watch({});
    EXPECT_TRUE(snet_use(c.ali, true, 5, true));
    EXPECT_EQ(waits, std::vector<std::string>{});  // no wait before or after a success
    EXPECT_EQ(milliseconds(), 0);
    EXPECT_TRUE(rt::workarea().in_use());
    EXPECT_EQ(rt::ALIAS({}).text(), c.alias);
    EXPECT_EQ(rt::workarea().field("", "NAME")->text(), "Ann     ");
    rt::DBCLOSEAREA({});
  }
}

TEST_F(SnetUseTest, HeldThroughoutAndTheUserAnswersNo) {
  hold(kExclusive);
  watch({'N'});
  EXPECT_FALSE(snet_use("CUSTOMER", true, 5, true));
  EXPECT_EQ(waits,
            (std::vector<std::string>{"wait 0", "wait 500", "wait 1000", "wait 1500", "wait 2000", "question 2500"}));
  EXPECT_FALSE(rt::workarea().in_use());
  EXPECT_TRUE(rt::NETERR({}).logical());
}

TEST_F(SnetUseTest, YesStartsASecondSeriesThatGetsTheReleasedTable) {
  hold(kExclusive);
  // Released during the second wait of the second series: its third attempt opens.
  watch({kEnter}, [this](int wait) {
    if (wait == 7) holder.reset();
  });
  EXPECT_TRUE(snet_use("CUSTOMER", true, 5, true));
  EXPECT_EQ(waits, (std::vector<std::string>{"wait 0", "wait 500", "wait 1000", "wait 1500", "wait 2000",
                                             "question 2500", "wait 2500", "wait 3000"}));
  EXPECT_EQ(milliseconds(), 3500);
  EXPECT_TRUE(rt::workarea().in_use());
  EXPECT_FALSE(rt::NETERR({}).logical());
}

TEST_F(SnetUseTest, SeriesLengths) {
  struct {
    const char* what;
    Value tries;
    bool interactiv;
    std::vector<std::string> waits;
  } cases[] = {
      {"not interactive: no question after the series", 3, false, {"wait 0", "wait 500", "wait 1000"}},
      {"TRIES 1, not interactive", 1, false, {"wait 0"}},
      {"TRIES 2.5 never reaches 0: three attempts, no question", 2.5, true, {"wait 0", "wait 500", "wait 1000"}},
      {"TRIES 0: no attempt", 0, true, {}},
      {"TRIES negative: no attempt", -2, true, {}},
  };
  hold(kExclusive);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::RuntimeScope fresh;
    SetUp();
    waits.clear();
    watch({'N'});
    EXPECT_FALSE(snet_use("", true, c.tries, c.interactiv));
    EXPECT_EQ(waits, c.waits);
    // Only an attempt meets the lock: none made leaves the flag clear.
    EXPECT_EQ(rt::NETERR({}).logical(), !c.waits.empty());
  }
}

TEST_F(SnetUseTest, NoTriesOnAFreeFileOpensNothing) {
  watch({});
  EXPECT_FALSE(snet_use("", true, 0, true));
  EXPECT_FALSE(rt::workarea().in_use());
}

TEST_F(SnetUseTest, AKeyEndsTheWaitAndIsUsedUp) {
  hold(kExclusive);
  headless().pause(0.2);
  headless().type({'x'});
  watch({});
  EXPECT_FALSE(snet_use("", true, 2, false));
  // The key ended the first wait at 0.2 s; the second waited its full half second.
  EXPECT_EQ(waits, std::vector<std::string>{"wait 200"});
  EXPECT_EQ(milliseconds(), 700);
  EXPECT_EQ(headless().scripted(), 0u);
  EXPECT_EQ(rt::INKEY({}).num(), 0) << "the key reached the caller";
}

TEST_F(SnetUseTest, ExclusiveFlagAndTheDefaultMode) {
  struct {
    const char* what;
    bool ex_use;
    bool set_exclusive;
    bool opened;
  } cases[] = {
      {"exclusive use against a shared holder", true, false, false},
      {"the default mode with SET EXCLUSIVE OFF shares", false, false, true},
      {"the default mode with SET EXCLUSIVE ON is exclusive", false, true, false},
  };
  hold(kShared);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    rt::SET({rt::set_exclusive, c.set_exclusive});
    watch({});
    EXPECT_EQ(snet_use("", c.ex_use, 1, false), c.opened);
    EXPECT_EQ(rt::workarea().in_use(), c.opened);
    rt::DBCLOSEAREA({});
  }
}

TEST_F(SnetUseTest, OtherFailuresOfTheOpenGoToTheErrorHandling) {
  struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"a missing file", dir.file("NOSUCH.DBF")},
      {"a damaged table", dir.write("BROKEN.DBF", "not a table at all")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    watch({});
    EXPECT_THROW(toolkit::SNET_USE({c.file, "", true, 5, true, kQuestion}), rt::Error);
    EXPECT_EQ(waits, std::vector<std::string>{});  // neither retried nor asked about
    EXPECT_FALSE(rt::workarea().in_use());
  }
}

}  // namespace
