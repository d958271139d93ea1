#include "web/web_app.h"

#include <algorithm>

#include "companion/request.h"
#include "companion/screen.h"
#include "exchange/questions.h"
#include "platform/platform.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook::panel {

namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kCodeLength = 10;
// Crockford's base 32: no I, L, O or U, so that a code read off a screen
// and typed on a phone has nothing to mistake. 32 letters, 5 bits each:
// a code of 10 carries 50 bits.
constexpr std::string_view kCodeLetters = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Text from the exchange directory as the page shows it: an array whose
// even elements are text to show as it is and whose odd ones are marks
// (a control, a bidirectional or invisible character, by name). The marks
// are the terminal's, so both panels show the same thing; a line feed is
// its mark followed by a real line break.
void appendShown(std::string* out, std::string_view text) {
  const std::string marked = markedText(text);
  out->push_back('[');
  std::string plain;
  bool first = true;
  auto add = [&](std::string_view piece) {
    if (!first) out->push_back(',');
    first = false;
    json::appendString(out, piece);
  };
  for (size_t i = 0; i < marked.size();) {
    const size_t on = marked.find(kMarkOn, i);
    plain.append(marked, i, on == std::string::npos ? std::string::npos : on - i);
    if (on == std::string::npos) break;
    const size_t start = on + kMarkOn.size();
    size_t off = marked.find(kMarkOff, start);
    if (off == std::string::npos) off = marked.size();
    const std::string_view mark = std::string_view(marked).substr(start, off - start);
    add(plain);
    add(mark);
    plain = mark == "LF" ? "\n" : "";
    i = off + kMarkOff.size();
  }
  add(plain);
  out->push_back(']');
}

// A name or an id as a verdict names it back: the page sends what it was
// sent, and bytes that are no UTF-8 cannot make the round trip as they are.
std::string sentName(std::string_view text) {
  std::string out;
  json::appendString(&out, text);
  return json::decodeString(out);
}

// The same as a JSON string of ASCII alone: the page only sends it back,
// and no byte of it could reorder or hide anything if it were shown.
void appendSent(std::string* out, std::string_view text) {
  std::string utf8;
  json::appendString(&utf8, text);
  auto unit = [&](uint32_t u) {
    out->append("\\u");
    appendHexByte(out, static_cast<unsigned char>(u >> 8));
    appendHexByte(out, static_cast<unsigned char>(u & 0xFF));
  };
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t len = decodeUtf8At(utf8, i, &cp);
    if (len <= 1) {
      out->push_back(utf8[i++]);
      continue;
    }
    i += len;
    if (cp < 0x10000) {
      unit(cp);
    } else {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
}

// The request's fields as the page shows them: each label and text as
// pieces, whether the text is the head of a longer member, and whether
// it is the shell command an allow runs, which the page lets an allow
// answer only once it has drawn all of it.
void appendFields(std::string* out, const std::vector<Field>& fields) {
  out->push_back('[');
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out->push_back(',');
    out->append("{\"label\":");
    appendShown(out, fields[i].label);
    out->append(",\"text\":");
    appendShown(out, fields[i].text);
    if (fields[i].command) out->append(",\"command\":true");
    out->append(fields[i].cut ? ",\"cut\":true}" : "}");
  }
  out->push_back(']');
}

// A question set as the page draws its form: every text as pieces, as
// the other texts are sent, and whether more than one option may be ticked.
void appendQuestions(std::string* out, const QuestionSet& set) {
  out->push_back('[');
  for (size_t k = 0; k < set.questions.size(); ++k) {
    const Question& q = set.questions[k];
    if (k > 0) out->push_back(',');
    out->append("{\"header\":");
    appendShown(out, q.header);
    out->append(",\"text\":");
    appendShown(out, q.text);
    out->append(q.multi_select ? ",\"multiSelect\":true" : ",\"multiSelect\":false");
    out->append(",\"options\":[");
    for (size_t i = 0; i < q.options.size(); ++i) {
      if (i > 0) out->push_back(',');
      out->append("{\"label\":");
      appendShown(out, q.options[i].label);
      out->append(",\"description\":");
      appendShown(out, q.options[i].description);
      out->push_back('}');
    }
    out->append("]}");
  }
  out->push_back(']');
}

// A session as a person finds it: its folder's last element, and the head
// of its name (the host's UUID, whose first group tells sessions of one
// folder apart) beside it, in place of the whole name wrapping over lines.
// A request's own folder comes first: it changes only with the request, so
// a status record that moves leaves the request's card as it is.
std::string sessionTitle(const Session& s) {
  const bool asks = s.has_request && !s.request.CWD.empty();
  const std::string& cwd = asks || !s.has_status ? s.request.CWD : s.status.cwd;
  const std::string_view folder = cutCodePoints(baseName(cwd), 40);
  const std::string_view head = cutCodePoints(s.name, 8);
  return folder.empty() ? std::string(head) : std::string(folder) + " \u00b7 " + std::string(head);
}

std::string_view kindWord(RequestKind kind) {
  switch (kind) {
    case RequestKind::kPermission: return "permission";
    case RequestKind::kQuestions: return "questions";
    case RequestKind::kPlan: return "plan";
  }
  return "permission";
}

