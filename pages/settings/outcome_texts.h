#pragma once
// Why the modem or the agent refused what a page asked for, in words for
// the user: a request's result code (the modem's +CME ERROR number, or one
// of the link's and the agent's own codes) as a short reason.

#include <QString>

namespace twl::settings {

QString RefusalReason(int code);

}  // namespace twl::settings
