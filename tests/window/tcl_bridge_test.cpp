// Values cross into Tcl as words, never as code, and survive the trip byte for byte.
#include "window/tcl_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "support/temp_dir.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

using testing::TkTest;

// Texts that would run code or break quoting if they were ever spliced into a script.
const std::string HOSTILE[] = {
    "a;[exec touch PWNED] {b} $y",
    "}{\\",
    "\"quoted\" [list x] ${z}",
    "报告😀.txt",
    std::string("nul\0inside", 10),
    "𠀀 four-byte hanzi and 🇨🇳 flags",
    "\\u0041 \\x41 \\",
    "",
};

class BridgeTest : public TkTest {};

TEST_F(BridgeTest, TextRoundTripsThroughVariablesAndCommands) {
  testing::TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const std::string& text : HOSTILE) {
    interp_->set_var("probe", text);
    EXPECT_EQ(interp_->var_text("probe"), text);
    // A command result converted back.
    EXPECT_EQ(interp_->call("set", "probe2", text).utf8(), text);
    // Tcl sees the emoji as one character, the NUL as one character.
    EXPECT_NO_THROW(interp_->call("string", "tolower", text));
  }
  EXPECT_EQ(interp_->to_int(interp_->call("string", "length", std::string("a\0b", 3))), 3);
  EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
  std::filesystem::current_path(before);
}

// Text goes to Tcl unconverted when Tcl's form is the same, converted otherwise; either way Tcl
// sees the same characters.
TEST_F(BridgeTest, TextReachesTclAsItsCharacters) {
  const struct {
    std::string text;
    int length;
    std::string last;  // the last character, as UTF-8
  } cases[] = {
      {"abc", 3, "c"},
      {"报告 {1}", 6, "}"},
      {std::string("a\0", 2), 2, std::string("\0", 1)},
      {"caf\xE9", 4, "\xC3\xA9"},    // a byte that is not UTF-8 reads as Latin-1
      {"a\xC0\xAF", 3, "\xC2\xAF"},  // an overlong form is two such bytes
      {"\xE4\xB8", 2, "\xC2\xB8"},   // so is a sequence cut off by the end
  };
  for (const auto& c : cases) {
    const tcl::Obj text = tcl::Obj::text(c.text);
    EXPECT_EQ(interp_->to_int(interp_->call("string", "length", text)), c.length) << c.text;
    EXPECT_EQ(interp_->call("string", "index", text, "end").utf8(), c.last) << c.text;
  }
}

TEST_F(BridgeTest, ListsAreBuiltFromWordsAndSplitSafely) {
  std::vector<tcl::Obj> items;
  for (const std::string& text : HOSTILE) items.push_back(tcl::Obj::text(text));
  const tcl::Obj list = tcl::Obj::list(items);
  const auto back = interp_->try_list(list);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), std::size(HOSTILE));
  for (std::size_t i = 0; i < back->size(); ++i) EXPECT_EQ((*back)[i].utf8(), HOSTILE[i]);
  EXPECT_FALSE(interp_->try_list(tcl::Obj::text("{unbalanced")).has_value());
}

TEST_F(BridgeTest, CommandsCatchExceptionsAndReturnValues) {
  std::vector<std::string> seen;
  const tcl::CommandToken probe = interp_->create_command("::tessivo::probe", [&](tcl::Args args) {
    for (const tcl::Obj& arg : args) seen.push_back(arg.utf8());
    if (!args.empty() && args[0].utf8() == "throw") throw std::runtime_error("boom");
  });
  const tcl::CommandToken echo = interp_->create_value_command(
      "::tessivo::echo", [](tcl::Args args) { return args.empty() ? tcl::Obj() : args[0]; });

  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(interp_->call("::tessivo::probe", "throw", HOSTILE[0]));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("boom"), std::string::npos);
  EXPECT_EQ(seen, (std::vector<std::string>{"throw", HOSTILE[0]}));
  for (const std::string& text : HOSTILE) {
    EXPECT_EQ(interp_->call("::tessivo::echo", text).utf8(), text);
  }
}

