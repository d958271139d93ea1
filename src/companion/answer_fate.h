// What the exchange directory shows of an answer this companion wrote:
// the judgement both faces give their history by. The files tell little
// (a hook that used an answer and one that gave up both remove it), so
// there are three words: sent, and the two cases the files do prove.
#ifndef WINHOOK_COMPANION_ANSWER_FATE_H_
#define WINHOOK_COMPANION_ANSWER_FATE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/sessions.h"
#include "exchange/exchange.h"

namespace winhook::panel {

/// What the files show of a written answer.
enum class AnswerFate {
  kSent,      // written, and nothing shows more: a hook may yet read it, or has taken it
  kGone,      // the request went while the answer was still there: no hook read it
  kReplaced,  // another request, or changed bytes, took its place before it was read
};

/// The fate in the words both faces show: "sent", "gone before a hook
/// read it", "replaced".
std::string_view answerFateWords(AnswerFate fate);

/// An answer this companion wrote, and what is known of it so far.
struct SentAnswer {
  std::string session;                          // whose request it answered
  std::string id;                               // the request's id, which names the answer's file
  RequestKind kind = RequestKind::kPermission;  // the folder pair: decisions or answers
  int64_t request_size = -1;                    // the request as answered (Session's)
  uint64_t request_hash = 0;
  AnswerFate fate = AnswerFate::kSent;
  bool settled = false;  // the files can show no more: the fate stays
};

/// The answer as it was written for s's open request.
SentAnswer sentFor(const Session& s);

/// The fate the files show, from the sessions as a look found them and
/// whether the answer's file was there after that look; *settled is
/// whether it can change any more.
AnswerFate judgeAnswer(const SentAnswer& sent, const std::vector<Session>& sessions,
                       bool reply_there, bool* settled);

/// Looks again at an answer not settled yet: its file is looked at now,
/// so sessions must come from a look taken before this call. True when
/// its fate changed.
bool lookAgain(const Exchange& exchange, const std::vector<Session>& sessions, SentAnswer* sent);

}  // namespace winhook::panel

#endif  // WINHOOK_COMPANION_ANSWER_FATE_H_
