// What a desktop entry's Exec= line starts, past launchers and interpreters.
#include "platform/xdg/exec_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ExecLineTest, WordsFollowTheQuotingRules) {
  using Words = std::vector<std::string>;
  // The field code %f stands for a file to open and is dropped rather than kept as a word.
  EXPECT_EQ(DesktopExec::words("xterm -e vi %f"), (Words{"xterm", "-e", "vi"}));
  // Within quotes the backslash escapes a quote or a dollar sign, and the space does not split the
  // word.
  EXPECT_EQ(DesktopExec::words(R"("/opt/a b/term" "--title=\"x\" \$y" %U)"),
            (Words{"/opt/a b/term", R"(--title="x" $y)"}));
  EXPECT_EQ(DesktopExec::words("  a\t\tb  "), (Words{"a", "b"}));
  // Quotes make an empty word count, while runs of blanks make none.
  EXPECT_EQ(DesktopExec::words(R"("" a)"), (Words{"", "a"}));
  EXPECT_EQ(DesktopExec::words(R"("unterminated a)"), (Words{"unterminated a"}));
  std::string many;
  for (int i = 0; i < 100; ++i) many += "w ";
  EXPECT_EQ(DesktopExec::words(many).size(), DesktopExec::kMaxWords);
}

TEST(ExecLineTest, TheProgramIsFoundPastLaunchersAndInterpreters) {
  struct Case {
    const char* exec;
    std::optional<std::string> program;
  };
  // Options that take a value must swallow it: "env -u DISPLAY" would otherwise report DISPLAY as
  // the program. With "sh -c" the quoted command is searched in turn, so the bash row goes through
  // env and nice, skipping "-n 5", to guake. The last row nests shells too deeply and gives
  // nothing, as does a launcher or interpreter with no program after it.
  const Case cases[] = {
      {"xfce4-terminal", "xfce4-terminal"},
      {"/usr/bin/kitty --single-instance %U", "/usr/bin/kitty"},
      {"env -u DISPLAY GDK_BACKEND=x11 tilix", "tilix"},
      {"LANG=C qterminal", "qterminal"},
      {"pkexec --user root /usr/sbin/gparted %f", "/usr/sbin/gparted"},
      {"su-to-root -X -c /usr/sbin/synaptic", "/usr/sbin/synaptic"},
      {R"(sh -c "exec kgx --tab")", "kgx"},
      {R"(bash -c "env A=1 nice -n 5 guake")", "guake"},
      {"sh /usr/share/app/run.sh", "/usr/share/app/run.sh"},
      {"python3 -O /usr/share/terminator/terminator", "/usr/share/terminator/terminator"},
      {"/usr/bin/perl -w /usr/bin/script.pl", "/usr/bin/script.pl"},
      {"java -jar /opt/app.jar", "/opt/app.jar"},
      {"/usr/bin/flatpak run --branch=stable org.example.Term", std::nullopt},
      {"snap run term", std::nullopt},
      {"python3", std::nullopt},
      {"env", std::nullopt},
      {"", std::nullopt},
      {R"(sh -c "sh -c \"sh -c 'deep'\"")", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopExec::program(c.exec), c.program) << c.exec;
  }
}

}  // namespace
