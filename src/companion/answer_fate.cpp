#include "companion/answer_fate.h"

#include "platform/platform.h"

namespace winhook::panel {

std::string_view answerFateWords(AnswerFate fate) {
  switch (fate) {
    case AnswerFate::kSent: return "sent";
    case AnswerFate::kGone: return "gone before a hook read it";
    case AnswerFate::kReplaced: return "replaced";
  }
  return "sent";
}

SentAnswer sentFor(const Session& s) {
  SentAnswer sent;
  sent.session = s.name;
  sent.id = s.request.ID;
  sent.kind = s.request_kind;
  sent.request_size = s.request_size;
  sent.request_hash = s.request_hash;
  return sent;
}

AnswerFate judgeAnswer(const SentAnswer& sent, const std::vector<Session>& sessions,
                       bool reply_there, bool* settled) {
  // A hook removes its answer's file when its wait ends, used or not, and
  // only then its request: with the file gone nothing more can be learnt,
  // and "sent" is all there is to say.
  *settled = true;
  if (!reply_there) return AnswerFate::kSent;
  const bool question = sent.kind != RequestKind::kPermission;
  for (const Session& s : sessions) {
    if (s.name != sent.session || !s.has_request) continue;
    // A session shows a permission before a question: the other folder's
    // request says nothing of this one, which is then not in sight.
    if ((s.request_kind != RequestKind::kPermission) != question) {
      *settled = false;
      return AnswerFate::kSent;
    }
    // The hook reads the answer only while its request holds the bytes it
    // wrote: another id, or the same id over other bytes, was never read.
    if (s.request.ID != sent.id || s.request_size != sent.request_size ||
        s.request_hash != sent.request_hash)
      return AnswerFate::kReplaced;
    *settled = false;  // still waiting for its hook's next look
    return AnswerFate::kSent;
  }
  // No live request, yet the answer is still there: the hook that would
  // have removed it first went before it read it (gave up, or was killed).
  return AnswerFate::kGone;
}

bool lookAgain(const Exchange& exchange, const std::vector<Session>& sessions, SentAnswer* sent) {
  if (sent->settled) return false;
  const platform::Folder& folder =
      sent->kind == RequestKind::kPermission ? exchange.decisions() : exchange.answers();
  platform::FileInfo info;
  const bool there = folder.fileInfo(sent->id, &info);
  const AnswerFate before = sent->fate;
  sent->fate = judgeAnswer(*sent, sessions, there, &sent->settled);
  return sent->fate != before;
}

}  // namespace winhook::panel