// What the page may send to /api/answer, which kind of request each word
// answers, the word the model judges the press by, and whether it grants
// anything (then the file is read once more before it is written).
struct AnswerWord {
  std::string_view word;
  RequestKind kind;
  std::string_view judged_as;
  bool grants;
};
constexpr AnswerWord kAnswerWords[] = {
    {"answer", RequestKind::kQuestions, kAnswerWord, true},
    {"decline", RequestKind::kQuestions, kDeclineWord, false},
    {"approve", RequestKind::kPlan, kApproveWord, true},
    {"approve-accept-edits", RequestKind::kPlan, kApproveWord, true},
    {"reject", RequestKind::kPlan, kRejectWord, false},
};

const AnswerWord* findAnswerWord(std::string_view word) {
  for (const AnswerWord& w : kAnswerWords)
    if (w.word == word) return &w;
  return nullptr;
}

// An option's index as the page sends it: digits alone, as the answer
// file spells them, and few enough that no number overflows.
bool readIndex(std::string_view raw, size_t* index) {
  if (raw.empty() || raw.size() > 6 ||
      raw.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  *index = 0;
  for (char c : raw) *index = *index * 10 + static_cast<size_t>(c - '0');
  return true;
}

// The user's own words from a member's raw text; false, with *why, when
// they are no text or too long. Blank words are for the caller to judge.
bool readWordsMember(std::string_view raw, std::string_view whose, std::string* words,
                     std::string* why) {
  if (raw.empty() || raw[0] != '"') {
    *why = std::string(whose) + ": the words are no text";
    return false;
  }
  *words = json::decodeString(raw);
  if (words->size() > kAnswerWordsLimit) {
    *why =
        std::string(whose) + ": the words are over " + std::to_string(kAnswerWordsLimit) + " bytes";
    return false;
  }
  return true;
}

// The choices a page sent for set (the "answers" member's raw text), one
// per question in order: {"options":[indexes]} or {"text":"own words"}.
// False, with *why in the user's words, when they do not fit the set
// shown: the page checks the same, so only a stale or forged page gets
// here.
bool readChoices(std::string_view raw, const QuestionSet& set, std::vector<QuestionChoice>* out,
                 std::string* why) {
  std::vector<std::string_view> elements;
  if (!json::parseArray(raw, &elements)) {
    *why = "the answers are no list";
    return false;
  }
  if (elements.size() != set.questions.size()) {
    *why = "there are " + std::to_string(set.questions.size()) + " questions and " +
           std::to_string(elements.size()) + " answers";
    return false;
  }
  for (size_t k = 0; k < elements.size(); ++k) {
    const Question& question = set.questions[k];
    const std::string whose = "question " + std::to_string(k + 1);
    json::Members members;
    if (!json::parseObject(elements[k], &members)) {
      *why = whose + ": the answer is no object";
      return false;
    }
    const json::Member* options = json::lastMember(members, "options");
    const json::Member* text = json::lastMember(members, "text");
    if ((options == nullptr) == (text == nullptr)) {
      *why = whose + ": an answer is either options or words";
      return false;
    }
    QuestionChoice choice;
    if (text != nullptr) {
      choice.own_words = true;
      if (!readWordsMember(text->raw, whose, &choice.words, why)) return false;
      if (trimWhiteSpace(choice.words).empty()) {
        *why = whose + ": the words are empty";
        return false;
      }
      out->push_back(std::move(choice));
      continue;
    }
    std::vector<std::string_view> indexes;
    if (!json::parseArray(options->raw, &indexes)) {
      *why = whose + ": the options are no list";
      return false;
    }
    std::vector<bool> seen(question.options.size(), false);
    for (std::string_view index_raw : indexes) {
      size_t index = 0;
      if (!readIndex(index_raw, &index)) {
        *why = whose + ": an option is given as " + std::string(cutCodePoints(index_raw, 20)) +
               ", not by its number";
        return false;
      }
      if (index >= seen.size()) {
        *why = whose + ": there is no option " + std::to_string(index + 1);
        return false;
      }
      if (seen[index]) {
        *why = whose + ": option " + std::to_string(index + 1) + " is given twice";
        return false;
      }
      seen[index] = true;
      choice.options.push_back(index);
    }
    if (choice.options.empty() || (!question.multi_select && choice.options.size() != 1)) {
      *why = whose + (question.multi_select ? ": choose at least one option or write your words"
                                            : ": choose one option or write your words");
      return false;
    }
    out->push_back(std::move(choice));
  }
  return true;
}

// The text a request's entry in the history shows: its first question, or
// the head of its first field.
std::string historyText(const Session& s) {
  if (s.request_kind == RequestKind::kQuestions) {
    QuestionSet set;
    return parseQuestionSet(s.request.INPUT, &set) ? set.questions.front().text : std::string();
  }
  const std::vector<Field> fields = requestFields(s.request, Contents::kHead);
  return fields.empty() ? std::string() : fields.front().text;
}

// A member that is a whole number, as a call's body gives it.
bool intMember(const json::Members& members, std::string_view name, int64_t* value) {
  std::string_view raw;
  return json::rawMember(members, name, &raw) && parseInt64(raw, value);
}

void member(std::string* out, std::string_view name, bool* first) {
  if (!*first) out->push_back(',');
  *first = false;
  json::appendString(out, name);
  out->push_back(':');
}

WebResponse error(int status, std::string_view message) {
  WebResponse r;
  r.status = status;
  r.body = "{\"ok\":false,\"message\":";
  json::appendString(&r.body, message);
  r.body += "}";
  return r;
}

WebResponse ok(std::string_view message, std::string_view extra = {}) {
  WebResponse r;
  r.body = "{\"ok\":true,\"message\":";
  json::appendString(&r.body, message);
  r.body += extra;
  r.body += '}';
  return r;
}

// A typed code as it was printed: dashes and spaces dropped, any letter
// case, and the letters Crockford's alphabet leaves out read as the digits
// they look like.
std::string normalCode(std::string_view typed) {
  std::string code;
  for (char c : typed) {
    if (c == '-' || c == ' ') continue;
    if (isAsciiLetter(c)) c = static_cast<char>(c & ~0x20);  // upper case
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    code.push_back(c);
  }
  return code;
}

bool hostWithPort(std::string_view host, std::string_view* name, std::string_view* port) {
  // "[v6]:port", "[v6]", "name:port" or "name".
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    *name = host.substr(0, close + 1);
    std::string_view rest = host.substr(close + 1);
    if (rest.empty()) {
      *port = std::string_view();
      return true;
    }
    if (rest[0] != ':') return false;
    *port = rest.substr(1);
    return true;
  }
  const size_t colon = host.rfind(':');
  *name = host.substr(0, colon);
  *port = colon == std::string_view::npos ? std::string_view() : host.substr(colon + 1);
  return true;
}

}  // namespace

