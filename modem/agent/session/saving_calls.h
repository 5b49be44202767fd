#pragma once
// Whether the agent's Close or Suspend is running its callback, which hands
// the calls still listed to the pages: what a page asks for now still goes
// out before the power-off queued right after, and only now, so a page
// writes at once what it would otherwise leave for a later reply.

namespace twl_agent {

bool SavingCalls();

}  // namespace twl_agent
