// The local socket on POSIX: a socket file in a folder of the user's own,
// which no other user of the machine can reach, unlike a TCP port on
// loopback.
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "server/connection.h"
#include "server/local.h"

namespace winhook::panel::web {

namespace {

namespace fs = std::filesystem;
using Local = net::local::stream_protocol;

// A socket's address holds a little more than this on every system
// (104 bytes on macOS, 108 on Linux, the final NUL included).
constexpr size_t kMaxSocketPath = 100;

// Removes its socket when it stops: a socket file left behind would be
// a stale one for the next run to judge.
class LocalAcceptor : public BasicAcceptor<Local> {
 public:
  LocalAcceptor(net::io_context& io, std::string path)
      : BasicAcceptor<Local>(
            io,
            [](Server* server, Local::socket socket) -> std::shared_ptr<AnyConnection> {
              return std::make_shared<Connection<beast::basic_stream<Local>>>(server,
                                                                              std::move(socket));
            },
            true),
        path_(std::move(path)) {}
  ~LocalAcceptor() override { LocalAcceptor::close(); }
  LocalAcceptor(const LocalAcceptor&) = delete;
  LocalAcceptor& operator=(const LocalAcceptor&) = delete;

  void close() override {
    BasicAcceptor<Local>::close();
    if (!bound) return;
    bound = false;
    std::error_code ec;
    // Only the socket: anything put in its place since is not ours.
    if (fs::symlink_status(path_, ec).type() == fs::file_type::socket) fs::remove(path_, ec);
  }

  bool bound = false;

 private:
  std::string path_;
};

std::string modeText(fs::perms p) {
  const auto bits = static_cast<unsigned>(p & fs::perms::mask);
  std::string out = "0";
  for (int shift = 6; shift >= 0; shift -= 3)
    out.push_back(static_cast<char>('0' + ((bits >> shift) & 7)));
  return out;
}

// The folder the socket goes in: made 0700 when it is missing, else it
// must be a folder (not a link to one) of this user's with mode 0700, so
// that no other user can reach the socket or put anything in its place.
bool privateFolder(const std::string& folder, std::string* why) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(folder, ec);
  if (st.type() == fs::file_type::not_found) {
    platform::makeDirectories(folder);
    st = fs::symlink_status(folder, ec);
  }
  const std::string fix = "the socket's folder must be a folder of yours with mode 0700";
  if (st.type() == fs::file_type::not_found) {
    *why = "cannot make the folder " + folder + " for the socket";
    return false;
  }
  if (st.type() != fs::file_type::directory) {
    *why = folder + " is " +
           (st.type() == fs::file_type::symlink ? std::string("a link") : "no folder") + ": " + fix;
    return false;
  }
  const platform::FileOwner owner = platform::fileOwner(folder);
  if (!owner.known || owner.owner != owner.self) {
    *why = folder + " belongs to another user: " + fix;
    return false;
  }
  if ((st.permissions() & fs::perms::mask) != fs::perms::owner_all) {
    *why = folder + " has mode " + modeText(st.permissions()) + ": " + fix + " (chmod 700 " +
           folder + ")";
    return false;
  }
  return true;
}

// What is at path already: nothing, or a socket nobody answers on (left
// by a panel that ended without its clean-up), which is removed. A link
// is never followed, nor anything but a socket removed.
bool clearPlace(net::io_context& io, const std::string& path, std::string* why) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  if (type == fs::file_type::not_found) return true;
  if (type != fs::file_type::socket) {
    *why = path + " is " + (type == fs::file_type::symlink ? "a link" : "no socket") +
           ", and is left as it is: remove it, or give another path";
    return false;
  }
  Local::socket probe(io);
  beast::error_code refused;
  probe.connect(Local::endpoint(path), refused);
  if (!refused) {
    *why = "something answers on " + path + " (another panel?): it is left as it is";
    return false;
  }
  if (refused != net::error::connection_refused) {
    *why = "cannot tell whether anything answers on " + path + ": " + refused.message();
    return false;
  }
  // Nobody answers: a socket left behind. remove takes the name alone.
  if (!fs::remove(path, ec)) {
    *why = "cannot remove the old socket " + path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Acceptor> listenLocal(net::io_context& io, const std::string& path,
                                      std::string* why) {
  if (path.size() > kMaxSocketPath) {
    *why = "the socket's path is longer than " + std::to_string(kMaxSocketPath) +
           " bytes, more than a socket's address holds: " + path;
    return nullptr;
  }
  std::string folder = fs::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  if (!privateFolder(folder, why) || !clearPlace(io, path, why)) return nullptr;
  auto a = std::make_unique<LocalAcceptor>(io, path);
  std::string failed;
  // The socket is made 0600 by bind itself: a mode set after it would
  // leave a moment with the umask's, and a change by path would follow a
  // link put in the socket's place meanwhile. The panel runs on one thread,
  // so the narrowed umask meets no other file.
  const mode_t umask_was = umask(0177);
  const bool bound = a->bind(Local::endpoint(path), &failed);
  umask(umask_was);
  if (!bound) {
    *why = "cannot make the socket " + path + ": " + failed;
    return nullptr;
  }
  a->bound = true;
  // The folder already keeps everyone else out; the socket's own mode
  // says so too, which is checked without following a link.
  std::error_code ec;
  const fs::file_status made = fs::symlink_status(path, ec);
  if (ec || made.type() != fs::file_type::socket ||
      (made.permissions() & fs::perms::mask) != (fs::perms::owner_read | fs::perms::owner_write)) {
    *why = "the socket " + path + " was not made 0600";
    return nullptr;
  }
  if (!a->listen(&failed)) {
    *why = "cannot listen on " + path + ": " + failed;
    return nullptr;
  }
  return a;
}

}  // namespace winhook::panel::web
