// A fresh interpreter with Tk and the application window for each window test. Message boxes
// are stood in for by a procedure that records its arguments and answers from ::box_answer;
// Tk's own tk_messageBox stays callable as ::tessivo_test::tk_messageBox.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/path_terms.h"
#include "window/batch_text_tool.h"
#include "window/tcl_bridge.h"

namespace tessivo::testing {

class TkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    interp_ = tcl::Interp::create_with_tk("window_tests", error);
    ASSERT_TRUE(interp_) << "Tk did not start (is DISPLAY set?): " << error;
    interp_->script(
        "set ::boxes {}; set ::box_answer ok\n"
        "namespace eval ::tessivo_test {}\n"
        "rename ::tk_messageBox ::tessivo_test::tk_messageBox\n"
        "proc tk_messageBox {args} { lappend ::boxes $args; return $::box_answer }");
  }

  void TearDown() override {
    app_.reset();
    interp_.reset();
    HAS_DND = false;
  }

  // Builds the window with the given drag-and-drop flag.
  BatchTextTool& make_app(bool has_dnd = false) {
    HAS_DND = has_dnd;
    app_ = std::make_unique<BatchTextTool>(*interp_);
    update();
    return *app_;
  }

  void update() { interp_->script("update"); }

  // Runs the event loop for `ms` milliseconds.
  void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string eval_text(const std::vector<std::string>& words) {
    std::vector<tcl::Obj> objs;
    for (const std::string& w : words) objs.push_back(tcl::Obj::text(w));
    return interp_->eval(objs).utf8();
  }

  // The results tree's rows of `paths` as one list of ids; a path without a row fails the test.
  tcl::Obj rows_of(const std::vector<std::filesystem::path>& paths) {
    std::vector<tcl::Obj> ids;
    for (const std::filesystem::path& path : paths) {
      const std::string id = app_->row_id(path);
      EXPECT_FALSE(id.empty()) << "no row for " << path;
      ids.push_back(tcl::Obj::text(id));
    }
    return tcl::Obj::list(ids);
  }
  // Selects the rows of `paths` in the results tree.
  void select_rows(const std::vector<std::filesystem::path>& paths) {
    interp_->call(app_->tree, "selection", "set", rows_of(paths));
  }
  // The exact paths of the rows in `ids` (a Tcl list), each as path_to_utf8 gives it; "?" for
  // an id that names no row.
  std::vector<std::string> paths_of_rows(const tcl::Obj& ids) {
    std::vector<std::string> out;
    for (const tcl::Obj& id : interp_->to_list(ids)) {
      const std::optional<std::filesystem::path> path = app_->row_path(id.utf8());
      out.push_back(path ? path_to_utf8(*path) : "?");
    }
    return out;
  }

  // The message boxes shown so far, each as the list of its options and values.
  std::vector<std::vector<std::string>> boxes() {
    std::vector<std::vector<std::string>> out;
    for (const tcl::Obj& box : interp_->to_list(interp_->get_var("boxes"))) {
      std::vector<std::string> words;
      for (const tcl::Obj& word : interp_->to_list(box)) words.push_back(word.utf8());
      out.push_back(words);
    }
    return out;
  }

  std::unique_ptr<tcl::Interp> interp_;
  std::unique_ptr<BatchTextTool> app_;
};

// The value that follows `option` in a message box's arguments, or "" when it is absent.
inline std::string option_of(const std::vector<std::string>& box, const std::string& option) {
  for (std::size_t i = 0; i + 1 < box.size(); i += 2) {
    if (box[i] == option) return box[i + 1];
  }
  return {};
}

}  // namespace tessivo::testing
