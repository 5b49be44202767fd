// The About box's debug console: typed command words, the requests they
// send, and the result texts.

#include "app/about_dialog.h"

#include "app/frame_messages.h"

#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"
#include "platform/msg_loop.h"

#include "app/ui/tests/qt_print.h"

#include <gtest/gtest.h>

namespace {

// Hands each character to OnKey as a key code, which works because Qt's codes for A to Z equal
// their ASCII values. The Return that ends a word is left to the caller.
void Type(AboutConsole& console, const char* keys) {
    for (const char* k = keys; *k; ++k) {
        console.OnKey(*k);
    }
}

TEST(AboutConsole, CommandWordsBelowTheReadyStateFailWith1024) {
    twl::ManualLoop loop;
    CBrenvik agent(loop, TheConnection());  // no modem: below the ready state
    AboutConsole console([&] { return &agent; }, nullptr);
    for (const char* word : {"VERSION", "DPORTON", "DPORTOFF", "SDLOGON", "SDLOGOFF"}) {
        Type(console, word);
        // True means the word was recognised and the key eaten, not that the command worked.
        EXPECT_TRUE(console.OnKey(Qt::Key_Return)) << word;
        EXPECT_EQ(console.TakeImmediate(), QStringLiteral("Command failed (err 1024)")) << word;
        // The same console takes the next word, so leftover letters would run into it, as in
        // VERSIONDPORTON.
        EXPECT_TRUE(console.Buffer().isEmpty()) << word;
    }
}

TEST(AboutConsole, OnlyCapitalLettersCollectAndOtherWordsSendNothing) {
    int asked = 0;
    // Counts how often the console asks for the agent; an unknown word must not get that far.
    AboutConsole console([&]() -> CBrenvik* {
        ++asked;
        return nullptr;
    }, nullptr);
    Type(console, "DP1ORT-ON");  // the digit and the dash add nothing
    EXPECT_EQ(console.Buffer(), QStringLiteral("DPORTON"));
    console.Clear();
    // Starts with a known word, so a match on the prefix alone would show up here.
    Type(console, "VERSIONX");
    EXPECT_FALSE(console.OnKey(Qt::Key_Enter));  // not eaten, nothing sent
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(console.Buffer().isEmpty());
    EXPECT_TRUE(console.TakeImmediate().isEmpty());
}

TEST(AboutConsole, ReplyTexts) {
    AboutConsole console(nullptr, nullptr);
    struct Case {
        int code;
        unsigned id;
        const char* text;
    };
    // A nonzero code decides the text whatever the id: 17487 reads as on with code 0 but as failed
    // with 100. Code 0 with an unlisted id gives an empty text.
    const Case cases[] = {
        {0, 21318, "SD logging off: OK"}, {0, 21326, "SD logging on: OK"}, {0, 17478, "Debug port off: OK"},
        {0, 17487, "Debug port on: OK"},  {100, 17487, "Command failed (err 100)"},
        {32512, 22094, "Command failed (err 32512)"}, {0, 12345, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console.OnReply(MakeReplyWParam(c.code, c.id), 0), QString::fromLatin1(c.text)) << c.id;
    }
    auto* version = new CRespType<QString>(0);
    version->m_value = QStringLiteral("SIM-FW 1.2");
    // Counted while the response is alive, so exactly one fewer afterwards means OnReply dropped
    // it.
    const int64_t live = CRefCounted::LiveCount();
    // The pointer travels as an integer and OnReply takes over its reference, so version must not
    // be used after this call.
    const QString text = console.OnReply(MakeReplyWParam(0, 22094), reinterpret_cast<twl::LPARAM>(version));
    EXPECT_EQ(text, VersionReplyText(QStringLiteral("SIM-FW 1.2")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("; SIM-FW 1.2")));
    EXPECT_EQ(CRefCounted::LiveCount(), live - 1);  // the response was released
}

}  // namespace
