#include "shell/shell_lexer.h"

#include "text/common.h"

namespace winhook {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where bash and zsh end a word (besides the blanks): the start of a
// control or redirection operator.
bool isOperatorStart(char c) { return c == ';' || c == '|' || c == '&' || c == '<' || c == '>'; }

// Unquoted characters that expand: globs in both shells (^ with zsh's
// extended globbing), and the tilde.
bool isExpansionChar(char c) {
  return c == '*' || c == '?' || c == '[' || c == ']' || c == '^' || c == '~';
}

// Unquoted characters a word may hold. Everything else is outside the
// grammar: $ ` ( ) { } ! # start expansions, substitutions, groups,
// history or comments in one shell or the other, and bytes outside ASCII
// may be read differently by the two.
bool isUnquotedWordChar(char c) {
  if (isAsciiLetter(c) || isAsciiDigit(c) || isExpansionChar(c)) return true;
  for (char ok : {'_', '-', '.', '/', ',', ':', '@', '%', '+', '='})
    if (c == ok) return true;
  return false;
}

// Length of the character at s[i] that quotes may hold, or 0: tab, the
// printable ASCII characters and valid UTF-8 beyond ASCII, but no control
// character (C0, DEL, C1), so nothing a terminal or a line reader acts on.
size_t quotableAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c == '\t' || (c >= 0x20 && c < 0x7F)) ? 1 : 0;
  size_t n = validUtf8At(s, i);
  if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return 0;  // C1
  return n;
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<Token> run() {
    while (i_ < s_.size() && step()) {
    }
    return std::move(out_);
  }

 private:
  char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  bool fail() {
    out_.emplace_back();  // a default token is the error token
    return false;
  }

  bool control(ControlOp op, size_t length) {
    Token t;
    t.kind = TokenKind::kOperator;
    t.control = op;
    out_.push_back(std::move(t));
    i_ += length;
    return true;
  }

  // One token, or blanks. False once an error token has been written.
  bool step() {
    const char c = s_[i_];
    if (isBlank(c)) {
      ++i_;
      return true;
    }
    switch (c) {
      case ';':
        // ;; ;& ;;& end case items.
        if (at(i_ + 1) == ';' || at(i_ + 1) == '&') return fail();
        return control(ControlOp::kSemicolon, 1);
      case '|':
        if (at(i_ + 1) == '|') return control(ControlOp::kOr, 2);
        if (at(i_ + 1) == '&') return control(ControlOp::kPipeBoth, 2);
        return control(ControlOp::kPipe, 1);
      case '&':
        if (at(i_ + 1) == '&') return control(ControlOp::kAnd, 2);
        if (at(i_ + 1) == '>') return redirection(-1);
        return fail();  // a background job (and zsh's &| &!)
      case '<':
      case '>': return redirection(-1);
      default: break;
    }
    Token word;
    word.kind = TokenKind::kWord;
    const size_t start = i_;
    if (!lexWord(&word)) return fail();
    // A single unquoted digit glued to < or > is the descriptor it
    // redirects. Longer numbers are not: zsh reads only one digit, and the
    // rest would be a word to it.
    if (i_ == start + 1 && isAsciiDigit(s_[start]) && (at(i_) == '<' || at(i_) == '>'))
      return redirection(s_[start] - '0');
    out_.push_back(std::move(word));
    return true;
  }

  // At < > or &>.
  bool redirection(int fd) {
    Token t;
    t.kind = TokenKind::kRedirection;
    t.fd = fd;
    const char c = s_[i_];
    if (c == '&') {
      i_ += 2;
      t.redirect = RedirectOp::kOutBoth;
      if (at(i_) == '>') {
        t.redirect = RedirectOp::kAppendBoth;
        ++i_;
      }
    } else if (c == '>') {
      ++i_;
      t.redirect = RedirectOp::kOut;
      if (at(i_) == '>') {
        t.redirect = RedirectOp::kAppend;
        ++i_;
      } else if (at(i_) == '|') {
        t.redirect = RedirectOp::kClobber;
        ++i_;
      } else if (at(i_) == '&') {
        t.redirect = RedirectOp::kDupOut;
        ++i_;
      }
    } else {
      // zsh takes <digits-digits> (<-> included) for a numeric glob, part
      // of a word, where bash sees a redirection.
      size_t k = i_ + 1;
      while (isAsciiDigit(at(k))) ++k;
      if (at(k) == '-') return fail();
      ++i_;
      t.redirect = RedirectOp::kIn;
      if (at(i_) == '<') {
        if (at(i_ + 1) != '<') return fail();  // a here-document: its body is on later lines
        t.redirect = RedirectOp::kHereString;
        i_ += 2;
      } else if (at(i_) == '&') {
        t.redirect = RedirectOp::kDupIn;
        ++i_;
      } else if (at(i_) == '>') {
        return fail();  // <> opens for writing too
      }
    }
    while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
    const size_t start = i_;
    if (!lexWord(&t) || i_ == start) return fail();
    out_.push_back(std::move(t));
    return true;
  }

  // One character inside quotes into the word's text; false for one that
  // quotes may not hold.
  bool takeQuotable(Token* t) {
    const size_t n = quotableAt(s_, i_);
    if (n == 0) return false;
    t->text.append(s_.substr(i_, n));
    i_ += n;
    return true;
  }

  // A word from i_ to the next unquoted blank or operator, quotes removed.
  // False at anything outside the grammar. A word may be empty only when
  // it ends at once (the callers check).
  bool lexWord(Token* t) {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (isBlank(c) || isOperatorStart(c)) return true;
      if (c == '\'') {
        t->quoted = true;
        ++i_;
        while (at(i_) != '\'') {
          if (i_ >= s_.size() || !takeQuotable(t)) return false;
        }
        ++i_;
      } else if (c == '"') {
        t->quoted = true;
        ++i_;
        while (at(i_) != '"') {
          if (i_ >= s_.size()) return false;
          const char d = s_[i_];
          // Both shells expand $ and ` inside double quotes; an interactive
          // one takes ! for history.
          if (d == '$' || d == '`' || d == '!') return false;
          // In a locale such as GBK, Big5 or Shift_JIS a byte above ASCII
          // can take the backslash after it as the second byte of one
          // character, and the quote it escaped would close the string.
          if (d == '\\' && static_cast<unsigned char>(s_[i_ - 1]) >= 0x80) return false;
          // A backslash escapes only " and \ here; before anything else
          // both shells keep it as a character ("a\b" is a\b), a reading
          // the grammar leaves out rather than follow.
          if (d == '\\') {
            if (at(i_ + 1) != '"' && at(i_ + 1) != '\\') return false;
            t->text.push_back(at(i_ + 1));
            i_ += 2;
            continue;
          }
          if (!takeQuotable(t)) return false;
        }
        ++i_;
      } else if (c == '\\') {
        // An escaped printable ASCII character stands for itself; $ and `
        // stay outside the grammar even so, and so does a line break.
        const char d = at(i_ + 1);
        if (i_ + 1 >= s_.size() || !(d == '\t' || (d >= 0x20 && d < 0x7F)) || d == '$' || d == '`')
          return false;
        t->quoted = true;
        t->text.push_back(d);
        i_ += 2;
      } else if (isUnquotedWordChar(c)) {
        if (isExpansionChar(c) || (c == '=' && t->text.empty() && !t->quoted)) t->expands = true;
        t->text.push_back(c);
        ++i_;
      } else {
        return false;
      }
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::vector<Token> out_;
};

