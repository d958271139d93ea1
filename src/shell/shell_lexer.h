// The lexer behind the allow list's answer: a command line cut into the
// tokens bash and zsh would see, for the one small grammar of lines the
// list may answer. The grammar is written out, in EBNF, in the user
// guide's section on the session allow list (docs/using-winhook.md, which
// ships in the package as share/doc/winhook/README.md); anything outside
// it lexes to an error token, and an error means "not covered".
//
// This is not the command-segment scan of shell_words.h, which cuts at
// separators and splits at white space without reading quotes: the
// activity summary and the rule are defined by that scan and must stay as
// they are, while this lexer has to agree with the real shell.
#ifndef WINHOOK_SHELL_SHELL_LEXER_H_
#define WINHOOK_SHELL_SHELL_LEXER_H_

#include <string>
#include <string_view>
#include <vector>

namespace winhook {

enum class TokenKind { kWord, kOperator, kRedirection, kError };

/// The control operators of the grammar: ; | || && |&.
enum class ControlOp { kSemicolon, kPipe, kOr, kAnd, kPipeBoth };

/// The redirection operators of the grammar: > >> >| &> &>> >& < <& <<<.
enum class RedirectOp {
  kOut,
  kAppend,
  kClobber,
  kOutBoth,
  kAppendBoth,
  kDupOut,
  kIn,
  kDupIn,
  kHereString
};

struct Token {
  TokenKind kind = TokenKind::kError;
  /// A word's text, or a redirection's target word, after quote removal.
  std::string text;
  /// The word (or target) had a quote or an escape in it.
  bool quoted = false;
  /// The word (or target) had an unquoted character the shell expands:
  /// a glob (* ? [ ] ^), a tilde, or "=" first (zsh's path expansion).
  bool expands = false;
  ControlOp control = ControlOp::kSemicolon;
  RedirectOp redirect = RedirectOp::kOut;
  /// A redirection's descriptor number written before it (0-9), or -1.
  int fd = -1;

  /// True when nothing but plain characters made the word.
  bool plain() const { return !quoted && !expands; }
};

/// Same kind, operator, descriptor, text and flags.
inline bool operator==(const Token& a, const Token& b) {
  return a.kind == b.kind && a.text == b.text && a.quoted == b.quoted && a.expands == b.expands &&
         a.control == b.control && a.redirect == b.redirect && a.fd == b.fd;
}
inline bool operator!=(const Token& a, const Token& b) { return !(a == b); }

/// The line's tokens, in order. The first byte or form outside the grammar
/// gives one kError token, and the list ends there.
std::vector<Token> lexShell(std::string_view line);

/// Shell text that lexes to the same tokens (plain words as they are,
/// other words in single quotes), for tokens without an error.
std::string printShell(const std::vector<Token>& tokens);

}  // namespace winhook

#endif  // WINHOOK_SHELL_SHELL_LEXER_H_
