// Variables by name: publics, private frames that hide and vanish, assignment
// to undeclared names, release, and the M-> prefix.
#include <gtest/gtest.h>

#include "runtime/lang/memvar.hpp"
#include "runtime/runtime.hpp"

namespace {

using rt::Memvars;
using rt::PrivateFrame;
using rt::Value;

// A new fixture object for each test brings its own RuntimeScope. scope must stay declared before
// vars, because members are initialised in that order.
class MemvarTest : public ::testing::Test {
 protected:
  rt::RuntimeScope scope;
  Memvars& vars = rt::memvars();
};

TEST_F(MemvarTest, PublicStartsFalseAndKeepsItsValueWhenDeclaredAgain) {
  Value& v = vars.declare_public("C_SHADPOS");
  EXPECT_EQ(v.type(), 'L');
  EXPECT_FALSE(v.logical());
  v = Value(3);
  // Finds the same variable despite the lower case, and must not reset it to false.
  vars.declare_public("c_shadpos");
  EXPECT_EQ(vars.find("C_SHADPOS")->num(), 3);
}

TEST_F(MemvarTest, NamesAreUpperCaseWithTenSignificantCharacters) {
  // The name has eleven characters, so its last one is dropped: it is found as _SUPISCOLO and
  // under any longer name that starts with those ten.
  vars.assign("_supiscolor", Value(true));
  ASSERT_NE(vars.find("_SUPISCOLO"), nullptr);
  EXPECT_TRUE(vars.find("_SUPISCOLORX")->logical());
  EXPECT_EQ(Memvars::key("m->abc"), "ABC");
  EXPECT_EQ(Memvars::key("MEMVAR->Abc"), "ABC");
  EXPECT_EQ(vars.find("M->_SUPISCOLOR"), vars.find("_supiscolor"));
}

TEST_F(MemvarTest, PrivateHidesNamesakeAndVanishesWithItsRoutine) {
  vars.declare_public("X") = Value("public");
  {
    PrivateFrame frame(vars);
    vars.declare_private("X", Value("private"));
    EXPECT_EQ(vars.find("X")->text(), "private");
  }
  EXPECT_EQ(vars.find("X")->text(), "public");
}

// A routine that assigns OLDCOLOR, the way the standard screen painter does.
void painter_assigns(Memvars& vars, const char* colour) {
  // assign writes to a variable that is already visible. If there is none, it creates a private in
  // this frame, which ends when the function returns.
  PrivateFrame frame(vars);
  vars.assign("OLDCOLOR", Value(colour));
}

TEST_F(MemvarTest, CalleeAssignmentBeforeCallerHasOneDiesWithCallee) {
  PrivateFrame main_routine(vars);
  painter_assigns(vars, "W/B");
  EXPECT_EQ(vars.find("OLDCOLOR"), nullptr);
}

TEST_F(MemvarTest, CalleeAssignmentUpdatesCallersVariableOnceItExists) {
  PrivateFrame main_routine(vars);
  vars.assign("OLDCOLOR", Value("N/BG"));
  painter_assigns(vars, "W/B");
  ASSERT_NE(vars.find("OLDCOLOR"), nullptr);
  EXPECT_EQ(vars.find("OLDCOLOR")->text(), "W/B");
}

TEST_F(MemvarTest, ReleaseShowsTheHiddenNamesakeAgain) {
  vars.declare_public("V") = Value(1);
  PrivateFrame frame(vars);
  vars.declare_private("V", Value(2));
  // Each release removes just the visible variable: first the private 2, then the public 1.
  rt::__MXRELEAS({"V"});
  ASSERT_NE(vars.find("V"), nullptr);
  EXPECT_EQ(vars.find("V")->num(), 1);
  rt::__MXRELEAS({"V"});
  EXPECT_EQ(vars.find("V"), nullptr);
  EXPECT_FALSE(vars.is_public("V"));
}

TEST_F(MemvarTest, SlotsStayPutWhileOthersAreCreated) {
  Value& first = vars.assign("FIRST", Value(1));
  // Callers keep the reference that assign returns, so creating 2000 more variables must not move
  // the first one.
  for (int i = 0; i < 1000; ++i) vars.declare_public("P" + std::to_string(i));
  for (int i = 0; i < 1000; ++i) vars.assign("Q" + std::to_string(i), Value(i));
  EXPECT_EQ(&first, vars.find("FIRST"));
  EXPECT_EQ(first.num(), 1);
}

TEST_F(MemvarTest, AssigningAByReferenceParameterWritesTheCallersVariable) {
  Value& caller = vars.assign("THEFILT", Value("   "));
  {
    PrivateFrame form(vars);
    // V1 holds a reference to the caller's variable, not a copy. Assigning to V1 writes through
    // it, and the new text outlives the frame.
    vars.declare_private("V1", rt::ref(caller));
    vars.assign("M->V1", Value("NAME = 'X'"));
    EXPECT_EQ(vars.find("V1")->deref().text(), "NAME = 'X'");
  }
  EXPECT_EQ(caller.text(), "NAME = 'X'");
}

TEST_F(MemvarTest, OutermostFrameIsNeverPopped) {
  vars.assign("KEEP", Value(true));
  // No PrivateFrame was opened here, so this asks to pop the frame that holds KEEP, and the call
  // must do nothing.
  vars.pop_frame();
  EXPECT_NE(vars.find("KEEP"), nullptr);
}

}  // namespace