TEST_F(BridgeTest, ErrorsBecomeExceptionsWithTclsMessage) {
  try {
    interp_->call("no_such_command_here", "x");
    FAIL() << "expected TclError";
  } catch (const tcl::TclError& error) {
    EXPECT_NE(std::string(error.what()).find("no_such_command_here"), std::string::npos);
  }
  EXPECT_FALSE(interp_->try_call("error", "x"));
  EXPECT_TRUE(interp_->try_call("set", "ok", 1));
  EXPECT_THROW(interp_->to_int(tcl::Obj::text("12a")), tcl::TclError);
  EXPECT_THROW(interp_->var_text("never_set_anywhere"), tcl::TclError);
}

// Script text is fixed at compile time: a std::string or a pointer is no script, and a mutable
// char buffer is refused too, because ScriptText's consteval constructor reads it.
static_assert(!std::is_constructible_v<tcl::ScriptText, std::string>);
static_assert(!std::is_constructible_v<tcl::ScriptText, const char*>);

bool command_exists(tcl::Interp& interp, const std::string& name) {
  return !interp.call("info", "commands", name).utf8().empty();
}

TEST_F(BridgeTest, ACommandsStateIsFreedOnceWhoeverDeletesTheCommandFirst) {
  const struct {
    const char* how;
    // Deletes, renames or keeps the command from the Tcl side before the token goes.
    std::function<void(std::unique_ptr<tcl::Interp>&)> tcl_side;
    bool command_survives;
  } cases[] = {
      {"token only", [](auto&) {}, true},
      {"rename to {}", [](auto& interp) { interp->call("rename", "::tessivo::probe", ""); }, false},
      {"redefined as a proc",
       [](auto& interp) { interp->call("proc", "::tessivo::probe", "args", "return proc"); },
       false},
      {"renamed", [](auto& interp) { interp->call("rename", "::tessivo::probe", "::moved"); },
       true},
      {"interpreter deleted", [](auto& interp) { interp.reset(); }, false},
  };
  for (const auto& c : cases) {
    SetUp();
    auto state = std::make_shared<int>(0);
    std::weak_ptr<int> watch = state;
    {
      tcl::CommandToken token = interp_->create_command(
          "::tessivo::probe", [state = std::move(state)](tcl::Args) { ++*state; });
      interp_->call("::tessivo::probe");
      EXPECT_EQ(*watch.lock(), 1) << c.how;
      c.tcl_side(interp_);
      // A moved token still learns of the command's deletion.
      const tcl::CommandToken moved = std::move(token);
      EXPECT_EQ(moved.alive(), c.command_survives) << c.how;
      EXPECT_EQ(watch.expired(), !c.command_survives) << c.how;
    }
    EXPECT_TRUE(watch.expired()) << c.how;
    if (interp_) {
      // A proc put in the command's place is not the token's to delete.
      EXPECT_EQ(command_exists(*interp_, "::tessivo::probe"),
                std::string(c.how) == "redefined as a proc")
          << c.how;
      EXPECT_FALSE(command_exists(*interp_, "::moved")) << c.how;
    }
  }
}

TEST_F(BridgeTest, ATimerRunsOnceUnlessDestroyedFirstAndMayReplaceItself) {
  int cancelled_runs = 0;
  tcl::Timer cancelled = interp_->create_timer(0, [&] { ++cancelled_runs; });
  EXPECT_TRUE(cancelled.pending());
  cancelled = tcl::Timer();

  // Like the queue poll: each run schedules the next one in the Timer that holds itself.
  tcl::Timer chained;
  int chained_runs = 0;
  std::function<void()> tick = [&] {
    if (++chained_runs < 3) chained = interp_->create_timer(0, tick);
  };
  chained = interp_->create_timer(0, tick);
  for (int i = 0; i < 10 && chained.pending(); ++i) pump(20);
  EXPECT_EQ(cancelled_runs, 0);
  EXPECT_EQ(chained_runs, 3);
  EXPECT_FALSE(chained.pending());
}

