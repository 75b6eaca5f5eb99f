// Tk's own texts in Chinese whatever the locale: the message catalogue read by the dialogs that
// Tk draws itself.
#include "window/locale.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform_helpers.h"
#include "support/tk_fixture.h"

namespace tessivo {
namespace {

using tcl::Obj;

class LocaleCatalogueTest : public testing::TkTest {};

TEST_F(LocaleCatalogueTest, CatalogueIsChineseWhateverTheEnvironmentSays) {
  const struct {
    std::optional<std::string> lang;
    std::optional<std::string> lc_all;
  } cases[] = {
      {std::nullopt, std::nullopt},   {"C", std::nullopt},           {"en_US.UTF-8", std::nullopt},
      {"de_DE.UTF-8", std::nullopt},  {"zh_CN.UTF-8", std::nullopt}, {"zh_TW.UTF-8", std::nullopt},
      {"zh_CN.UTF-8", "fr_FR.UTF-8"},
  };
  const struct {
    const char* english;
    const char* chinese;
  } texts[] = {
      {"&Yes", "&是"},
      {"&No", "&否"},
      {"&OK", "&确定"},
      {"&Cancel", "&取消"},
      {"Choose Directory", "选择文件夹"},
      {"&Directory:", "&目录："},
  };
  for (const auto& c : cases) {
    const std::string shown =
        c.lang.value_or("(unset)") + " / LC_ALL " + c.lc_all.value_or("(unset)");
    testing::ScopedEnv lc_all("LC_ALL", c.lc_all);
    testing::ScopedEnv lc_messages("LC_MESSAGES", std::nullopt);
    testing::ScopedEnv lang("LANG", c.lang);
    // msgcat reads the environment when an interpreter loads it, so each case needs its own.
    std::string error;
    std::unique_ptr<tcl::Interp> interp = tcl::Interp::create_with_tk("locale_test", error);
    ASSERT_TRUE(interp) << error;
    ASSERT_TRUE(use_chinese_dialogs(*interp)) << shown;
    for (const auto& t : texts) {
      const std::string text =
          interp
              ->call("namespace", "eval", "::tk",
                     Obj::list({Obj::text("::msgcat::mc"), Obj::text(t.english)}))
              .utf8();
      EXPECT_EQ(text, t.chinese) << shown << ": " << t.english;
    }
  }
}

}  // namespace
}  // namespace tessivo