bool parseListen(const std::string& text, std::string* address, uint16_t* port) {
  std::string_view name, digits;
  if (!hostWithPort(text, &name, &digits) || digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 5)
    return false;
  int64_t value = 0;
  if (!parseInt64(digits, &value) || value > 65535) return false;
  if (name.size() >= 2 && name[0] == '[') name = name.substr(1, name.size() - 2);
  *address = name.empty() ? "127.0.0.1" : std::string(name);
  *port = static_cast<uint16_t>(value);
  return true;
}

const std::vector<std::pair<std::string, std::string>>& webSecurityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
      {"X-Frame-Options", "DENY"},
  };
  return headers;
}

bool sameSecret(const std::string& a, const std::string& b) {
  // Every byte of the longer is looked at whatever the others hold.
  const size_t n = std::max(a.size(), b.size());
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    differ = static_cast<unsigned char>(differ | (x ^ y));
  }
  return differ == 0;
}

WebApp::WebApp(ExchangePaths paths, WebSite site, QuietSessions quiet, Say say, Random random)
    : companion_(std::move(paths), quiet),
      site_(std::move(site)),
      say_(std::move(say)),
      random_(std::move(random)) {
  for (std::string& h : site_.allow_hosts) h = lowerAscii(h);
}

WebApp::~WebApp() = default;

void WebApp::leaveHeartbeatStale() const { companion_.leave(); }

std::string WebApp::siteAddress() const {
  // Listening on every address holds the loopback one too.
  const std::string host = site_.host == "0.0.0.0" ? "127.0.0.1"
                           : site_.host == "[::]"  ? "[::1]"
                                                   : site_.host;
  return std::string(site_.tls ? "https://" : "http://") + host + ":" + std::to_string(site_.port) +
         "/";
}

bool WebApp::start(int64_t now_ms) {
  now_ms_ = now_ms;
  // A page outlives the panel that served it, and versions counted from 1
  // on every run would let a page take a new run's request for the one it
  // drew under the same number: each run counts from a random 40-bit
  // start, which stays exact in the page's numbers.
  unsigned char bytes[5];
  if (!random_(bytes, sizeof bytes)) return false;
  uint64_t first = 0;
  for (unsigned char b : bytes) first = first << 8 | b;
  model_.numberVersionsFrom(first + 1);
  // The run's own name, which a page compares across its reconnects: the
  // same run keeps what the page drew, fetched and notified, another
  // one's versions mean other requests.
  unsigned char run[8];
  if (!random_(run, sizeof run)) return false;
  run_ = hexBytes(run, sizeof run);
  if (!newCode(now_ms)) return false;
  rebuild();
  return true;
}

bool WebApp::newCode(int64_t now_ms) {
  unsigned char bytes[kCodeLength];
  if (!random_(bytes, sizeof bytes)) return false;
  code_.clear();
  for (unsigned char b : bytes) code_.push_back(kCodeLetters[b & 31]);
  code_until_ms_ = now_ms + kPairingCodeMs;
  code_tries_ = 0;
  const std::string dashed = code_.substr(0, 5) + "-" + code_.substr(5);
  say_("To pair a browser, open " + siteAddress() + "#pair=" + code_ + "\n  or open " +
       siteAddress() + " and type the code " + dashed + "\n  (it works once, for " +
       std::to_string(kPairingCodeMs / 60000) + " minutes)\n");
  return true;
}

bool parseOrigin(const std::string& text, std::string* origin) {
  std::string o = lowerAscii(text);
  if (!o.empty() && o.back() == '/') o.pop_back();
  const size_t scheme = o.rfind("https://", 0) == 0 ? 8 : o.rfind("http://", 0) == 0 ? 7 : 0;
  if (scheme == 0) return false;
  std::string_view name, port;
  const std::string host = o.substr(scheme);
  if (!hostWithPort(host, &name, &port) || name.empty()) return false;
  // A name of letters, digits, dots and dashes, or a bracketed address.
  const bool bracketed = name.front() == '[';
  for (char c : name)
    if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-' ||
          (bracketed && (c == ':' || c == '[' || c == ']'))))
      return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  *origin = o;
  return true;
}

