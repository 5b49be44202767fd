/*
 * Checks that PINs, passwords and similar values in modem traffic are masked, both in whole text
 * and in a stream cut at arbitrary places. One table of inputs with their masked forms drives the
 * whole-text test and the split tests, so a row added there is also tried at each cut and byte by
 * byte. The split tests feed a fresh masker, flush it, compare the joined output and search each
 * output chunk. The remaining tests pin when text is held, released or hidden.
 */
#include "modem/link/secret_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MaskCase {
    const char* name;
    std::string input;
    // Each secret becomes four asterisks whatever its length, so 7531 and 97531864 look alike;
    // quotes, blanks, commas and letter case around it stay.
    std::string expected;
    std::vector<std::string> secrets;  // must appear nowhere in the output
};

// Secrets are digit runs that occur nowhere else in their line, so a leak of
// one shows as a plain substring.
const std::vector<MaskCase>& SecretCases() {
    const std::string M = "****";  // keeps runs of asterisks readable
    // Built on the first call and shared by reference afterwards. Which parameter is hidden
    // depends on the command: CPWD keeps the facility and loses the next two, CLCK loses the third
    // and keeps a class behind it, CGPRCO loses the third even when it holds a comma, as in
    // "pa55,word". In dial strings the fields between asterisks count, so *331*7531*1# keeps 331
    // and the trailing 1.
    static const std::vector<MaskCase> cases = {
        {"PIN", "AT+CPIN=\"7531\"\r", "AT+CPIN=\"****\"\r", {"7531"}},
        {"PUK and new PIN", "AT+CPIN=\"97531864\",\"2468\"\r", "AT+CPIN=\"****\",\"****\"\r", {"97531864", "2468"}},
        {"PIN unquoted", "AT+CPIN=7531\r", "AT+CPIN=****\r", {"7531"}},
        {"PIN lower case", "at+cpin=\"7531\"\r", "at+cpin=\"****\"\r", {"7531"}},
        {"PIN blanks", "AT+CPIN = \"7531\" , \"2468\"\r", "AT+CPIN = \"****\" , \"****\"\r", {"7531", "2468"}},
        {"PIN unclosed quote", "AT+CPIN=\"7531", "AT+CPIN=\"****", {"7531"}},
        {"PUK1", "AT+EPIN1=\"97531864\",\"2468\"\r", "AT+EPIN1=\"****\",\"****\"\r", {"97531864", "2468"}},
        {"PIN2", "AT+EPIN2=\"8642\"\r", "AT+EPIN2=\"****\"\r", {"8642"}},
        {"PIN2 and new PIN2", "AT+EPIN2=\"8642\",\"9753\"\r", "AT+EPIN2=\"****\",\"****\"\r", {"8642", "9753"}},
        {"PUK2", "AT+Epin2=\"97531864\",\"2468\"\r", "AT+Epin2=\"****\",\"****\"\r", {"97531864", "2468"}},
        {"CPWD", "AT+CPWD=\"SC\",\"7531\",\"2468\"\r", "AT+CPWD=\"SC\",\"****\",\"****\"\r", {"7531", "2468"}},
        {"CPWD barring", "AT+cpwd=\"AB\",\"0975\",\"8642\"\r", "AT+cpwd=\"AB\",\"****\",\"****\"\r", {"0975", "8642"}},
        {"CLCK", "AT+CLCK=\"SC\",1,\"7531\"\r", "AT+CLCK=\"SC\",1,\"****\"\r", {"7531"}},
        {"CLCK with class", "AT+CLCK=\"AO\",0,\"7531\",1\r", "AT+CLCK=\"AO\",0,\"****\",1\r", {"7531"}},
        {"CAMM", "AT+CAMM=\"0000ff\",\"8642\"\r", "AT+CAMM=\"0000ff\",\"****\"\r", {"8642"}},
        {"CPUC", "AT+CPUC=\"0045\",\"1.50\",\"8642\"\r", "AT+CPUC=\"0045\",\"1.50\",\"****\"\r", {"8642"}},
        {"CACM", "AT+CACM=\"8642\"\r", "AT+CACM=\"****\"\r", {"8642"}},
        {"CGPRCO command", "AT+CGPRCO=0,\"user\",\"pa55,word\",\"\", \"\",1\r",
         "AT+CGPRCO=0,\"user\",\"****\",\"\", \"\",1\r", {"pa55"}},
        {"CGPRCO reply", "\r\n+CGPRCO: 1,\"user\",\"s3cret\",\"10.0.0.1\",\"10.0.0.2\",2\r\n",
         "\r\n+CGPRCO: 1,\"user\",\"****\",\"10.0.0.1\",\"10.0.0.2\",2\r\n", {"s3cret"}},
        {"barring activate", "AT+ECUSD=1,1,\"*33*7531#\"\r", "AT+ECUSD=1,1,\"*33*" + M + "#\"\r", {"7531"}},
        {"barring with class", "AT+ECUSD=1,1,\"*331*7531*1#\"\r", "AT+ECUSD=1,1,\"*331*" + M + "*1#\"\r", {"7531"}},
        {"barring deactivate all", "AT+ecusd=1,1,\"#330*7531#\"\r", "AT+ecusd=1,1,\"#330*" + M + "#\"\r", {"7531"}},
        {"barring interrogate", "AT+ECUSD=1,1,\"*#353*7531*11#\"\r", "AT+ECUSD=1,1,\"*#353*" + M + "*11#\"\r", {"7531"}},
        {"barring password change", "AT+ECUSD=1,1,\"**03*330*7531*2468*2468#\"\r",
         "AT+ECUSD=1,1,\"**03*330*" + M + "*" + M + "*" + M + "#\"\r", {"7531", "2468"}},
        {"common password change", "AT+ECUSD=1,1,\"*03**7531*2468*2468#\"\r",
         "AT+ECUSD=1,1,\"*03**" + M + "*" + M + "*" + M + "#\"\r", {"7531", "2468"}},
        {"PIN change string", "AT+ECUSD=1,1,\"**04*7531*2468*2468#\"\r",
         "AT+ECUSD=1,1,\"**04*" + M + "*" + M + "*" + M + "#\"\r", {"7531", "2468"}},
        {"PUK2 string", "AT+ECUSD=1,1,\"**052*97531864*2468*2468#\"\r",
         "AT+ECUSD=1,1,\"**052*" + M + "*" + M + "*" + M + "#\"\r", {"97531864", "2468"}},
        {"concatenated", "AT+CMEE=1;+CPIN=\"7531\";+CLCK=\"SC\",2\r", "AT+CMEE=1;+CPIN=\"****\";+CLCK=\"SC\",2\r",
         {"7531"}},
        {"echo and result", "AT+CPIN=\"7531\"\r\r\nOK\r\n", "AT+CPIN=\"****\"\r\r\nOK\r\n", {"7531"}},
        {"two commands", "AT+CACM=\"8642\"\rAT+CPWD=\"P2\",\"7531\",\"2468\"\r",
         "AT+CACM=\"****\"\rAT+CPWD=\"P2\",\"****\",\"****\"\r", {"8642", "7531", "2468"}},
    };
    return cases;
}

