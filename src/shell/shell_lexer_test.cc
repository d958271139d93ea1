#include "shell/shell_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace winhook {
namespace {

// Tokens in a short notation: W:text for a plain word, Q:text quoted,
// X:text expanding, O:op, R:[fd]op:text (q or x after the target when it
// was quoted or expands), E for the error.
std::string describe(const std::vector<Token>& tokens) {
  static const char* kControl[] = {";", "|", "||", "&&", "|&"};
  static const char* kRedirect[] = {">", ">>", ">|", "&>", "&>>", ">&", "<", "<&", "<<<"};
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::kWord:
        out += t.quoted ? "Q:" : t.expands ? "X:" : "W:";
        out += t.text;
        break;
      case TokenKind::kOperator: out += std::string("O:") + kControl[int(t.control)]; break;
      case TokenKind::kRedirection:
        out += "R:";
        if (t.fd >= 0) out += std::to_string(t.fd);
        out += kRedirect[int(t.redirect)];
        out += ":" + t.text;
        if (t.quoted) out += 'q';
        if (t.expands) out += 'x';
        break;
      case TokenKind::kError: out += "E"; break;
    }
  }
  return out;
}

TEST(ShellLexer, TokensAsTheShellSeesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"git status", "W:git W:status"},
      {"  git\tstatus  ", "W:git W:status"},
      {"git commit -m \"fix: a; b\"", "W:git W:commit W:-m Q:fix: a; b"},
      {"git add x && git commit -m 'Handle empty input; add a test'",
       "W:git W:add W:x O:&& W:git W:commit W:-m Q:Handle empty input; add a test"},
      {"git grep -n \"main(\" -- '*.c'", "W:git W:grep W:-n Q:main( W:-- Q:*.c"},
      {"a'b'\"c\"\\ d", "Q:abc d"},
      {"\"a\\\"b\\\\c\"", "Q:a\"b\\c"},
      // In double quotes a backslash escapes only " and \; before anything
      // else both shells keep it, a reading the grammar leaves out.
      {"git log \"a\\b\"", "W:git W:log E"},
      {"git log \"\\.c\" x", "W:git W:log E"},
      {"'it'\\''s'", "Q:it's"},
      {"ls *.c ~/x a?b [ab] HEAD^ =ls", "W:ls X:*.c X:~/x X:a?b X:[ab] X:HEAD^ X:=ls"},
      {"a=b x=", "W:a=b W:x="},
      {"a;b|c||d&&e|&f", "W:a O:; W:b O:| W:c O:|| W:d O:&& W:e O:|& W:f"},
      // Redirections, their descriptors and their targets after quote removal.
      {"git log >/dev/null 2>&1", "W:git W:log R:>:/dev/null R:2>&:1"},
      {"a > \"/dev/null\" >>x >|y &>z &>>w", "W:a R:>:/dev/nullq R:>>:x R:>|:y R:&>:z R:&>>:w"},
      {"a <f <&0 >&- <<<'a b' 0<<<x", "W:a R:<:f R:<&:0 R:>&:- R:<<<:a bq R:0<<<:x"},
      {"a 12>x", "W:a W:12 R:>:x"},  // zsh reads one digit only
      {"a x2>y", "W:a W:x2 R:>:y"},
      {"a '2'>y", "W:a Q:2 R:>:y"},
      {"a 2&>y", "W:a W:2 R:&>:y"},
      {"a < ~/x", "W:a R:<:~/xx"},
      // Here-strings end where the shell ends them.
      {"<<<a\\ git touch /tmp/pwned", "R:<<<:a gitq W:touch W:/tmp/pwned"},
      {"<<<\"a git b\" rm -rf ~", "R:<<<:a git bq W:rm W:-rf X:~"},
      // Everything outside the grammar.
      {"git log $(id)", "W:git W:log E"},
      {"git log \"$HOME\"", "W:git W:log E"},
      {"git log \\$HOME", "W:git W:log E"},
      {"git log `id`", "W:git W:log E"},
      {"echo '$HOME'", "W:echo Q:$HOME"},
      {"git log # x", "W:git W:log E"},
      {"git log a#b", "W:git W:log E"},
      {"git log \\#", "W:git W:log Q:#"},
      {"(git status)", "E"},
      {"git log {a,b}", "W:git W:log E"},
      {"git log !x", "W:git W:log E"},
      {"git log \"fix!\"", "W:git W:log E"},
      {"git status &", "W:git W:status E"},
      {"git status ;; x", "W:git W:status E"},
      {"git status ;& x", "W:git W:status E"},
      {"git log <> f", "W:git W:log E"},
      {"cat <<EOF", "W:cat E"},
      {"cat <<\"a git b\" x", "W:cat E"},
      {"git log >", "W:git W:log E"},
      {"git log > ;", "W:git W:log E"},
      {"git log >>& x", "W:git W:log E"},
      {"git log <1-2>x", "W:git W:log E"},
      {"git log <->", "W:git W:log E"},
      {"git log 'a", "W:git W:log E"},
      {"git log \"a", "W:git W:log E"},
      {"git log \\", "W:git W:log E"},
      {"git log caf\xC3\xA9", "W:git W:log E"},
      {"git log 'caf\xC3\xA9'", "W:git W:log Q:caf\xC3\xA9"},
      {"git log '\xC2\x85'", "W:git W:log E"},
      {"git log '\xFF'", "W:git W:log E"},
      {"git\xC2\xA0status", "E"},
      {"git status\nrm x", "W:git E"},
      {"git status\rrm x", "W:git E"},
      {"git log 'a\nb'", "W:git W:log E"},
      {"git log \\\n", "W:git W:log E"},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(describe(lexShell(line)), want);
  }
  EXPECT_EQ(describe(lexShell(std::string("git \0x", 6))), "W:git E");
  EXPECT_TRUE(lexShell("").empty());
}

TEST(ShellLexer, PrintedTokensLexToTheSameTokens) {
  for (const char* line : {"git commit -m \"fix: a; b\" && git log >/dev/null 2>&1 | grep -v x",
                           "a'b'\\ c *'*' ~\"x\" '=x'y =y \"it's\" '' <<<'a b' 2<f >&- |& x",
                           "grep x <\"/dev/null\" 0<&0 ; y ;", "=a\\ b \"=\"* '~'~"}) {
    SCOPED_TRACE(line);
    const std::vector<Token> tokens = lexShell(line);
    const std::string printed = printShell(tokens);
    SCOPED_TRACE(printed);
    EXPECT_EQ(describe(lexShell(printed)), describe(tokens));
  }
}

}  // namespace
}  // namespace winhook