bool WebApp::hostAllowed(const std::string& host_header, bool local) const {
  const std::string host = lowerAscii(host_header);
  // Behind a proxy the page's own origin names the Host it forwards.
  if (!site_.origin.empty() && host == site_.origin.substr(site_.origin.find("://") + 3))
    return true;
  std::string_view name, port;
  if (!hostWithPort(host, &name, &port)) return false;
  // Only this user reaches the socket, so a page that comes through it
  // came through their own forward: its names are the forward's.
  if (local && std::find(site_.local_hosts.begin(), site_.local_hosts.end(), host) !=
                   site_.local_hosts.end())
    return true;
  const std::string own_port = std::to_string(site_.port);
  // Browsers leave out the scheme's own port.
  const bool port_ok = port == own_port || (port.empty() && site_.port == (site_.tls ? 443 : 80));
  // Not localhost: another user of this machine may listen on [::1] at
  // our port, and a browser tries that first for localhost, so a page
  // there would share our page's origin and its stored token. Only the
  // address itself names this server alone; --allow-host adds others.
  if (!local && port_ok && name == lowerAscii(site_.host)) return true;
  if (!local && port_ok &&
      ((site_.host == "0.0.0.0" && name == "127.0.0.1") ||
       (site_.host == "[::]" && name == "[::1]")))
    return true;
  for (const std::string& allowed : site_.allow_hosts) {
    if (allowed == host) return true;
    std::string_view allowed_name, allowed_port;
    if (hostWithPort(allowed, &allowed_name, &allowed_port) && allowed_port.empty() &&
        allowed_name == name)
      return true;
  }
  return false;
}

int WebApp::deviceOf(const std::string& token) const {
  int found = 0;
  // Each token is compared whole, so the time says nothing of how near a
  // guess came.
  for (const Device& d : devices_)
    if (sameSecret(d.token, token)) found = d.id;
  return token.empty() ? 0 : found;
}

bool WebApp::paired(int device) const {
  return std::any_of(devices_.begin(), devices_.end(),
                     [device](const Device& d) { return d.id == device; });
}

bool WebApp::tick(int64_t now_ms, int64_t now_ns) {
  now_ms_ = now_ms;
  // A code that was used, ran out, or died of wrong tries (once its pause
  // is over) gives way to a fresh one on the terminal at once: the next
  // device's user reads it there, and a flood of wrong codes can only
  // delay pairing by the pause, never end it.
  if ((code_.empty() || now_ms >= code_until_ms_) && now_ms >= no_code_before_ms_) newCode(now_ms);
  const CompanionLook look = companion_.tick(now_ms, now_ns);
  if (look.refused_changed || look.heartbeat_failure_changed) dirty_ = true;
  const bool changed = look.changed;
  model_.observe(look.sessions, now_ms, changed);
  // The fates of recent answers, from this look and then their files: the
  // order the judgement needs (a hook removes its answer before its
  // request).
  if (!look.failed)
    for (Answered& a : history_)
      if (lookAgain(companion_.exchange(), look.sessions, &a.sent)) dirty_ = true;
  if (changed) {
    // A member's index is kept only while its version is open.
    auto gone = [this](uint64_t version) {
      return std::none_of(model_.open().begin(), model_.open().end(),
                          [version](const OpenRequest& r) { return r.version == version; });
    };
    wholes_.erase(std::remove_if(wholes_.begin(), wholes_.end(),
                                 [&](const WholeMember& m) { return gone(m.version); }),
                  wholes_.end());
    // A written answer is remembered only while its request is open.
    for (auto it = answered_.begin(); it != answered_.end();) {
      const bool open = std::any_of(model_.open().begin(), model_.open().end(),
                                    [&](const OpenRequest& r) { return r.version == it->first; });
      it = open ? std::next(it) : answered_.erase(it);
    }
  }
  if (!changed && !dirty_) return false;
  rebuild();
  return true;
}

// A session's status as the state line gives it, with how long it has
// been in its state: since the record that first gave it, as far as this
// panel has seen.
void WebApp::appendStatus(std::string* out, const Session& s, bool* first, Since* since) const {
  auto old = state_since_.find(s.name);
  int64_t at = s.status_ns / 1'000'000'000;
  if (old != state_since_.end() && old->second.first == s.status.state) at = old->second.second;
  (*since)[s.name] = {s.status.state, at};
  member(out, "state", first);
  appendShown(out, s.status.state);
  member(out, "cwd", first);
  appendShown(out, s.status.cwd);
  member(out, "verb", first);
  appendShown(out, s.status.verb);
  member(out, "detail", first);
  appendShown(out, s.status.detail);
  member(out, "since", first);
  out->append(std::to_string(at));
}

