// The web panel's local socket, for the routes from afar (an SSH forward,
// a proxy on this machine): a socket file that only this user can reach,
// where the system has one. One file per platform, chosen by CMake.
#ifndef WINHOOK_SERVER_LOCAL_H_
#define WINHOOK_SERVER_LOCAL_H_

#include <memory>
#include <string>

#include "server/listener.h"

namespace winhook::panel::web {

/// Listens on a socket at path, made 0600 in a folder made 0700 (or found
/// 0700 and this user's; any other folder is refused). A socket that
/// nobody answers on is replaced; anything else at path (a link, a file,
/// a socket someone answers on) is refused and left alone. Closing the
/// acceptor, or its end, removes the socket. nullptr, with *why in plain
/// words, when it cannot, and always where the system has no such
/// sockets (Windows).
std::unique_ptr<Acceptor> listenLocal(net::io_context& io, const std::string& path,
                                      std::string* why);

}  // namespace winhook::panel::web

#endif  // WINHOOK_SERVER_LOCAL_H_
