/*
 * Checks how cell broadcast pages are decoded, joined and read back, and how the warning type and
 * flags of an ETWS message follow from its numbers. GsmContent turns text into the packed
 * seven-bit content of a page, Page puts the six header octets in front and returns the whole as
 * hexadecimal, and DecodePdu takes that string. The decoded text lands in narrowText or wideText,
 * which the tests read directly or through GetText. Pages are joined in page order by appending
 * the later ones to a copy of the first.
 */
#include "modem/data/cb_message.h"

#include "modem/data/gsm_alphabet.h"
#include "modem/data/pdu_stream.h"

#include <gtest/gtest.h>

namespace {

// The cast to uint8_t comes before the shift and the mask: where char is signed, a byte such as
// 0xE4 would otherwise be negative and index outside kHex.
std::string HexOf(const std::string& bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out += kHex[static_cast<uint8_t>(c) >> 4];
        out += kHex[static_cast<uint8_t>(c) & 0xF];
    }
    return out;
}

// A page: serial 0x0001, identifier 0x1112, the DCS, the page parameter and
// the content, padded to 88 bytes.
std::string Page(uint8_t dcs, uint8_t pages, const std::string& content) {
    // The length is given because the first octet is zero, which would otherwise end the literal
    // at once.
    std::string bytes("\x00\x01\x11\x12", 4);
    bytes += static_cast<char>(dcs);
    bytes += static_cast<char>(pages);
    bytes += content;
    // The header takes 6 octets, so 82 remain for content, just what 93 septets need (651 bits).
    // Shorter content is filled up with zeros, longer content is cut.
    bytes.resize(88, '\0');
    return HexOf(bytes);
}

