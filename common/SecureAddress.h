#pragma once

#include <QString>

namespace velmora {

// Passwords travel only to https addresses, or over plain http to this machine (a local proxy
// or the channel simulator): on any other network a plain request could be read on the way.
// Empty when `url` is such an address; otherwise the reason, in French.
QString plainTextAddressProblem(const QString &url);

// Raises that reason, naming what the address is for, before anything is sent.
void requireSecureAddress(const QString &url, const QString &what);

} // namespace velmora