TEST(MaskSecrets, ReplacesEverySecretValueAndKeepsTheRest) {
    for (const auto& c : SecretCases()) {
        SCOPED_TRACE(c.name);
        const std::string masked = MaskSecrets(c.input);
        EXPECT_EQ(masked, c.expected);
        // This search does not lean on the expected text, so a row whose expected column itself
        // shows a secret fails here.
        for (const auto& secret : c.secrets)
            EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
    }
}

TEST(MaskSecrets, LeavesTextWithoutSecretsAsItIs) {
    // Near misses of the secret rows: queries and test forms, replies without a password, CPINR as
    // a longer name than CPIN, CLCK without its third value, an empty password, which gets no
    // asterisks, dial strings such as *#33# that give no password, and plus signs that start no
    // command.
    const char* const cases[] = {
        "",
        "AT\r",
        "AT+CPIN?\r",
        "AT+CPIN=?\r",
        "\r\n+CPIN: SIM PIN\r\n",
        "\r\n+CPINR: \"SIM PIN\",3,10\r\n",
        "AT+EPINC?\r\r\n+EPINC: 3,10,3,10\r\n",
        "AT+CLCK=\"SC\",2\r",
        "\r\n+CLCK: 1,7\r\n",
        "AT+CLCK=\"SC\",1,\"\"\r",
        "AT+CAMM=\"0000ff\"\r",
        "AT+CPUC=\"0045\",\"1.50\"\r",
        "\r\n+CACM: \"000010\"\r\n",
        "\r\n+CPUC: \"0045\",\"1.50\"\r\n",
        "AT+CGDCONT=1,\"IP\",\"internet\"\r",
        "AT+CGPRCO?\r",
        "AT+ECUSD=1,1,\"*#31#\"\r",
        "AT+ECUSD=1,1,\"*#33#\"\r",
        "AT+ECUSD=1,1,\"**21*+4912345678*1#\"\r",
        "AT+ECUSD=1,1,\"*43*1#\"\r",
        "AT+CUSD=1,\"*100#\",15\r",
        "AT+CMGS=23\r",
        "0011000B914121436587F90000AA05E8329BFD06\x1a",
        "+CMT: ,23\r\n07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07\r\n",
        "a+b+c++",
        "+",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MaskSecrets(text), text);
    }
}