TEST_F(BridgeTest, AVariableTraceSeesEveryKindOfWriteUntilItGoes) {
  interp_->set_var("probe", "0");
  interp_->call("ttk::checkbutton", ".box", "-variable", "probe");
  interp_->call("ttk::entry", ".field", "-textvariable", "probe");
  int writes = 0;
  tcl::VariableTrace trace = interp_->trace_writes("probe", [&] { ++writes; });
  const struct {
    const char* how;
    std::function<void()> write;
    int counted;
  } cases[] = {
      {"set from C++", [&] { interp_->set_var("probe", "1"); }, 1},
      {"set from Tcl", [&] { interp_->call("set", "probe", "2"); }, 1},
      {"incr", [&] { interp_->call("incr", "probe"); }, 1},
      {"append", [&] { interp_->call("append", "probe", "x"); }, 1},
      {"a checkbutton ticked", [&] { interp_->call(".box", "invoke"); }, 1},
      {"typed into an entry", [&] { interp_->call(".field", "insert", "end", "y"); }, 1},
      {"read", [&] { interp_->get_var("probe"); }, 0},
  };
  for (const auto& c : cases) {
    writes = 0;
    c.write();
    EXPECT_EQ(writes, c.counted) << c.how;
  }
  // A moved trace goes on; a body that throws leaves the write done.
  tcl::VariableTrace moved = std::move(trace);
  tcl::VariableTrace throwing =
      interp_->trace_writes("probe", [] { throw std::runtime_error("trace failed"); });
  writes = 0;
  interp_->set_var("probe", "after");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(interp_->var_text("probe"), "after");
  throwing.reset();
  moved.reset();
  interp_->set_var("probe", "gone");
  EXPECT_EQ(writes, 1);

  // A body may remove its own trace; an unset variable takes its trace with it, and the trace
  // going later finds nothing to remove.
  tcl::VariableTrace self;
  self = interp_->trace_writes("probe", [&] {
    ++writes;
    self.reset();
  });
  interp_->set_var("probe", "once");
  interp_->set_var("probe", "twice");
  EXPECT_EQ(writes, 2);
  {
    const tcl::VariableTrace unset = interp_->trace_writes("probe", [&] { ++writes; });
    interp_->call("unset", "probe");
    interp_->set_var("probe", "again");
  }
  EXPECT_EQ(writes, 2);
}

TEST_F(BridgeTest, ADestroyedWindowLeavesNoCommandOrPollBehind) {
  make_app();
  EXPECT_TRUE(command_exists(*interp_, "::tessivo::on_drop"));
  app_.reset();
  EXPECT_EQ(interp_->call("info", "commands", "::tessivo::*").utf8(), "");
  // A trace left on a form variable would now call into the destroyed window.
  interp_->set_var("find_var", "after the window");
  // A poll left pending would now run on the destroyed window (the asan build reports it).
  pump(3 * POLL_INTERVAL_MS);
}

TEST_F(BridgeTest, AnotherThreadIsRefusedBeforeTclIsTouched) {
  // Values made here, so the other thread only holds references to them.
  const tcl::Obj set = tcl::Obj::text("set");
  const tcl::Obj name = tcl::Obj::text("probe");
  const tcl::Obj value = tcl::Obj::integer(7);
  interp_->set_var("probe", value);
  const struct {
    const char* call;
    std::function<void(tcl::Interp&)> use;
  } cases[] = {
      {"eval", [&](tcl::Interp& interp) { interp.call(set, name, value); }},
      {"script", [](tcl::Interp& interp) { interp.script("set probe 8"); }},
      {"set_var", [&](tcl::Interp& interp) { interp.set_var("probe", value); }},
      {"get_var", [](tcl::Interp& interp) { interp.get_var("probe"); }},
      {"to_int", [&](tcl::Interp& interp) { interp.to_int(value); }},
      {"try_list", [&](tcl::Interp& interp) { interp.try_list(value); }},
      {"create_command",
       [](tcl::Interp& interp) { (void)interp.create_command("::tessivo::probe", {}); }},
      {"create_timer", [](tcl::Interp& interp) { (void)interp.create_timer(0, [] {}); }},
  };
  for (const auto& c : cases) {
    std::string caught;
    std::thread other([&] {
      try {
        c.use(*interp_);
      } catch (const std::logic_error& error) {
        caught = error.what();
      }
    });
    other.join();
    EXPECT_NE(caught.find("thread"), std::string::npos) << c.call;
  }
  EXPECT_EQ(interp_->to_int(interp_->get_var("probe")), 7);
  EXPECT_FALSE(command_exists(*interp_, "::tessivo::probe"));
}

}  // namespace
}  // namespace tessivo