// A session's open request as the state line gives it: what the page
// shows, and the session, id and version a verdict names it by.
void WebApp::appendRequest(std::string* out, const Session& s) const {
  const OpenRequest* open = nullptr;
  for (const OpenRequest& r : model_.open())
    if (r.session == &s) open = &r;
  bool f = true;
  out->push_back('{');
  member(out, "version", &f);
  out->append(std::to_string(open ? open->version : 0));
  member(out, "session", &f);
  appendSent(out, s.name);
  member(out, "id", &f);
  appendSent(out, s.request.ID);
  member(out, "shownId", &f);
  appendShown(out, s.request.ID);
  // Since when it waits, as this panel saw it first: the hook's own time
  // in the file is its machine's clock.
  member(out, "since", &f);
  auto first_seen = waiting_since_.find(open ? open->version : 0);
  out->append(std::to_string(first_seen != waiting_since_.end() ? first_seen->second : now()));
  member(out, "wait", &f);
  out->append(
      std::to_string(open ? std::max<int64_t>(0, kSettleMs - (now_ms_ - open->since_ms)) : 0));
  member(out, "tool", &f);
  appendShown(out, s.request.TOOL);
  member(out, "cwd", &f);
  appendShown(out, s.request.CWD);
  member(out, "shared", &f);
  out->append(s.shares_id ? "true" : "false");
  member(out, "kind", &f);
  json::appendString(out, kindWord(s.request_kind));
  QuestionSet set;
  if (!s.request_problem.empty()) {
    member(out, "problem", &f);
    appendShown(out, s.request_problem);
  } else if (s.request_kind == RequestKind::kQuestions) {
    // The sessions' reader parsed it already, or the problem would be set.
    if (parseQuestionSet(s.request.INPUT, &set)) {
      member(out, "questions", &f);
      appendQuestions(out, set);
    } else {
      member(out, "problem", &f);
      appendShown(out, "questions that cannot be shown: only declining answers them");
    }
  } else if (s.request_kind == RequestKind::kPlan) {
    // Every member of the input, the plan's text among them: approving
    // gives the host all of them back, so all are shown, a long one as
    // its head until the page asks for the whole.
    member(out, "fields", &f);
    appendFields(out, requestFields(s.request, Contents::kHead));
  } else {
    member(out, "fields", &f);
    appendFields(out, requestFields(s.request, Contents::kHead));
    member(out, "rule", &f);
    appendShown(out, s.request.RULE);
    member(out, "always", &f);
    // Named after the page's button, as the terminal's is after its key.
    appendShown(out, "Always" + alwaysGrant(s.request));
  }
  auto answered = answered_.find(open ? open->version : 0);
  if (answered != answered_.end()) {
    member(out, "answered", &f);
    json::appendString(out, answered->second);
  }
  out->push_back('}');
}

void WebApp::rebuild() {
  dirty_ = false;
  std::string out = "{\"sessions\":[";
  std::vector<const Session*> order;
  for (const Session& s : companion_.sessions()) order.push_back(&s);
  // Open requests first, each group by name as the folder gives them.
  std::stable_partition(order.begin(), order.end(),
                        [](const Session* s) { return s->has_request; });
  Since since;
  std::map<uint64_t, int64_t> waiting_since;
  for (const OpenRequest& r : model_.open()) {
    auto seen = waiting_since_.find(r.version);
    waiting_since[r.version] = seen != waiting_since_.end() ? seen->second : now();
  }
  waiting_since_ = std::move(waiting_since);
  for (size_t i = 0; i < order.size(); ++i) {
    const Session& s = *order[i];
    if (i > 0) out.push_back(',');
    bool first = true;
    out.push_back('{');
    member(&out, "name", &first);
    appendShown(&out, s.name);
    member(&out, "title", &first);
    appendShown(&out, sessionTitle(s));
    if (s.has_status) appendStatus(&out, s, &first, &since);
    if (s.has_request) {
      member(&out, "request", &first);
      appendRequest(&out, s);
    }
    out.push_back('}');
  }
  state_since_ = std::move(since);
  out += "],\"refused\":";
  // A heartbeat that cannot be written shows in the same banner: either
  // way the hooks answer nothing from here.
  std::string refused = companion_.refused();
  const std::string& beat = companion_.heartbeatFailure();
  if (!beat.empty()) refused += (refused.empty() ? "" : "; ") + beat;
  appendShown(&out, refused);
  out += ",\"history\":[";
  bool first = true;
  for (const Answered& a : history_) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"at\":" + std::to_string(a.at_s) + ",\"session\":";
    appendShown(&out, a.session);
    out += ",\"title\":";
    appendShown(&out, a.title);
    out += ",\"tool\":";
    appendShown(&out, a.tool);
    out += ",\"what\":";
    appendShown(&out, a.what);
    out += ",\"word\":";
    json::appendString(&out, a.word);
    out += ",\"fate\":";
    json::appendString(&out, answerFateWords(a.sent.fate));
    out += ",\"device\":" + std::to_string(a.device) + "}";
  }
  out += "],\"devices\":[";
  first = true;
  for (const Device& d : devices_) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"id\":" + std::to_string(d.id) + ",\"paired\":" + std::to_string(d.paired_s) +
           ",\"label\":";
    appendShown(&out, d.label);
    out += "}";
  }
  // How long a new or changed request waits before a press counts: the
  // page holds its buttons by the panel's own rule, not a copy of it.
  out += "],\"settleMs\":" + std::to_string(kSettleMs);
  out += ",\"run\":";
  json::appendString(&out, run_);
  out += ",\"now\":" + std::to_string(now()) + "}\n";
  state_line_ = std::move(out);
  ++generation_;
}

