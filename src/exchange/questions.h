// The host's questions and plans as the hook relays them: which tool
// inputs are relayed, the answer object a companion writes for one, and
// the answer line the host is given. Pure functions over text, so that
// the hook and both panels share one reading of each format.
#ifndef WINHOOK_EXCHANGE_QUESTIONS_H_
#define WINHOOK_EXCHANGE_QUESTIONS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"

namespace winhook {

/// The most bytes a question tool's input may have, as received and
/// compacted alike; a larger one is not relayed.
constexpr size_t kQuestionInputLimit = size_t{64} << 10;

/// The most bytes a plan tool's input may have, as received and compacted
/// alike; a larger one is not relayed.
constexpr size_t kPlanInputLimit = kRecordFileLimit;

/// A question set holds at least this many questions and at most
/// kMaxQuestions; each question at least kMinOptions options and at most
/// kMaxOptions.
constexpr size_t kMinQuestions = 1;
constexpr size_t kMaxQuestions = 4;
constexpr size_t kMinOptions = 2;
constexpr size_t kMaxOptions = 4;

/// One option of a question: its label and description decoded for
/// display, and the label's JSON string token (quotes included) as it
/// stands in the compacted input.
struct QuestionOption {
  std::string label;
  std::string description;
  std::string raw_label;
};

/// One question: header, text and options decoded for display, whether
/// several options may be chosen, and the text's JSON string token (quotes
/// included) as it stands in the compacted input.
struct Question {
  std::string header;
  std::string text;
  bool multi_select = false;
  std::vector<QuestionOption> options;
  std::string raw_text;
};

/// A question tool's input that the hook relays: the input compacted
/// (json::compact, as a pending request's input is) and its questions in
/// order.
struct QuestionSet {
  std::string input;
  std::vector<Question> questions;
};

/// Parses a question tool's raw input text. True only for a JSON object of
/// at most kQuestionInputLimit bytes (compacted too) whose last "questions"
/// member is an array of kMinQuestions to kMaxQuestions objects, each with
/// a string "question", a string "header", a boolean "multiSelect" and an
/// "options" array of kMinOptions to kMaxOptions objects, each with a
/// non-empty string "label" and a non-empty string "description" (the last
/// member of a name counts, as the host reads it; other members are echoed
/// unchanged); and that has no member named "answers", no two questions of
/// one text, no label holding ", " and no label twice in one question.
/// Names and texts are compared decoded. False leaves *out unspecified.
bool parseQuestionSet(std::string_view input_text, QuestionSet* out);

/// A plan tool's input that the hook relays: the input compacted and the
/// plan decoded for display.
struct Plan {
  std::string input;
  std::string text;
};

/// Parses a plan tool's raw input text. True only for a JSON object of at
/// most kPlanInputLimit bytes (compacted too) whose last "plan" member is
/// a string; other members are echoed unchanged. False leaves *out
/// unspecified.
bool parsePlan(std::string_view input_text, Plan* out);

// The answer object a companion writes for a request (the file
// answers/<request id>): one JSON object, white space around it allowed,
// of at most kAnswerFileLimit bytes (exchange.h). Its last "decision" member must be a
// string; the word is compared decoded and exactly. Members not named
// here are ignored.
// For a question set:
//   {"decision":"answer","answers":[A1, ..., An]}
//     one element per question, in the questions' order (another count
//     means the set changed: invalid); Ak is an object with exactly one
//     of these members:
//     "options":[i, ...]  0-based indexes of the chosen options, each
//       written in digits alone (no sign, fraction or exponent), below
//       the question's number of options, none twice: exactly one for a
//       single-select question, one or more for a multi-select one;
//     "text":"..."  the user's own words (see below), not white space
//       alone.
//   {"decision":"deny"}
//     the questions declined.
// For a plan:
//   {"decision":"approve"}
//   {"decision":"approve-accept-edits"}
//   {"decision":"reject"} or {"decision":"reject","message":"..."}
//     the message, when present, being the user's own words; empty or
//     white space alone counts as no message.
// The user's own words: a JSON string that decodes without invalid
// UTF-8 or unpaired surrogate escapes to at most kAnswerWordsLimit bytes;
// they are taken trimmed of white space (common.h's set).
// Anything else is invalid, a decision word of the other kind included
// ("approve" for questions, "answer" or "deny" for a plan), and gives the
// host no answer.

/// The most bytes of the user's own words, decoded and before trimming.
constexpr size_t kAnswerWordsLimit = 4096;

/// The answer to one question: chosen options by index, or own words.
struct QuestionChoice {
  bool own_words = false;
  std::vector<size_t> options;  // without own_words, in the order given
  std::string words;            // with own_words
};

/// A question set's answer object, read.
struct QuestionAnswer {
  bool declined = false;
  std::vector<QuestionChoice> choices;  // one for each question unless declined
};

/// Reads an answer object for set; false when it is invalid for set.
/// False leaves *out unspecified.
bool parseQuestionAnswer(std::string_view text, const QuestionSet& set, QuestionAnswer* out);

/// What the user made of a plan.
enum class PlanVerdict { kApprove, kApproveAcceptEdits, kReject };

/// A plan's answer object, read.
struct PlanAnswer {
  PlanVerdict verdict = PlanVerdict::kReject;
  std::string message;  // a rejection's words, trimmed; empty for none
};

/// Reads an answer object for a plan; false when it is invalid. False
/// leaves *out unspecified.
bool parsePlanAnswer(std::string_view text, PlanAnswer* out);

/// The answer object answering set with choices, one line without a line
/// feed; empty when parseQuestionAnswer would not accept it for set
/// (a choice that does not fit its question, words blank or too long, the
/// whole over kAnswerFileLimit).
std::string questionAnswerText(const QuestionSet& set, const std::vector<QuestionChoice>& choices);

/// The answer object declining a question set, one line without a line
/// feed.
std::string declineText();

/// The answer object for a plan, one line without a line feed; message
/// counts only for kReject, and is left out when it is white space alone.
/// Empty when parsePlanAnswer would not accept it (words too long, or the
/// whole over kAnswerFileLimit).
std::string planAnswerText(PlanVerdict verdict, std::string_view message);

/// The line (with its line feed) that answers the host for set: for
/// answered questions, behavior "allow" with updatedInput the compacted
/// input and, before its closing brace, "answers": an object with one
/// member per question in order, named by the question's raw token, whose
/// value is the raw tokens' contents of the chosen labels joined by ", "
/// in option order, or the user's words as a JSON string; for declined
/// questions kFixedDenyLine. Empty when answer does not fit set.
std::string questionHostLine(const QuestionSet& set, const QuestionAnswer& answer);

/// The line (with its line feed) that answers the host for plan: behavior
/// "allow" with updatedInput the compacted input (and, for
/// kApproveAcceptEdits, "updatedPermissions" setting the session's mode to
/// accept edits); for a rejection with words behavior "deny" with them
/// (trimmed) as the message; without words kFixedDenyLine. Empty when the
/// words are not the user's own words as the answer object allows them.
std::string planHostLine(const Plan& plan, const PlanAnswer& answer);

/// The line for set and the answer object text; empty when it is invalid.
std::string questionHostLine(const QuestionSet& set, std::string_view answer_text);

/// The line for plan and the answer object text; empty when it is invalid.
std::string planHostLine(const Plan& plan, std::string_view answer_text);

}  // namespace winhook

#endif  // WINHOOK_EXCHANGE_QUESTIONS_H_
