// Values cross into Tcl as words, never as code, and survive the trip byte for byte.
#include "window/tcl_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  interp_->create_command("::tessivo::probe", [&](tcl::Args args) {
    for (const tcl::Obj& arg : args) seen.push_back(arg.utf8());
    if (!args.empty() && args[0].utf8() == "throw") throw std::runtime_error("boom");
  });
  interp_->create_value_command("::tessivo::echo",
                                [](tcl::Args args) { return args.empty() ? tcl::Obj() : args[0]; });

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

}  // namespace
}  // namespace tessivo