WebResponse WebApp::handle(const WebRequest& request, int64_t now_ms) {
  // A name the server does not serve is a page that was given our address
  // under its own (DNS rebinding): nothing is answered, not even the page.
  if (!hostAllowed(request.host, request.local))
    return error(421, "this panel does not answer to the name '" + request.host +
                          "'; start it with --allow-host NAME to add one");
  const std::string& target = request.target;
  if (request.method == "GET" && target.rfind("/api/", 0) != 0) {
    const std::string path = target == "/" ? "/index.html" : target;
    for (const WebAsset& asset : webAssets()) {
      if (asset.path != path) continue;
      WebResponse r;
      r.body = asset.body;
      auto ends = [&path](std::string_view tail) {
        return path.size() > tail.size() &&
               path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
      };
      // A module script runs only with a script's type (and nosniff keeps
      // anything else from running as one).
      r.type = ends(".html")                 ? "text/html; charset=utf-8"
               : ends(".css")                ? "text/css; charset=utf-8"
               : ends(".svg")                ? "image/svg+xml"
               : ends(".js") || ends(".mjs") ? "text/javascript; charset=utf-8"
                                             : "application/octet-stream";
      return r;
    }
    return error(404, "no such page");
  }
  if (request.method != "GET" && request.method != "POST") return error(405, "use GET or POST");
  const bool post = request.method == "POST";
  if (post) {
    // A call that changes anything must come from our own page: a page of
    // another site, or of another port here, sends its own origin.
    // Behind a proxy (--origin) the page's origin is the proxy's, and the
    // Host it forwards is that origin's.
    // The socket has no TLS.
    std::string own =
        std::string(site_.tls && !request.local ? "https://" : "http://") + request.host;
    if (!site_.origin.empty() &&
        equalsIgnoringAsciiCase(request.host, site_.origin.substr(site_.origin.find("://") + 3)))
      own = site_.origin;
    if (!equalsIgnoringAsciiCase(request.origin, own))
      return error(403,
                   "refused: a call that changes anything must come from this panel's page: "
                   "it came from '" +
                       request.origin.substr(0, 200) + "', and the page of '" +
                       request.host.substr(0, 200) + "' is " + own +
                       (site_.origin.empty()
                            ? " (behind an HTTPS proxy, name the page's origin with --origin)"
                            : ""));
    // Only an answer carries the user's own words; every other call names
    // a request or a device and no more.
    const size_t limit = target == "/api/answer" ? kMaxAnswerBodyBytes : kMaxWebBodyBytes;
    if (request.body.size() > limit) return error(413, "refused: the body is too large");
  }
  if (target == "/api/pair") return post ? pair(request, now_ms) : error(405, "use POST");
  const int device = deviceOf(request.token);
  if (target == "/api/state" || target == "/api/stream" || target == "/api/verdict" ||
      target == "/api/answer" || target == "/api/whole" || target == "/api/revoke" ||
      target == "/api/ping") {
    if (device == 0)
      return error(401, "this device is not paired (or was revoked): pair it with a new code");
  } else {
    return error(404, "no such call");
  }
  WebResponse r;
  if (target == "/api/state" || target == "/api/stream") {
    if (post) return error(405, "use GET");
    r.body = state_line_;
    r.stream = target == "/api/stream";
  } else if (!post) {
    return error(405, "use POST");
  } else if (target == "/api/verdict") {
    r = verdict(request, device, now_ms);
  } else if (target == "/api/answer") {
    r = answer(request, device, now_ms);
  } else if (target == "/api/whole") {
    r = whole(request);
  } else if (target == "/api/ping") {
    // The page is there: the server keeps its stream (it counts the
    // device's calls), and there is nothing more to do.
    r = ok("here");
  } else {
    r = revoke(request, device);
  }
  r.device = device;
  return r;
}

WebResponse WebApp::pair(const WebRequest& request, int64_t now_ms) {
  json::Members members;
  if (!json::parseObject(request.body, &members)) return error(400, "refused: no JSON object");
  const std::string typed = normalCode(json::stringMember(members, "code"));
  // Any user of this machine can send codes over TCP, only this one over
  // the socket: with a socket, TCP's wrong codes pause TCP alone and never
  // end the code, so a stream of them keeps nobody on the socket from
  // pairing.
  const bool tcp_apart = site_.local_socket && !request.local;
  if (tcp_apart && now_ms < tcp_paused_until_ms_)
    return error(403, "pairing over TCP is paused after wrong codes; try again in " +
                          std::to_string((tcp_paused_until_ms_ - now_ms + 999) / 1000) +
                          " seconds, or pair through the panel's socket");
  if (code_.empty() || now_ms >= code_until_ms_) {
    code_.clear();
    if (now_ms < no_code_before_ms_)
      return error(403, "pairing is paused after wrong codes; try again in " +
                            std::to_string((no_code_before_ms_ - now_ms + 999) / 1000) +
                            " seconds");
    if (!newCode(now_ms)) return error(503, "no secret can be made on this machine");
    return error(403, "that code is no longer good: a new one is on the panel's terminal");
  }
  if (!sameSecret(typed, code_)) {
    if (tcp_apart) {
      if (++tcp_tries_ >= kPairingTries) {
        tcp_tries_ = 0;
        tcp_paused_until_ms_ = now_ms + kPairingPauseMs;
        say_("Wrong pairing codes came over TCP " + std::to_string(kPairingTries) +
             " times: pairing over TCP pauses for " + std::to_string(kPairingPauseMs / 1000) +
             " seconds; the code still works through the socket.\n");
      }
      return error(403, "wrong code");
    }
    if (++code_tries_ >= kPairingTries) {
      code_.clear();
      no_code_before_ms_ = now_ms + kPairingPauseMs;
      say_("The pairing code was given wrongly " + std::to_string(kPairingTries) +
           " times and no longer works; a new one comes with the next try after " +
           std::to_string(kPairingPauseMs / 1000) + " seconds.\n");
    }
    return error(403, "wrong code");
  }
  unsigned char bytes[kTokenBytes];
  if (!random_(bytes, sizeof bytes)) return error(503, "no secret can be made on this machine");
  code_.clear();
  Device d;
  d.id = next_device_++;
  d.token = hexBytes(bytes, sizeof bytes);
  d.label = std::string(cutCodePoints(request.user_agent, 120));
  d.paired_s = now();
  devices_.push_back(d);
  rebuild();
  say_("Paired device " + std::to_string(d.id) + " (" + markedText(cutCodePoints(d.label, 60)) +
       "); another device gets the new code that follows.\n");
  std::string extra = ",\"token\":";
  json::appendString(&extra, d.token);
  extra += ",\"device\":" + std::to_string(d.id);
  return ok("paired", extra);
}