void printWord(const Token& t, std::string* out) {
  if (!t.quoted) {
    out->append(t.text);  // only unquoted word characters made it
    return;
  }
  // Quoted text in single quotes; the characters that expanded stay
  // outside them so that they expand again, and a closing '' keeps the
  // word quoted when nothing else is.
  bool open = false;
  for (size_t k = 0; k < t.text.size(); ++k) {
    const char c = t.text[k];
    const bool raw = t.expands && (isExpansionChar(c) || (c == '=' && k == 0));
    if (raw || c == '\'') {
      if (open) out->push_back('\'');
      open = false;
      if (c == '\'')
        out->append("\\'");
      else
        out->push_back(c);
      continue;
    }
    if (!open) out->push_back('\'');
    open = true;
    out->push_back(c);
  }
  if (open) out->push_back('\'');
  out->append("''");
}

}  // namespace

std::vector<Token> lexShell(std::string_view line) { return Lexer(line).run(); }

std::string printShell(const std::vector<Token>& tokens) {
  static constexpr std::string_view kControl[] = {";", "|", "||", "&&", "|&"};
  static constexpr std::string_view kRedirect[] = {">",  ">>", ">|", "&>", "&>>",
                                                   ">&", "<",  "<&", "<<<"};
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out.push_back(' ');
    switch (t.kind) {
      case TokenKind::kWord: printWord(t, &out); break;
      case TokenKind::kOperator: out.append(kControl[static_cast<int>(t.control)]); break;
      case TokenKind::kRedirection:
        if (t.fd >= 0) out.push_back(static_cast<char>('0' + t.fd));
        out.append(kRedirect[static_cast<int>(t.redirect)]).push_back(' ');
        printWord(t, &out);
        break;
      case TokenKind::kError: out.append("#"); break;
    }
  }
  return out;
}

}  // namespace winhook