std::string GsmContent(const QString& text) {
    std::string codes = GsmEncodeText(text);
    // These carriage returns are the padding that DecodePdu has to take off again; 93 codes are a
    // full page, and text of more septets would be cut here.
    codes.resize(93, '\r');
    PduWriter w;
    w.SetMark();
    w.WriteSeptets(codes);
    std::string hex;
    w.ToHex(hex);
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(CbMessage, NewRecordDefaults) {
    CbMessage m;
    EXPECT_EQ(m.GetMessageId(), 0xFFFF);
    EXPECT_EQ(m.GetSerialNumber(), 0xFFFF);
    EXPECT_EQ(m.GetTotalPages(), 0xFF);
    EXPECT_EQ(m.pduLength, 88);
    QString rat;
    m.GetRatText(rat);
    EXPECT_EQ(rat, QStringLiteral("N/A"));
    m.SetRat(7);
    m.GetRatText(rat);
    EXPECT_EQ(rat, QStringLiteral("4G"));
    // A default SmsTimeStamp has month 0, so a month of 1 or more shows that a new record's
    // receive time is already filled in.
    EXPECT_GE(m.receiveTime.month, 1);
}

TEST(CbMessage, FormatsTheIdentifierInFourColumns) {
    CbMessage m;
    QString s;
    m.messageId = 0x1112;
    m.FormatMessageId(s);
    EXPECT_EQ(s, QStringLiteral("1112"));
    m.messageId = 0x32;
    m.FormatMessageId(s);
    EXPECT_EQ(s, QStringLiteral("  32"));
}

TEST(CbMessage, GsmPageDropsItsPaddingAndKeepsExtensionCharacters) {
    CbMessage m;
    // The braces and the euro sign take two septets, an escape and a code, so this text is 20
    // septets and 73 of padding follow.
    const QString text = QString::fromUtf8("Storm {level 3} \xE2\x82\xAC");
    ASSERT_TRUE(m.DecodePdu(Page(0x0F, 0x11, GsmContent(text))));
    EXPECT_EQ(m.GetCoding(), 0);
    EXPECT_EQ(m.GetSerialNumber(), 0x0001);
    EXPECT_EQ(m.GetMessageId(), 0x1112);
    EXPECT_EQ(m.GetTotalPages(), 1);
    EXPECT_EQ(m.GetPageNumber(), 1);
    QString out;
    m.GetText(out);
    EXPECT_EQ(out, text);
    // The kept header leaves out the DCS: serial number, identifier, then the page parameter.
    EXPECT_EQ(m.rawPageHeader, std::string("\x00\x01\x11\x12\x11", 5));

    CbMessage plain;
    ASSERT_TRUE(plain.DecodePdu(Page(0x0F, 0x33, GsmContent(QStringLiteral("Hello")))));
    EXPECT_EQ(plain.narrowText, "Hello");
    EXPECT_EQ(plain.GetTotalPages(), 3);
    EXPECT_EQ(plain.GetPageNumber(), 3);

    // The Greek capitals of the alphabet: wide text.
    CbMessage greek;
    const QString greekText = QString::fromUtf8("\xCE\x94\xCE\xA6\xCE\x93\xCE\x9B\xCE\xA9\xCE\xA0\xCE\xA8\xCE\xA3\xCE\x98\xCE\x9E [3]");
    ASSERT_TRUE(greek.DecodePdu(Page(0x0F, 0x11, GsmContent(greekText))));
    EXPECT_EQ(greek.wideText, greekText);
    EXPECT_TRUE(greek.narrowText.empty());

    CbMessage onlyPadding;
    ASSERT_TRUE(onlyPadding.DecodePdu(Page(0x0F, 0x11, GsmContent(QString()))));
    EXPECT_EQ(onlyPadding.narrowText, "\r");  // never the first character
}

TEST(CbMessage, Ucs2PagesAreDecodedAsUcs2) {
    const std::string ucs2("\x4F\x60\x59\x7D", 4);
    CbMessage general;
    // In this page 78 zero octets follow the two characters; the expected text shows that they do
    // not reach wideText.
    ASSERT_TRUE(general.DecodePdu(Page(0x48, 0x11, ucs2)));
    EXPECT_EQ(general.GetCoding(), 8);
    EXPECT_EQ(general.wideText, QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD"));

    // DCS 0x11: UCS2 after a two-octet language indication.
    CbMessage withLanguage;
    ASSERT_TRUE(withLanguage.DecodePdu(Page(0x11, 0x11, std::string("\x65\x6E", 2) + ucs2)));
    EXPECT_EQ(withLanguage.GetCoding(), 8);
    EXPECT_EQ(withLanguage.wideText, QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD"));
    QString out = QStringLiteral("x");
    withLanguage.GetText(out);
    EXPECT_EQ(out, withLanguage.wideText);
}

TEST(CbMessage, EightBitPageLeavesGetTextAlone) {
    CbMessage m;
    ASSERT_TRUE(m.DecodePdu(Page(0xF4, 0x11, "data@")));
    EXPECT_EQ(m.GetCoding(), 4);
    EXPECT_EQ(m.narrowText, "data@");
    // For 8-bit data (coding 4) GetText leaves the caller's string as it was.
    QString out = QStringLiteral("unchanged");
    m.GetText(out);
    EXPECT_EQ(out, QStringLiteral("unchanged"));
}

TEST(CbMessage, BadOrShortPagesAreRefusedAndShortDataIsBounded) {
    CbMessage m;
    m.narrowText = "keep";
    EXPECT_FALSE(m.DecodePdu("0001111200"));        // five bytes
    EXPECT_FALSE(m.DecodePdu("00011112001g"));      // not hexadecimal
    EXPECT_FALSE(m.DecodePdu(""));
    EXPECT_EQ(m.narrowText, "keep");
    EXPECT_EQ(m.GetMessageId(), 0xFFFF);
    // Fewer bytes than the page length: only what is there is decoded.
    ASSERT_TRUE(m.DecodePdu("000111120F11" "C8329BFD06"));
    EXPECT_EQ(m.narrowText, "Hello");
    // A length of 3 is shorter than the six header octets, so no content counts although one
    // content octet is there; the page is still accepted, with an empty text.
    m.SetPduLength(3);
    ASSERT_TRUE(m.DecodePdu("000111120F11C8"));
    EXPECT_EQ(m.narrowText, "");
}

TEST(CbMessage, PageHeaderAndJoiningPages) {
    CbMessage stored;
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(stored.ParsePageHeader(out));
    for (const uint8_t b : out)
        EXPECT_EQ(b, 0);
    CbMessage m;
    m.rawPageHeader = std::string("\x00\x01\x11\x12\x23", 5);
    EXPECT_TRUE(m.ParsePageHeader(out));
    const uint8_t want[] = {0x00, 0x01, 0x11, 0x12, 3, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    // Page 1 of 1 gives false, as the empty header above does, while page 2 of 3 gave true.
    m.rawPageHeader[4] = 0x11;
    EXPECT_FALSE(m.ParsePageHeader(out));

    CbMessage first, second;
    second.wideText = QStringLiteral("wide");
    EXPECT_TRUE(first.AppendPage(second));
    EXPECT_EQ(first.wideText, QStringLiteral("wide"));
    first.narrowText = "gsm ";
    EXPECT_TRUE(first.AppendPage(second));
    EXPECT_EQ(first.narrowText, "gsm wide");
}

// Pages joined as the broadcast page joins them: a later page's Greek
// capitals survive a first page of Latin-1 text, and a line break that ends
// an earlier (full) page stays between its words; only the last page's
// padding goes.
TEST(CbMessage, JoinedPagesKeepEveryCharacterAndEarlierPagesTheirLineBreaks) {
    const QString greek = QString::fromUtf8("\xCE\x94\xCE\xA3 \xE2\x82\xAC");
    struct Case {
        const char* name;
        std::vector<QString> pages;  // every page but the last is filled to its 93 septets in front
    };
    const Case cases[] = {
        {"Latin-1, then Greek", {QStringLiteral("road closed "), greek}},
        {"Greek, then Latin-1", {greek, QStringLiteral(" end")}},
        {"a line break ends a page", {QStringLiteral("first\r"), QStringLiteral("second")}},
        {"line breaks end two pages", {QStringLiteral("one\r\r"), QStringLiteral("two\r"), QStringLiteral("three")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int total = static_cast<int>(c.pages.size());
        CbMessage joined;
        QString expected;
        for (int i = 0; i < total; ++i) {
            QString text = c.pages[size_t(i)];
            // Dots in front make an earlier page exactly 93 septets, so GsmContent adds no padding
            // and a line break at its end is real text: "first\r" gets 87 dots.
            if (i + 1 < total)
                text.prepend(QString(93 - GsmSeptetCount(text), QLatin1Char('.')));
            expected += text;
            CbMessage page;
            // The page number goes in the high half and the total in the low half: the first of
            // two pages is 0x12.
            ASSERT_TRUE(page.DecodePdu(Page(0x0F, static_cast<uint8_t>((i + 1) << 4 | total), GsmContent(text))));
            if (i == 0)
                joined = page;
            else
                ASSERT_TRUE(joined.AppendPage(page));
        }
        QString out;
        joined.GetText(out);
        EXPECT_EQ(out, expected);
    }
}

TEST(EtwsMessage, WarningTypeAndFlags) {
    // The type is value / 512 within seven bits: 0x0480 gives 2, 0x0A00 gives 5, and 0x10000 gives
    // 0 because its bit lies above them. 0x0080 sets the popup and 0x0100 the alert. With value 0,
    // both flags come from serial number 0x3000.
    struct Case { int value; uint16_t serial; int type, popup, alert; };
    const Case cases[] = {
        {0x0480, 0, 2, 1, 0}, {0x0A00, 0, 5, 0, 0}, {0x0000, 0x3000, 0, 1, 1},
        {0x0100, 0, 0, 0, 1}, {0x0800, 0, 4, 0, 0}, {0x10000, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EtwsMessage e(0x1102, "first", c.serial, c.value, "second");
        EXPECT_EQ(e.WarningType(), c.type);
        EXPECT_EQ(e.Popup(), c.popup);
        EXPECT_EQ(e.UserAlert(), c.alert);
        EXPECT_EQ(e.FirstText(), "first");
        EXPECT_EQ(e.SecondText(), "second");
        EXPECT_EQ(e.MessageId(), 0x1102);
    }
}

}  // namespace