TEST(MightCarrySecret, HoldsOnlyLinesThatNameOrMayStillNameASecretCommand) {
    struct Case {
        const char* line;
        bool expected;
    };
    // The answer turns false at the first character that no secret command shares: AT+CGP may
    // still grow into CGPRCO, while AT+CGD cannot. A complete name stays true with its parameters
    // behind it, but one more letter, as in CPINR, rules it out.
    const Case cases[] = {
        {"", false},       {"AT", false},           {"AT+", true},
        {"AT+C", true},    {"at+cp", true},         {"AT+CPIN", true},
        {"AT+CPIN=\"12", true}, {"AT+CPINR", false}, {"AT+CPINR=", false},
        {"AT+CM", false},  {"AT+CMGS=2", false},    {"AT+CGP", true},
        {"AT+CGD", false}, {"AT+ECUSD=1,1,\"*33*", true}, {"+CGPRCO: 1,\"u", true},
        {"+CME ERROR: 10", false}, {"0011000B9141", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MightCarrySecret(c.line), c.expected);
    }
}

// Feeds the chunks in turn and flushes; returns every chunk of output.
std::vector<std::string> FeedChunks(const std::vector<std::string>& chunks) {
    SecretMasker masker;
    std::vector<std::string> out;
    for (const auto& p : chunks)
        out.push_back(masker.Feed(p));
    // Kept as one more chunk, even when empty. A row without a line end, such as the unclosed
    // quote, may still be held here and would otherwise be missing from the joined output.
    out.push_back(masker.Flush());
    return out;
}

std::string Join(const std::vector<std::string>& chunks) {
    std::string all;
    for (const auto& p : chunks)
        all += p;
    return all;
}

// Looks at one chunk at a time, so a secret leaked as "75" and then "31" passes here; the callers'
// compare of the joined output catches that.
void ExpectNoSecretIn(const std::vector<std::string>& chunks, const MaskCase& c) {
    for (const auto& chunk : chunks)
        for (const auto& secret : c.secrets)
            EXPECT_EQ(chunk.find(secret), std::string::npos) << "chunk \"" << chunk << "\" shows " << secret;
}

TEST(SecretMasker, CommandSplitAtAnyOnePointIsMaskedInEveryChunk) {
    for (const auto& c : SecretCases()) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE(cut);
            const auto out = FeedChunks({"OK\r\n" + c.input.substr(0, cut), c.input.substr(cut) + "\r\nOK\r\n"});
            EXPECT_EQ(Join(out), "OK\r\n" + c.expected + "\r\nOK\r\n");
            ExpectNoSecretIn(out, c);
        }
    }
}

TEST(SecretMasker, CommandSplitAtAnyTwoPointsIsMaskedInEveryChunk) {
    for (const auto& c : SecretCases()) {
        SCOPED_TRACE(c.name);
        const size_t n = c.input.size();
        for (size_t a = 0; a <= n; ++a) {
            // Starting b at a adds the empty middle chunk. The 13 characters of AT+CPIN=7531 with
            // its CR give 14 * 15 / 2 = 105 pairs.
            for (size_t b = a; b <= n; ++b) {
                const auto out = FeedChunks({c.input.substr(0, a), c.input.substr(a, b - a), c.input.substr(b)});
                ASSERT_EQ(Join(out), c.expected) << "cuts " << a << "," << b;
                ExpectNoSecretIn(out, c);
            }
        }
    }
}

TEST(SecretMasker, ByteByByteStreamIsMasked) {
    std::string stream;
    std::string expected;
    for (const auto& c : SecretCases()) {
        // The added line end closes rows that have none, so the next row starts on a line of its
        // own.
        stream += c.input + "\r\n";
        expected += c.expected + "\r\n";
    }
    std::vector<std::string> chunks;
    for (char ch : stream)
        chunks.emplace_back(1, ch);
    const auto out = FeedChunks(chunks);
    EXPECT_EQ(Join(out), expected);
    // Here each secret is searched for in the output of the whole stream, so a row that shows
    // another row's secret in clear text can fail this loop.
    for (const auto& c : SecretCases()) {
        SCOPED_TRACE(c.name);
        ExpectNoSecretIn(out, c);
    }
}