// The request a call names by its version, session and id, as it is now
// rather than as the last look found it: what is written must answer what
// the page showed. nullptr, with *refusal, when the call names none, or
// one that was answered, changed or is gone; *judged is the model's word
// on word for it.
const Session* WebApp::namedRequest(const json::Members& members, std::string_view word,
                                    int64_t now_ms, uint64_t* version, Verdict* judged,
                                    WebResponse* refusal) {
  int64_t number = 0;
  if (!intMember(members, "version", &number) || number <= 0) {
    *refusal = error(400, "refused: no version");
    return nullptr;
  }
  *version = static_cast<uint64_t>(number);
  if (answered_.count(*version) != 0) {
    *refusal = error(409, "refused: this request was answered already");
    return nullptr;
  }
  tick(now_ms, platform::unixNanoseconds());
  *refusal =
      error(409, std::string(word) + " not sent: the request changed or is gone; look at it again");
  *judged = model_.answerVersion(*version, word);
  if (!judged->session) return nullptr;
  const Session& s = *judged->session;
  if (sentName(s.name) != json::stringMember(members, "session") ||
      sentName(s.request.ID) != json::stringMember(members, "id"))
    return nullptr;
  return &s;
}

// A written answer: the page is told, and the history lists it.
void WebApp::remember(uint64_t version, const Session& s, const std::string& word, int device) {
  answered_[version] = word;
  history_.push_front(Answered{now(), s.name, s.request.TOOL,
                               std::string(cutCodePoints(historyText(s), 200)), word, device,
                               sentFor(s), sessionTitle(s)});
  if (history_.size() > kWebHistory) history_.pop_back();
  dirty_ = true;
  rebuild();
}

WebResponse WebApp::verdict(const WebRequest& request, int device, int64_t now_ms) {
  json::Members members;
  if (!json::parseObject(request.body, &members)) return error(400, "refused: no JSON object");
  const std::string word = json::stringMember(members, "word");
  if (!isDecisionWord(word)) return error(400, "refused: the word is allow, always or deny");
  uint64_t v = 0;
  Verdict judged;
  WebResponse refusal;
  const Session* found = namedRequest(members, word, now_ms, &v, &judged, &refusal);
  if (!found) return refusal;
  const Session& s = *found;
  // A decision file answers no question or plan: the hook that waits for
  // one reads only its answer file, and would never learn of this press.
  if (s.request_kind != RequestKind::kPermission)
    return error(400, "refused: " + markedText(s.name) + "'s request is " +
                          (s.request_kind == RequestKind::kPlan ? "a plan" : "a question set") +
                          ", which " + word + " does not answer");
  if (!judged.write) return error(409, judged.message);
  // Read whole once more, past the panel's cache: a text swapped in and
  // out again between two looks must not be what an allow answers.
  if (word != kDecisionDeny && !requestStillShown(companion_.exchange(), s)) return refusal;
  if (!writeDecision(companion_.exchange(), s.request.ID, word))
    return error(500, "could not write the decision for " + s.name + "'s request");
  remember(v, s, word, device);
  return ok(word + " sent for " + markedText(s.name) + "'s " + markedText(s.request.TOOL) +
            " request");
}

