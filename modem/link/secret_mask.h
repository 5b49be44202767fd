#pragma once
// Masking of PINs, PUKs and passwords in the traces that show AT traffic.
//
// Each secret value is replaced by "****" (quotes, separators and everything
// else stay as they were), so a trace keeps the command's shape without its
// secret. Masked values:
//   +CPIN, +EPIN1, +EPIN2, +CACM   every parameter of the set command
//   +CPWD                          the old and the new password (2nd, 3rd)
//   +CLCK, +CPUC                   the password (3rd parameter)
//   +CAMM                          the password (2nd parameter)
//   +CGPRCO                        the password (3rd parameter), in the set
//                                  command and in the reply line
//   +ECUSD                         the password fields of a supplementary-
//                                  service string in any of its parameters:
//                                  barring codes (*33*pw#, #330*pw*11#, ...),
//                                  password change (**03*zz*old*new*new#) and
//                                  PIN change or unblock (**04*, **042*, **05*,
//                                  **052*)
// Command names match without regard to case and only as whole names
// (+CPINR is not +CPIN). A set command is the name followed by "=" (a test
// command "=?" carries nothing); a reply line is the name followed by ":".
// A command's parameters end at CR, LF or a ";" outside quotes; an unclosed
// quote runs to the line end and is masked to there.

#include <string>
#include <string_view>

// The text with every secret value replaced by "****". Pure; no state.
std::string MaskSecrets(std::string_view text);

// MaskSecrets for data that arrives in chunks (the serial "[rxd]" and "[txd]"
// traces), so that a command split across chunks is still masked.
//
// Feed returns the masked text that can be shown now: every complete line,
// and the unfinished last line unless it might carry a secret (it names one
// of the commands above, or ends in what could be the start of such a name).
// Such a line is held back until its line end arrives and then released
// whole, masked. So the trace of a split secret command looks like this:
//   chunk 1 "OK\r\nAT+CPIN=\"12"   traces  "OK\r\n"
//   chunk 2 "34\"\r"              traces  "AT+CPIN=\"****\"\r"
// A chunk that completes nothing and only extends a held line returns an
// empty text (callers then trace nothing for it).
//
// A held line is bounded: when it grows past kMaxHeld bytes it is released
// masked as far as it goes, and the rest of that line, up to its line end,
// is shown as "****" in each chunk that carries some of it.
class SecretMasker {
public:
    static constexpr size_t kMaxHeld = 8192;

    std::string Feed(std::string_view chunk);

    // Releases whatever is held (masked) and starts afresh; used when the
    // stream ends or breaks off.
    std::string Flush();

    // Notes a chunk that goes by untraced (the trace is off, or the data is
    // dropped), so that line starts stay known: when the chunk ends inside a
    // line, the rest of that line is shown as "****" once it is traced.
    void Skip(std::string_view chunk);

private:
    std::string held_;
    bool maskingRest_ = false;  // inside the rest of a line whose start was not held
};

// True when an unfinished line might become a line that MaskSecrets changes.
// Exposed for tests.
bool MightCarrySecret(std::string_view unfinishedLine);
