// TLS for the web panel, where the build has it: one file per kind of
// build (tls-openssl.cpp, tls-none.cpp), chosen by CMake.
#ifndef WINHOOK_SERVER_TLS_H_
#define WINHOOK_SERVER_TLS_H_

#include <string>

#include "server/listener.h"

namespace winhook::panel::web {

/// Makes TLS connections with the PEM certificate chain and key; empty,
/// with *why, when this build has no TLS or the files will not do.
MakeConnection tlsConnections(const std::string& cert, const std::string& key, std::string* why);

}  // namespace winhook::panel::web

#endif  // WINHOOK_SERVER_TLS_H_
