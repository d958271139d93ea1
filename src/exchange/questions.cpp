#include "exchange/questions.h"

#include <cstdint>

#include "exchange/host_protocol.h"
#include "text/common.h"
#include "text/json.h"

namespace winhook {

namespace {

constexpr std::string_view kAllowPrefix =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"allow\",\"updatedInput\":";
constexpr std::string_view kDenyPrefix =
    "{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\","
    "\"decision\":{\"behavior\":\"deny\",\"message\":";
constexpr std::string_view kAcceptEdits =
    ",\"updatedPermissions\":[{\"type\":\"setMode\",\"mode\":\"acceptEdits\","
    "\"destination\":\"session\"}]";
// Closes decision, hookSpecificOutput and the line's object.
constexpr std::string_view kLineEnd = "}}}\n";

constexpr std::string_view kWordAnswer = "answer";
constexpr std::string_view kWordDeny = "deny";
constexpr std::string_view kWordApprove = "approve";
constexpr std::string_view kWordApproveAcceptEdits = "approve-accept-edits";
constexpr std::string_view kWordReject = "reject";

bool isStringToken(std::string_view raw) { return !raw.empty() && raw[0] == '"'; }

// The string member's raw token, when the last member of that name holds
// a string.
bool stringToken(const json::Members& members, std::string_view name, std::string_view* raw) {
  return json::rawMember(members, name, raw) && isStringToken(*raw);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \uXXXX escape at body[i], or -1.
int32_t unitAt(std::string_view body, size_t i) {
  if (i + 6 > body.size() || body[i] != '\\' || body[i + 1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    const int h = hexDigit(body[i + k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// True when the checked string token decodes without a replacement: the
// decoder turns invalid bytes and unpaired surrogates into U+FFFD, which a
// panel never means to send as the user's words.
bool wellFormedToken(std::string_view raw) {
  const std::string_view body = raw.substr(1, raw.size() - 2);
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '\\') {
      const size_t len = validUtf8At(body, i);
      if (len == 0) return false;
      i += len;
      continue;
    }
    const int32_t unit = unitAt(body, i);
    if (unit < 0) {
      i += 2;  // a one-letter escape
      continue;
    }
    i += 6;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int32_t low = unitAt(body, i);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 6;
    }
  }
  return true;
}

bool wellFormedUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = validUtf8At(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The user's words from a string token: decoded, at most the limit before
// trimming, trimmed. Blank words are the caller's to judge.
bool readWords(std::string_view raw, std::string* out) {
  if (!isStringToken(raw) || !wellFormedToken(raw)) return false;
  const std::string decoded = json::decodeString(raw);
  if (decoded.size() > kAnswerWordsLimit) return false;
  out->assign(trimWhiteSpace(decoded));
  return true;
}

// The same rules for words handed in by a caller rather than read.
bool wordsFit(std::string_view words) {
  return words.size() <= kAnswerWordsLimit && wellFormedUtf8(words) &&
         !trimWhiteSpace(words).empty();
}

// Parses the input as an object, then its compacted copy, so that every
// token taken from the members is the bytes the answer echoes.
bool compactObject(std::string_view input_text, size_t limit, std::string* compacted,
                   json::Members* members) {
  if (input_text.size() > limit || !json::parseObject(input_text, members)) return false;
  *compacted = json::compact(input_text);
  return compacted->size() <= limit && json::parseObject(*compacted, members);
}

bool parseOption(std::string_view raw, QuestionOption* out) {
  json::Members members;
  std::string_view label, description;
  if (!json::parseObject(raw, &members) || !stringToken(members, "label", &label) ||
      !stringToken(members, "description", &description))
    return false;
  out->label = json::decodeString(label);
  out->description = json::decodeString(description);
  out->raw_label.assign(label);
  // The host reads several chosen labels joined by ", ": one that holds the
  // separator would read as two.
  return !out->label.empty() && !out->description.empty() &&
         out->label.find(", ") == std::string::npos;
}

bool parseQuestion(std::string_view raw, Question* out) {
  json::Members members;
  std::string_view text, header, multi, options_raw;
  if (!json::parseObject(raw, &members) || !stringToken(members, "question", &text) ||
      !stringToken(members, "header", &header) ||
      !json::rawMember(members, "multiSelect", &multi) ||
      !json::rawMember(members, "options", &options_raw))
    return false;
  if (multi != "true" && multi != "false") return false;
  std::vector<std::string_view> options;
  if (!json::parseArray(options_raw, &options) || options.size() < kMinOptions ||
      options.size() > kMaxOptions)
    return false;
  out->header = json::decodeString(header);
  out->text = json::decodeString(text);
  out->raw_text.assign(text);
  out->multi_select = multi == "true";
  out->options.clear();
  for (std::string_view option_raw : options) {
    QuestionOption option;
    if (!parseOption(option_raw, &option)) return false;
    // A label twice would make the answer name either of them.
    for (const QuestionOption& earlier : out->options)
      if (earlier.label == option.label) return false;
    out->options.push_back(std::move(option));
  }
  return true;
}

// An option index as the answer object writes it: digits alone (whether
// the question offers it is choicesFit's to say).
bool parseIndex(std::string_view raw, size_t* out) {
  if (raw.empty() || raw.size() > 9) return false;
  size_t value = 0;
  for (char c : raw) {
    if (!isAsciiDigit(c)) return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  *out = value;
  return true;
}

// The semantic checks every choice meets, whether read or handed in: one
// per question, chosen options offered and distinct, one alone for a
// single-select question, words not blank.
bool choicesFit(const QuestionSet& set, const std::vector<QuestionChoice>& choices) {
  if (choices.size() != set.questions.size()) return false;
  for (size_t k = 0; k < choices.size(); ++k) {
    const QuestionChoice& choice = choices[k];
    const Question& question = set.questions[k];
    if (choice.own_words) {
      if (!wordsFit(choice.words)) return false;
      continue;
    }
    if (choice.options.empty() || (!question.multi_select && choice.options.size() != 1))
      return false;
    std::vector<bool> seen(question.options.size(), false);
    for (size_t index : choice.options) {
      if (index >= seen.size() || seen[index]) return false;
      seen[index] = true;
    }
  }
  return true;
}

bool parseChoice(std::string_view raw, QuestionChoice* out) {
  json::Members members;
  if (!json::parseObject(raw, &members)) return false;
  const json::Member* options = json::lastMember(members, "options");
  const json::Member* text = json::lastMember(members, "text");
  if ((options == nullptr) == (text == nullptr)) return false;
  if (text != nullptr) {
    out->own_words = true;
    return readWords(text->raw, &out->words);  // blank ones fail choicesFit
  }
  std::vector<std::string_view> indexes;
  if (!json::parseArray(options->raw, &indexes)) return false;
  out->own_words = false;
  out->options.clear();
  for (std::string_view index_raw : indexes) {
    size_t index = 0;
    if (!parseIndex(index_raw, &index)) return false;
    out->options.push_back(index);
  }
  return true;
}

// The answer object's members and its decision word, decoded.
bool readAnswerObject(std::string_view text, json::Members* members, std::string* decision) {
  std::string_view raw;
  if (text.size() > kAnswerFileLimit || !json::parseObject(text, members) ||
      !stringToken(*members, "decision", &raw))
    return false;
  *decision = json::decodeString(raw);
  return true;
}

// The raw token's content: what stands between its quotes.
std::string_view tokenContent(std::string_view raw) { return raw.substr(1, raw.size() - 2); }

}  // namespace

bool parseQuestionSet(std::string_view input_text, QuestionSet* out) {
  std::string input;
  json::Members members;
  if (!compactObject(input_text, kQuestionInputLimit, &input, &members)) return false;
  // The host would take answers the model wrote itself for the user's.
  for (const json::Member& member : members)
    if (member.name == "answers") return false;
  std::string_view questions_raw;
  std::vector<std::string_view> items;
  if (!json::rawMember(members, "questions", &questions_raw) ||
      !json::parseArray(questions_raw, &items) || items.size() < kMinQuestions ||
      items.size() > kMaxQuestions)
    return false;
  std::vector<Question> questions;
  for (std::string_view item : items) {
    Question question;
    if (!parseQuestion(item, &question)) return false;
    // The answers are keyed by the text: two questions of one text would
    // share one answer.
    for (const Question& earlier : questions)
      if (earlier.text == question.text) return false;
    questions.push_back(std::move(question));
  }
  out->input = std::move(input);
  out->questions = std::move(questions);
  return true;
}

bool parsePlan(std::string_view input_text, Plan* out) {
  std::string input;
  json::Members members;
  std::string_view plan;
  if (!compactObject(input_text, kPlanInputLimit, &input, &members) ||
      !stringToken(members, "plan", &plan))
    return false;
  out->text = json::decodeString(plan);
  out->input = std::move(input);
  return true;
}

bool parseQuestionAnswer(std::string_view text, const QuestionSet& set, QuestionAnswer* out) {
  json::Members members;
  std::string decision;
  if (!readAnswerObject(text, &members, &decision)) return false;
  out->choices.clear();
  if (decision == kWordDeny) {
    out->declined = true;
    return true;
  }
  std::string_view answers_raw;
  std::vector<std::string_view> elements;
  if (decision != kWordAnswer || !json::rawMember(members, "answers", &answers_raw) ||
      !json::parseArray(answers_raw, &elements))
    return false;
  out->declined = false;
  for (std::string_view element : elements) {
    QuestionChoice choice;
    if (!parseChoice(element, &choice)) return false;
    out->choices.push_back(std::move(choice));
  }
  return choicesFit(set, out->choices);
}

bool parsePlanAnswer(std::string_view text, PlanAnswer* out) {
  json::Members members;
  std::string decision;
  if (!readAnswerObject(text, &members, &decision)) return false;
  out->message.clear();
  if (decision == kWordApprove) {
    out->verdict = PlanVerdict::kApprove;
    return true;
  }
  if (decision == kWordApproveAcceptEdits) {
    out->verdict = PlanVerdict::kApproveAcceptEdits;
    return true;
  }
  if (decision != kWordReject) return false;
  out->verdict = PlanVerdict::kReject;
  const json::Member* message = json::lastMember(members, "message");
  return message == nullptr || readWords(message->raw, &out->message);
}

std::string questionAnswerText(const QuestionSet& set, const std::vector<QuestionChoice>& choices) {
  std::string text = "{\"decision\":\"answer\",\"answers\":[";
  for (size_t k = 0; k < choices.size(); ++k) {
    if (k > 0) text.push_back(',');
    const QuestionChoice& choice = choices[k];
    if (choice.own_words) {
      text.append("{\"text\":");
      json::appendString(&text, choice.words);
    } else {
      text.append("{\"options\":[");
      for (size_t i = 0; i < choice.options.size(); ++i) {
        if (i > 0) text.push_back(',');
        text.append(std::to_string(choice.options[i]));
      }
      text.push_back(']');
    }
    text.push_back('}');
  }
  text.append("]}");
  // Read back as the hook will, so a panel learns here, not from a
  // silent hook, that the user's answer cannot be sent.
  QuestionAnswer check;
  return choicesFit(set, choices) && parseQuestionAnswer(text, set, &check) ? text : std::string();
}

std::string declineText() { return "{\"decision\":\"deny\"}"; }

std::string planAnswerText(PlanVerdict verdict, std::string_view message) {
  std::string text = "{\"decision\":";
  switch (verdict) {
    case PlanVerdict::kApprove: json::appendString(&text, kWordApprove); break;
    case PlanVerdict::kApproveAcceptEdits:
      json::appendString(&text, kWordApproveAcceptEdits);
      break;
    case PlanVerdict::kReject:
      json::appendString(&text, kWordReject);
      if (!trimWhiteSpace(message).empty()) {
        if (!wellFormedUtf8(message)) return std::string();
        text.append(",\"message\":");
        json::appendString(&text, message);
      }
      break;
  }
  text.push_back('}');
  PlanAnswer check;
  return parsePlanAnswer(text, &check) ? text : std::string();
}

std::string questionHostLine(const QuestionSet& set, const QuestionAnswer& answer) {
  if (answer.declined) return std::string(kFixedDenyLine);
  if (set.input.empty() || set.input.back() != '}' || !choicesFit(set, answer.choices))
    return std::string();
  std::string line(kAllowPrefix);
  // The input has no "answers" of its own (parseQuestionSet refuses it),
  // so the one added here is the only one the host reads.
  line.append(set.input, 0, set.input.size() - 1);
  line.append(",\"answers\":{");
  for (size_t k = 0; k < set.questions.size(); ++k) {
    const Question& question = set.questions[k];
    const QuestionChoice& choice = answer.choices[k];
    if (k > 0) line.push_back(',');
    // The host's own bytes: the host looks its question up by this key, so
    // no decoding and re-encoding may change it.
    line.append(question.raw_text);
    line.push_back(':');
    if (choice.own_words) {
      json::appendString(&line, trimWhiteSpace(choice.words));
      continue;
    }
    // Option order, whatever order the user picked them in: the host's own
    // dialog joins them so.
    std::vector<bool> chosen(question.options.size(), false);
    for (size_t index : choice.options) chosen[index] = true;
    line.push_back('"');
    bool first = true;
    for (size_t i = 0; i < chosen.size(); ++i) {
      if (!chosen[i]) continue;
      if (!first) line.append(", ");
      first = false;
      line.append(tokenContent(question.options[i].raw_label));
    }
    line.push_back('"');
  }
  line.append("}}");  // answers, updatedInput
  line.append(kLineEnd);
  return line;
}

std::string planHostLine(const Plan& plan, const PlanAnswer& answer) {
  if (plan.input.empty()) return std::string();
  if (answer.verdict == PlanVerdict::kReject) {
    const std::string_view words = trimWhiteSpace(answer.message);
    if (words.empty()) return std::string(kFixedDenyLine);
    if (!wordsFit(words)) return std::string();
    std::string line(kDenyPrefix);
    json::appendString(&line, words);
    line.append(kLineEnd);
    return line;
  }
  std::string line(kAllowPrefix);
  line.append(plan.input);
  if (answer.verdict == PlanVerdict::kApproveAcceptEdits) line.append(kAcceptEdits);
  line.append(kLineEnd);
  return line;
}

std::string questionHostLine(const QuestionSet& set, std::string_view answer_text) {
  QuestionAnswer answer;
  return parseQuestionAnswer(answer_text, set, &answer) ? questionHostLine(set, answer)
                                                        : std::string();
}

std::string planHostLine(const Plan& plan, std::string_view answer_text) {
  PlanAnswer answer;
  return parsePlanAnswer(answer_text, &answer) ? planHostLine(plan, answer) : std::string();
}

}  // namespace winhook
