// Shared helpers of the tests: a scratch home directory, file access for
// checking what the hook left, the built programs and a scripted companion.
#ifndef WINHOOK_TEST_UTIL_H_
#define WINHOOK_TEST_UTIL_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange.h"
#include "support/test_process.h"

namespace winhook::test {

/// A UTF-8 path as a filesystem path, and back.
std::filesystem::path toPath(const std::string& utf8);
std::string fromPath(const std::filesystem::path& path);

/// A fresh directory that is removed with the object; throws when none can
/// be made after a few tries.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  /// The directory's path in the platform's own form.
  std::string path() const { return fromPath(path_); }
  /// A path inside the directory.
  std::string operator/(const std::string& name) const { return fromPath(path_ / toPath(name)); }

 private:
  std::filesystem::path path_;
};

/// Reads a whole regular file into *out as the hook reads its files
/// (sharing delete access on Windows, never blocking on a FIFO); false
/// when it cannot be read or is no regular file.
bool readFile(const std::string& path, std::string* out);

/// The file's modification time in nanoseconds since the Unix epoch;
/// false when it cannot be examined.
bool modificationTimeNs(const std::string& path, int64_t* out);

/// The whole content of a file; empty when it does not exist.
std::string slurp(const std::string& path);

/// True when the file exists.
bool exists(const std::string& path);

/// Creates parent directories and writes the file.
void spit(const std::string& path, const std::string& content);

/// Every file below dir, as relative paths with "/" mapped to their content.
std::map<std::string, std::string> snapshot(const std::string& dir);

/// The built hook executable (the console build on Windows).
std::string hookExecutable();

/// One build of the hook the process tests run: the console program, and
/// on Windows the windowless one beside it.
struct HookBuild {
  std::string label;  // a test-name suffix: letters and digits only
  std::string path;
};
std::vector<HookBuild> hookBuilds();
inline void PrintTo(const HookBuild& build, std::ostream* os) { *os << build.label; }

/// The built panel stand-in.
std::string panelExecutable();

/// The helper that runs the hook on a console of its own and sends it a
/// console control event (Windows); empty where there is none.
std::string consoleCtrlExecutable();

/// The helper that starts the hook as a parent without a console or
/// without standard handles does (Windows); empty where there is none.
std::string consoleProbeExecutable();

/// The name of the variable that holds the home directory here.
const char* homeVariable();

/// The hook (program, by default the console build) started with home as
/// its home directory.
std::unique_ptr<Child> startHook(const std::string& home, const std::vector<std::string>& args,
                                 const std::string& stdin_data,
                                 const std::string& program = hookExecutable());

/// Runs the hook to its end.
ProcessResult runHook(const std::string& home, const std::vector<std::string>& args,
                      const std::string& stdin_data, const std::string& program = hookExecutable());

/// The exchange directory below home.
std::string exchangeDir(const std::string& home);

/// dir joined with a relative path written with "/", in the platform's form.
std::string inside(const std::string& dir, const std::string& relative);

/// Replaces whatever is at link with a symbolic link to the folder target;
/// false where no such link can be made, or where the platform layer sees
/// it as the folder it leads to (Wine shows a Unix link so).
bool linkFolderTo(const std::string& link, const std::string& target);

/// The host's two answer lines.
extern const char kAllowLine[];
extern const char kDenyLine[];

/// A Bash tool input holding command.
std::string bashInput(const std::string& command);

/// A "permission" event record for a Bash command.
std::string bashEvent(const std::string& session, const std::string& command);

/// Stands in for the panel: keeps the heartbeat fresh and answers pending
/// requests the way the real companion must, writing the whole word at once.
class Companion {
 public:
  /// With answers_questions it keeps the second heartbeat fresh too, and
  /// the hook relays questions and plans to it.
  explicit Companion(const std::string& home, bool answers_questions = false);
  ~Companion();
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

  /// Writes a stale heartbeat and stops refreshing it.
  void stopBeating();
  /// Writes a stale second heartbeat and stops refreshing it; the first
  /// stays fresh.
  void stopAnsweringQuestions();
  /// Waits up to 30 s for the session's pending request with an id other
  /// than not_id; gives its id, or empty.
  std::string awaitRequest(const std::string& session, const std::string& not_id = "");
  /// The session's pending request file.
  std::string pendingPath(const std::string& session) const;
  /// Waits up to 30 s for the session's question or plan request; gives
  /// its id, or empty.
  std::string awaitQuestion(const std::string& session);
  /// Writes the answer object for request id in one rename; throws when
  /// it cannot.
  void answerQuestion(const std::string& id, const std::string& text);
  /// Writes the decision for request id in one rename; throws when it
  /// cannot.
  void answer(const std::string& id, const std::string& word);
  /// The exchange paths it serves.
  const ExchangePaths& paths() const { return paths_; }

 private:
  ExchangePaths paths_;
  std::atomic<bool> done_{false}, beating_{true};
  std::atomic<bool> answers_questions_;
  std::thread beater_;
};

}  // namespace winhook::test

#endif  // WINHOOK_TEST_UTIL_H_