WebResponse WebApp::answer(const WebRequest& request, int device, int64_t now_ms) {
  json::Members members;
  if (!json::parseObject(request.body, &members)) return error(400, "refused: no JSON object");
  const std::string word = json::stringMember(members, "word");
  const AnswerWord* said = findAnswerWord(word);
  if (said == nullptr)
    return error(400,
                 "refused: the word is answer or decline for questions, and approve, "
                 "approve-accept-edits or reject for a plan");
  uint64_t v = 0;
  Verdict judged;
  WebResponse refusal;
  const Session* found = namedRequest(members, said->judged_as, now_ms, &v, &judged, &refusal);
  if (!found) return refusal;
  const Session& s = *found;
  if (s.request_kind != said->kind) {
    const std::string_view what = s.request_kind == RequestKind::kPlan        ? "a plan"
                                  : s.request_kind == RequestKind::kQuestions ? "a question set"
                                                                              : "a permission";
    return error(400, "refused: " + markedText(s.name) + "'s request is " + std::string(what) +
                          ", which " + word + " does not answer");
  }
  if (!judged.write) return error(409, judged.message);

  // The answer object from what the page chose, built and checked by the
  // rules the hook reads it by: a text the hook would refuse is never
  // written, and the page learns why now.
  std::string text, why;
  if (word == "decline") {
    text = declineText();
  } else if (word == "approve") {
    text = planAnswerText(PlanVerdict::kApprove, "");
  } else if (word == "approve-accept-edits") {
    text = planAnswerText(PlanVerdict::kApproveAcceptEdits, "");
  } else if (word == "reject") {
    std::string words;
    const json::Member* message = json::lastMember(members, "message");
    if (message != nullptr && !readWordsMember(message->raw, "the rejection", &words, &why))
      return error(400, "refused: " + why);
    text = planAnswerText(PlanVerdict::kReject, words);
  } else {
    QuestionSet set;
    std::vector<QuestionChoice> choices;
    std::string_view raw;
    if (!parseQuestionSet(s.request.INPUT, &set)) return refusal;
    if (!json::rawMember(members, "answers", &raw)) return error(400, "refused: no answers");
    if (!readChoices(raw, set, &choices, &why)) return error(400, "refused: " + why);
    text = questionAnswerText(set, choices);
  }
  if (text.empty())
    return error(400, "refused: the answer does not fit in an answer file of " +
                          std::to_string(kAnswerFileLimit) + " bytes");
  if (said->grants && !requestStillShown(companion_.exchange(), s)) return refusal;
  if (!writeAnswer(companion_.exchange(), s.request.ID, text))
    return error(500, "could not write the answer for " + s.name + "'s request");
  remember(v, s, word, device);
  return ok(word + " sent for " + markedText(s.name) + "'s " + markedText(s.request.TOOL) +
            " request");
}

// One window of one member of an open request, named by its version and
// the member's place among the fields the state line gave. Each member is
// indexed once per version (its size, line count and where each window's
// worth starts), so a call decodes and marks one window and no more: a
// file of many megabytes neither holds the server's one thread nor
// reaches the page whole.
WebResponse WebApp::whole(const WebRequest& request) {
  json::Members members;
  int64_t version = 0, field = 0, offset = 0, length = static_cast<int64_t>(kWindowBytes);
  if (!json::parseObject(request.body, &members) || !intMember(members, "version", &version))
    return error(400, "refused: no version");
  if (!intMember(members, "field", &field) || field < 0) return error(400, "refused: no field");
  if ((json::lastMember(members, "offset") && !intMember(members, "offset", &offset)) ||
      offset < 0 || (json::lastMember(members, "length") && !intMember(members, "length", &length)))
    return error(400, "refused: the offset and length are whole numbers");
  const OpenRequest* open = nullptr;
  for (const OpenRequest& r : model_.open())
    if (r.version == static_cast<uint64_t>(version)) open = &r;
  if (!open) return error(404, "that request changed or is gone");
  const Session& s = *open->session;
  if (!s.request_problem.empty()) return error(409, "that request cannot be shown");
  const std::string_view input = s.request.INPUT;
  auto known = std::find_if(wholes_.begin(), wholes_.end(), [&](const WholeMember& m) {
    return m.version == open->version && m.field == static_cast<size_t>(field);
  });
  if (known == wholes_.end()) {
    std::vector<FieldSource> sources = fieldSources(s.request);
    if (static_cast<size_t>(field) >= sources.size())
      return error(404, "that request has no field " + std::to_string(field));
    const FieldSource& source = sources[static_cast<size_t>(field)];
    if (wholes_.size() >= kWholeMembers)
      wholes_.erase(std::min_element(
          wholes_.begin(), wholes_.end(),
          [](const WholeMember& a, const WholeMember& b) { return a.used < b.used; }));
    wholes_.push_back(
        WholeMember{open->version, static_cast<size_t>(field), source,
                    MemberIndex(input.substr(source.begin, source.size), source.quoted), 0});
    known = std::prev(wholes_.end());
  }
  known->used = ++whole_calls_;
  const MemberIndex& index = known->index;
  TextWindow w;
  if (!index.window(input.substr(known->source.begin, known->source.size),
                    static_cast<size_t>(offset), static_cast<size_t>(std::max<int64_t>(length, 0)),
                    &w))
    return error(416, "that field has " + std::to_string(index.size()) + " bytes, none at " +
                          std::to_string(offset));
  std::string extra = ",\"field\":" + std::to_string(field);
  extra += ",\"offset\":" + std::to_string(w.offset) + ",\"end\":" + std::to_string(w.end);
  extra += ",\"next\":" + (w.end < index.size() ? std::to_string(w.end) : std::string("null"));
  extra +=
      ",\"size\":" + std::to_string(index.size()) + ",\"lines\":" + std::to_string(index.lines());
  extra +=
      ",\"line\":" + std::to_string(w.first_line) + ",\"lastLine\":" + std::to_string(w.last_line);
  extra += w.within_line ? ",\"withinLine\":true" : ",\"withinLine\":false";
  extra += ",\"text\":";
  appendShown(&extra, w.text);
  return ok("window", extra);
}

WebResponse WebApp::revoke(const WebRequest& request, int device) {
  json::Members members;
  int64_t id = 0;
  if (!json::parseObject(request.body, &members) || !intMember(members, "device", &id))
    return error(400, "refused: no device");
  auto it =
      std::find_if(devices_.begin(), devices_.end(), [id](const Device& d) { return d.id == id; });
  if (it == devices_.end()) return error(404, "no such device");
  devices_.erase(it);
  dirty_ = true;
  rebuild();
  say_("Device " + std::to_string(id) + " was revoked (by device " + std::to_string(device) +
       ").\n");
  return ok("revoked");
}

}  // namespace winhook::panel