TEST(SecretMasker, ReleasesLinesThatCannotCarryASecretAtOnce) {
    SecretMasker masker;
    EXPECT_EQ(masker.Feed("\r\n+CREG: 1,\"00C3\",\"0010"), "\r\n+CREG: 1,\"00C3\",\"0010");
    EXPECT_EQ(masker.Feed("AT+CGDCONT=1,\"IP\""), "AT+CGDCONT=1,\"IP\"");
    EXPECT_EQ(masker.Feed("0011000B9141"), "0011000B9141");
    EXPECT_EQ(masker.Feed("AT+C"), "");  // may still become +CPIN
    // The M rules out each secret name, so the held AT+C comes out in front of the new text.
    EXPECT_EQ(masker.Feed("MGS=23\r"), "AT+CMGS=23\r");
    EXPECT_EQ(masker.Flush(), "");
}

TEST(SecretMasker, FlushReleasesAHeldLineMasked) {
    SecretMasker masker;
    EXPECT_EQ(masker.Feed("OK\r\nAT+CPIN=\"75"), "OK\r\n");
    EXPECT_EQ(masker.Flush(), "AT+CPIN=\"****");
    EXPECT_EQ(masker.Feed("31\"\r"), "31\"\r");  // a fresh start: nothing is held any more
}

TEST(SecretMasker, OverlongLineIsMaskedReleasedAndItsRestHidden) {
    SecretMasker masker;
    // As long as the bound by itself, so with the nine characters of AT+CPIN=" in front the held
    // line must pass it.
    const std::string secret(SecretMasker::kMaxHeld, '7');
    std::vector<std::string> out;
    out.push_back(masker.Feed("AT+CPIN=\""));
    for (size_t i = 0; i < secret.size(); i += 500)
        out.push_back(masker.Feed(secret.substr(i, 500)));
    out.push_back(masker.Feed("777\"\r\nOK\r\n"));
    out.push_back(masker.Flush());
    for (const auto& chunk : out)
        EXPECT_EQ(chunk.find("77"), std::string::npos) << chunk;
    // The first mask stands for the digits held when the bound was passed, the second for the rest
    // of the line, closing quote included; the line end stops the hiding.
    EXPECT_EQ(Join(out), "AT+CPIN=\"****" + std::string("****") + "\r\nOK\r\n");
}

TEST(SecretMasker, OverlongLineWithAPartialNameHidesTheRestOfTheLine) {
    SecretMasker masker;
    const std::string filler(SecretMasker::kMaxHeld, 'x');
    EXPECT_EQ(masker.Feed(filler), filler);
    EXPECT_EQ(masker.Feed("+"), "");
    EXPECT_EQ(masker.Feed(filler + "+CP"), "+" + filler + "+CP");  // past the bound: released
    // The +CP that began the name is already out, so the command can no longer be masked as a
    // whole and everything up to the line end is hidden.
    EXPECT_EQ(masker.Feed("IN=\"7531\""), "****");
    EXPECT_EQ(masker.Feed("\r\nOK\r\n"), "\r\nOK\r\n");
}

TEST(SecretMasker, AfterUntracedDataTheRestOfAnUnfinishedLineIsHidden) {
    SecretMasker masker;
    masker.Skip("OK\r\nAT+CPIN=\"75");  // seen while the trace was off
    // The skipped text ended inside a command that may carry a secret, so the remainder is
    // replaced as a whole, quote included, up to the first CR.
    EXPECT_EQ(masker.Feed("31\"\r\r\nOK\r\n"), "****\r\r\nOK\r\n");
    masker.Skip("AT+CLCK=\"SC\",1,\"7531\"\r");  // ends at a line end: nothing to hide
    EXPECT_EQ(masker.Feed("\nOK\r\n"), "\nOK\r\n");
    EXPECT_EQ(masker.Feed("AT+CPIN=\"75"), "");
    masker.Skip("31");  // drops what was held: the trace is off now
    EXPECT_EQ(masker.Feed("\"\r"), "****\r");
    masker.Skip("");  // nothing went by: nothing changes
    EXPECT_EQ(masker.Feed("AT\r"), "AT\r");
}

}  // namespace
