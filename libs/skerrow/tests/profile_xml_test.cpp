// Profile XML: the writer against a document worked out by hand, checked by
// xmllint and python's xml.etree; the reader's rules; 802.1X settings.

#include "libs/skerrow/profile_xml.h"

#include "libs/skerrow/xml_util.h"
#include "modem/data/tests/tool_output.h"

#include <QTemporaryDir>

#include <fstream>
#include <gtest/gtest.h>

namespace {

using skerrow::ParseProfileXml;
using skerrow::WriteProfileXml;

// Baseline record that many tests copy and change. Its codes match the texts in kWpa2HomeXml:
// authentication 7 is written as WPA2PSK, encryption 4 as AES, and key type 1 as passPhrase.
// Changing a value here means changing that document too.
WlanProfileData Wpa2Home() {
    WlanProfileData d;
    d.name = QStringLiteral("home");
    const char ssid[] = "home";
    d.ssid.uSSIDLength = 4;
    // The literal holds five bytes with its terminator. Copying four keeps the terminator out of
    // the SSID, in step with uSSIDLength.
    std::copy(ssid, ssid + 4, d.ssid.ucSSID);
    d.authentication = 7;
    d.encryption = 4;
    d.sharedKey = WlanSharedKey{1, false, "password1"};
    return d;
}

// The exact text expected for Wpa2Home(), down to indentation and the final newline. autoSwitch
// and useOneX are written even when false, while connectionMode, nonBroadcast and keyIndex do not
// appear for this record. The masking tests also use this text as input.
const char kWpa2HomeXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">\n"
    "    <name>home</name>\n"
    "    <SSIDConfig>\n"
    "        <SSID>\n"
    "            <hex>686F6D65</hex>\n"
    "        </SSID>\n"
    "    </SSIDConfig>\n"
    "    <connectionType>ESS</connectionType>\n"
    "    <autoSwitch>false</autoSwitch>\n"
    "    <MSM>\n"
    "        <security>\n"
    "            <authEncryption>\n"
    "                <authentication>WPA2PSK</authentication>\n"
    "                <encryption>AES</encryption>\n"
    "                <useOneX>false</useOneX>\n"
    "            </authEncryption>\n"
    "            <sharedKey>\n"
    "                <keyType>passPhrase</keyType>\n"
    "                <protected>false</protected>\n"
    "                <keyMaterial>password1</keyMaterial>\n"
    "            </sharedKey>\n"
    "        </security>\n"
    "    </MSM>\n"
    "</WLANProfile>\n";

// The directory object owns the file, so it has to outlive every use of the returned path.
std::string WriteTemp(const QTemporaryDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before a tool opens it.
    std::ofstream(path) << text;
    return path;
}

// Puts a body inside a root element with the v1 default namespace. Elements in the body inherit
// that namespace unless they declare their own.
std::string Profile(const std::string& body) {
    return "<?xml version=\"1.0\"?><WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">" +
           body + "</WLANProfile>";
}

TEST(ProfileXml, WriterMatchesTheDocumentByHand) {
    auto xml = WriteProfileXml(Wpa2Home());
    ASSERT_TRUE(xml);
    EXPECT_EQ(*xml, kWpa2HomeXml);
}

// Fills in optional settings that the hand-made document lacks, then lets two independent parsers
// judge the result. Reading it back with ParseProfileXml alone could hide a mistake shared by
// writer and reader.
TEST(ProfileXml, OutsideParsersReadWhatWeWrite) {
    WlanProfileData d = Wpa2Home();
    d.nonBroadcast = true;
    // Automatic connection produces no connectionMode element, so manual mode is needed for the
    // script to find one.
    d.autoConnect = false;
    // Four slots, with zero marking an unused one. Two letters are set, so the script must find
    // exactly two phyType elements, joined as "g,n".
    d.phyTypes = {'g', 'n', 0, 0};
    // The 60 and the last 2 reappear as PMKCacheTTL and preAuthThrottle in the expected output.
    // Both differ from the values 5 and 3 that the reader fills in for absent elements.
    d.pmk = WlanPmkSettings{true, 60, 64, true, 2};
    d.fipsMode = true;
    auto xml = WriteProfileXml(d);
    ASSERT_TRUE(xml);
    QTemporaryDir dir;
    const std::string path = WriteTemp(dir, "profile.xml", *xml);
    std::string out;
    // With --noout, xmllint prints just its errors. They go to stderr, so the redirect is what
    // brings them into the failure message.
    EXPECT_EQ(tooltest::RunTool("xmllint --noout '" + path + "' 2>&1", out), 0) << out;

    // The lookups are qualified by namespace, so FIPSMode must be in v2 although its parent
    // authEncryption is in v1. A missing element makes find return None, the access to .text
    // raises, and the script exits with a non-zero status.
    const std::string script = WriteTemp(dir, "read.py",
        "import sys, xml.etree.ElementTree as ET\n"
        "ns = {'p': 'http://www.microsoft.com/networking/WLAN/profile/v1',\n"
        "      'v2': 'http://www.microsoft.com/networking/WLAN/profile/v2'}\n"
        "r = ET.parse(sys.argv[1]).getroot()\n"
        "s = r.find('p:MSM/p:security', ns)\n"
        "print(r.find('p:name', ns).text, r.find('p:SSIDConfig/p:SSID/p:hex', ns).text,\n"
        "      r.find('p:SSIDConfig/p:nonBroadcast', ns).text, r.find('p:connectionMode', ns).text,\n"
        "      ','.join(e.text for e in r.findall('p:MSM/p:connectivity/p:phyType', ns)),\n"
        "      s.find('p:authEncryption/v2:FIPSMode', ns).text,\n"
        "      s.find('p:PMKCacheTTL', ns).text, s.find('p:preAuthThrottle', ns).text)\n");
    // The buffer was used for the xmllint run. It is emptied so that the exact comparison below
    // concerns the script's output alone.
    out.clear();
    ASSERT_EQ(tooltest::RunTool("/usr/bin/python3 '" + script + "' '" + path + "'", out), 0) << out;
    EXPECT_EQ(out, "home 686F6D65 true manual g,n true 60 2\n");
}

// Not every pair returns as the same numbers, because several codes share one text in the profile.
// The table therefore lists the expected result beside the input.
TEST(ProfileXml, EveryAuthenticationCipherPairSurvivesARoundTrip) {
    // {written authentication, cipher} -> what comes back
    struct Case {
        std::uint32_t auth, cipher, authBack, cipherBack;
    };
    // Ciphers 1 and 5 come back as 257, and authentication 5 comes back as 3. For example, {5, 2,
    // 3, 2} writes authentication 5 with cipher 2 and reads 3 with cipher 2.
    const Case cases[] = {
        {1, 0, 1, 0},   {1, 257, 1, 257}, {1, 1, 1, 257}, {1, 5, 1, 257}, {2, 0, 2, 0}, {2, 257, 2, 257},
        {3, 2, 3, 2},   {3, 4, 3, 4},     {4, 2, 4, 2},   {4, 4, 4, 4},   {5, 2, 3, 2}, {6, 2, 6, 2},
        {6, 4, 6, 4},   {7, 2, 7, 2},     {7, 4, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "auth " << c.auth << " cipher " << c.cipher);
        WlanProfileData d = Wpa2Home();
        d.authentication = c.auth;
        d.encryption = c.cipher;
        // These authentications get an 802.1X block, empty apart from its defaults. The check on
        // oneX below then proves that its presence, or its absence for the other codes, survives
        // the trip.
        if (c.auth == 3 || c.auth == 5 || c.auth == 6)
            d.oneX.emplace();
        auto xml = WriteProfileXml(d);
        ASSERT_TRUE(xml);
        auto back = ParseProfileXml(*xml);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->authentication, c.authBack);
        EXPECT_EQ(back->encryption, c.cipherBack);
        EXPECT_EQ(back->oneX.has_value(), d.oneX.has_value());
        // Codes may change on the first read, but the text may not. Auth 1 with cipher 5 returns
        // as cipher 257, and writing 257 must give the very document that 5 gave.
        EXPECT_EQ(WriteProfileXml(*back), xml) << "a second cycle changes nothing";
    }
}

// Each row pairs a document with its own check, since some rows expect refusal and others expect
// particular field values.
TEST(ProfileXml, ReaderRules) {
    struct Case {
        const char* name;
        std::string xml;
        // The checks are generic lambdas stored under one signature. A failed ASSERT inside one
        // returns from that lambda alone, so the loop goes on to the remaining rows.
        std::function<void(const std::optional<WlanProfileData>&)> check;
    };
    // Smallest SSID block the later rows need, because a profile without SSIDConfig is refused
    // before their own subject could be tested. The bytes 61 62 spell "ab".
    const std::string ssid = "<SSIDConfig><SSID><hex>6162</hex></SSID></SSIDConfig>";
    const std::vector<Case> cases = {
        {"no SSIDConfig", Profile("<name>a</name>"), [](auto& d) { EXPECT_FALSE(d); }},
        {"not a profile", "<other/>", [](auto& d) { EXPECT_FALSE(d); }},
        {"broken XML", "<WLANProfile><name>", [](auto& d) { EXPECT_FALSE(d); }},
        {"SSID name of 33 bytes", Profile("<SSIDConfig><SSID><name>" + std::string(33, 'a') + "</name></SSID></SSIDConfig>"),
         [](auto& d) { EXPECT_FALSE(d); }},
        {"SSID name of 32 bytes", Profile("<SSIDConfig><SSID><name>" + std::string(32, 'a') + "</name></SSID></SSIDConfig>"),
         [](auto& d) {
             ASSERT_TRUE(d);
             // The longest name accepted, filling the 32-byte SSID array. The 33-byte row above
             // shows that a longer name refuses the profile instead of being cut short.
             EXPECT_EQ(d->ssid.uSSIDLength, 32u);
         }},
        {"hex wins over name", Profile("<SSIDConfig><SSID><hex>6162</hex><name>zz</name></SSID></SSIDConfig>"),
         [](auto& d) {
             ASSERT_TRUE(d);
             // The SSID is counted bytes without a terminator, so the string is built from pointer
             // and length. Getting "ab" and not "zz" shows that hex took precedence.
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->ssid.ucSSID), d->ssid.uSSIDLength), "ab");
         }},
        {"bad hex pair", Profile("<SSIDConfig><SSID><hex>61G2</hex></SSID></SSIDConfig>"), [](auto& d) { EXPECT_FALSE(d); }},
        {"odd hex", Profile("<SSIDConfig><SSID><hex>616</hex></SSID></SSIDConfig>"), [](auto& d) { EXPECT_FALSE(d); }},
        {"no SSID element", Profile("<SSIDConfig/>"),
         [](auto& d) {
             ASSERT_TRUE(d);
             // An SSIDConfig with nothing in it is accepted and gives a zero length, whereas a
             // missing SSIDConfig refuses the profile.
             EXPECT_EQ(d->ssid.uSSIDLength, 0u);
         }},
        {"manual, IBSS, texts in any case",
         Profile(ssid + "<connectionType>ibss</connectionType><connectionMode>Manual</connectionMode>"
                        "<autoSwitch>TRUE</autoSwitch><MSM><security><authEncryption><authentication>wpapsk"
                        "</authentication><encryption>tkip</encryption></authEncryption></security></MSM>"),
         [](auto& d) {
             ASSERT_TRUE(d);
             // The input says "ibss" in lower case and still maps to 2. The mode, autoSwitch,
             // authentication and cipher texts of this row are matched without regard to case as
             // well.
             EXPECT_EQ(d->connectionType, 2u);
             EXPECT_FALSE(d->autoConnect);
             EXPECT_TRUE(d->autoSwitch);
             EXPECT_EQ(d->authentication, 4u);
             EXPECT_EQ(d->encryption, 2u);
         }},
        {"unknown texts keep defaults",
         Profile(ssid + "<MSM><security><authEncryption><authentication>SAE</authentication><encryption>GCMP"
                        "</encryption></authEncryption></security></MSM>"),
         [](auto& d) {
             ASSERT_TRUE(d);
             // Unrecognised texts do not refuse the profile. "SAE" leaves authentication at 1 and
             // "GCMP" leaves encryption at 0.
             EXPECT_EQ(d->authentication, 1u);
             EXPECT_EQ(d->encryption, 0u);
         }},
        {"phy types and PMK defaults",
         Profile(ssid + "<MSM><connectivity><phyType>a</phyType><phyType>x</phyType><phyType>n</phyType>"
                        "</connectivity><security><PMKCacheMode>enabled</PMKCacheMode></security></MSM>"),
         [](auto& d) {
             ASSERT_TRUE(d);
             // The unknown "x" is skipped without using a slot, so a, x, n packs to 'a', 'n', 0,
             // 0.
             EXPECT_EQ(d->phyTypes, (std::array<char, 4>{'a', 'n', 0, 0}));
             ASSERT_TRUE(d->pmk);
             EXPECT_TRUE(d->pmk->cacheEnabled);
             // The input holds PMKCacheMode and no other PMK element. The lifetime of 5, the size
             // of 128 and the throttle of 3 are therefore values supplied for absent elements.
             EXPECT_EQ(d->pmk->cacheTtl, 5);
             EXPECT_EQ(d->pmk->cacheSize, 128);
             EXPECT_EQ(d->pmk->preAuthThrottle, 3);
         }},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure, which otherwise would point at a lambda without
        // saying which document was read.
        SCOPED_TRACE(c.name);
        c.check(ParseProfileXml(c.xml));
    }
}

// Automatic mode is expressed by leaving the element out, even when the profile that was read
// spelled out "auto".
TEST(ProfileXml, ConnectionModeManualIsWrittenBackAndAutoIsNot) {
    auto manual = ParseProfileXml(
        Profile("<SSIDConfig><SSID><hex>61</hex></SSID></SSIDConfig><connectionMode>manual</connectionMode>"));
    auto automatic = ParseProfileXml(
        Profile("<SSIDConfig><SSID><hex>61</hex></SSID></SSIDConfig><connectionMode>auto</connectionMode>"));
    ASSERT_TRUE(manual && automatic);
    EXPECT_NE(WriteProfileXml(*manual)->find("<connectionMode>manual</connectionMode>"), std::string::npos);
    // Searches for the bare name, so an element with any value would fail the test.
    EXPECT_EQ(WriteProfileXml(*automatic)->find("connectionMode"), std::string::npos);
}

// Whether keyIndex is written depends on authentication, cipher and key type together. An index of
// 2 is set in every row, and the last column says whether it must appear.
TEST(ProfileXml, KeyIndexOnlyWithANetworkKeyWhereItMatters) {
    struct Case {
        std::uint32_t auth, cipher, keyType;
        bool written;
    };
    // Rows differ in one value to separate the conditions. 1/257/0 against 1/0/0 shows the
    // cipher's effect, 7/4/0 against 7/4/1 the key type's, and 7/4/0 against 6/4/0 the
    // authentication's.
    const Case cases[] = {{1, 257, 0, true}, {1, 0, 0, false}, {2, 0, 0, true}, {7, 4, 0, true},
                          {4, 2, 0, true},   {7, 4, 1, false}, {6, 4, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.auth << "/" << c.cipher << "/" << c.keyType);
        WlanProfileData d = Wpa2Home();
        d.authentication = c.auth;
        d.encryption = c.cipher;
        d.sharedKey->keyType = c.keyType;
        d.keyIndex = 2;
        EXPECT_EQ(WriteProfileXml(d)->find("<keyIndex>2</keyIndex>") != std::string::npos, c.written);
    }
}

// The trace must not show the key, but the element itself stays visible so that a reader can tell
// a key was there.
TEST(ProfileXml, KeyMaterialIsMaskedForTheTrace) {
    const std::string masked = skerrow::MaskKeyMaterial(kWpa2HomeXml);
    EXPECT_EQ(masked.find("password1"), std::string::npos);
    EXPECT_NE(masked.find(std::string("<keyMaterial>") + skerrow::kKeyMask + "</keyMaterial>"), std::string::npos);
    // Without an end tag, everything after the start tag is replaced, and no end tag is added.
    // Text cut off in the middle of a key therefore gives nothing away.
    EXPECT_EQ(skerrow::MaskKeyMaterial("<keyMaterial>cut off"), std::string("<keyMaterial>") + skerrow::kKeyMask);
    // Four neighbours in one string: a key element with an attribute, an empty one, one whose name
    // is merely longer, and one left open. The empty element must not be taken for an opening tag,
    // or the mask would swallow keyMaterialX after it.
    const std::string other = skerrow::MaskKeyMaterial(
        "<keyMaterial xmlns=\"x\">k1</keyMaterial><keyMaterial/><keyMaterialX>k2</keyMaterialX><keyMaterial>k3");
    EXPECT_EQ(other.find("k1"), std::string::npos) << other;
    EXPECT_EQ(other.find("k3"), std::string::npos) << other;
    EXPECT_NE(other.find("<keyMaterialX>k2</keyMaterialX>"), std::string::npos) << "other elements stay";
}

// --- 802.1X ---

std::string EnterpriseProfile(const std::string& oneX) {
    // The OneX block sits beside authEncryption inside security. It sets its own default
    // namespace, so fragments passed in need no prefixes. The hex bytes spell "corp", the same as
    // the name.
    return Profile("<name>corp</name><SSIDConfig><SSID><hex>636F7270</hex></SSID></SSIDConfig>"
                   "<MSM><security><authEncryption><authentication>WPA2</authentication><encryption>AES"
                   "</encryption><useOneX>true</useOneX></authEncryption>"
                   "<OneX xmlns=\"http://www.microsoft.com/networking/OneX/v1\">" +
                   oneX + "</OneX></security></MSM>");
}

// The method fields go inside EapMethod, while the configuration follows it as a sibling. That
// second part can be a Config element, a ConfigBlob element or an empty string.
std::string EapHost(const std::string& method, const std::string& config) {
    return "<EAPConfig><EapHostConfig xmlns=\"http://www.microsoft.com/provisioning/EapHostConfig\"><EapMethod>" +
           method + "</EapMethod>" + config + "</EapHostConfig></EAPConfig>";
}

// Type 25 is PEAP, with the vendor and author fields at zero.
const std::string kPeapMethod = "<Type>25</Type><VendorId>0</VendorId><VendorType>0</VendorType><AuthorId>0</AuthorId>";

// Follows a PEAP configuration from its XML form to the binary form the writer saves, and back
// again.
TEST(OneXXml, PeapFromConfigXmlWithoutInnerMethodWritesNoInnerEntry) {
    auto d = ParseProfileXml(EnterpriseProfile(EapHost(
        kPeapMethod,
        "<Config><Eap><Type>25</Type><EapType><ServerValidation><DisableUserPromptForServerValidation>false"
        "</DisableUserPromptForServerValidation><TrustedRootCA>01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14"
        "</TrustedRootCA><TrustedRootCA>0102030405060708090A0B0C0D0E0F1011121314</TrustedRootCA></ServerValidation>"
        "<FastReconnect>true</FastReconnect></EapType></Eap></Config>")));
    // The pointers are followed from left to right, so a failure at any level stops the test
    // before the dereferences below.
    ASSERT_TRUE(d && d->oneX && d->oneX->eapConfig);
    const WlanEapConfig& eap = *d->oneX->eapConfig;
    EXPECT_EQ(eap.eapType, 25u);
    auto* peap = dynamic_cast<CPeapDetail*>(eap.method.get());
    ASSERT_NE(peap, nullptr);
    EXPECT_EQ(peap->innerMethod, nullptr);
    // One thumbprint is given twice, once spaced in lower case and once packed in upper case. Both
    // entries are kept, as duplicates are not merged.
    ASSERT_EQ(peap->serverValidation->trustedRootHashes.size(), 2u);
    EXPECT_EQ(peap->serverValidation->trustedRootHashes[0], peap->serverValidation->trustedRootHashes[1])
        << "spaces between the pairs do not change the hash";
    const std::string xml = *WriteProfileXml(*d);
    // flags 0x3: fast reconnect, no inner method; count 0, no inner entry.
    const std::string blob = EncodeEapDetail(*peap).size() == 16 + 21 + 48 + 2
                                 ? skerrow::ToHex(EncodeEapDetail(*peap).data(), EncodeEapDetail(*peap).size())
                                 : "";
    // The blob is left empty if the encoding is not 16 + 21 + 48 + 2 = 87 bytes long, so this line
    // is also the size check.
    ASSERT_FALSE(blob.empty());
    // The first 32 hex digits are 16 bytes, read as four little-endian words. The second,
    // 57000000, is 0x57 = 87, the total length just checked.
    EXPECT_EQ(blob.substr(0, 32), "0100000057000000" "00000000" "03000000");
    EXPECT_NE(xml.find("<ConfigBlob>" + blob + "</ConfigBlob>"), std::string::npos) << xml;
    // And back: the blob reads as the same settings.
    auto again = ParseProfileXml(xml);
    ASSERT_TRUE(again && again->oneX && again->oneX->eapConfig && again->oneX->eapConfig->method);
    // Comparing the encoded bytes covers every setting the encoding carries, without a
    // field-by-field comparison of the two objects.
    EXPECT_EQ(EncodeEapDetail(*again->oneX->eapConfig->method), EncodeEapDetail(*peap));
}

// Here the inner method is required and present, and an anonymous name is set. Both belong to
// parts that the previous test leaves out.
TEST(OneXXml, PeapWithInnerMschapFromConfigXml) {
    auto d = ParseProfileXml(EnterpriseProfile(EapHost(
        kPeapMethod,
        "<Config><Eap><Type>25</Type><EapType><FastReconnect>false</FastReconnect>"
        "<InnerEapOptional>false</InnerEapOptional><Eap><Type>26</Type><EapType><UseWinLogonCredentials>true"
        "</UseWinLogonCredentials></EapType></Eap><PeapExtensions><IdentityPrivacy><EnableIdentityPrivacy>true"
        "</EnableIdentityPrivacy><AnonymousUserName>anon</AnonymousUserName></IdentityPrivacy></PeapExtensions>"
        "</EapType></Eap></Config>")));
    ASSERT_TRUE(d && d->oneX && d->oneX->eapConfig);
    auto* peap = dynamic_cast<CPeapDetail*>(d->oneX->eapConfig->method.get());
    ASSERT_NE(peap, nullptr);
    // The dynamic type is checked first, which is what makes the static_cast on the next statement
    // valid.
    ASSERT_NE(dynamic_cast<CEapMschapDetail*>(peap->innerMethod.get()), nullptr);
    EXPECT_TRUE(static_cast<CEapMschapDetail*>(peap->innerMethod.get())->useWinLogonCredentials);
    ASSERT_TRUE(peap->extensions && peap->extensions->identityPrivacy);
    EXPECT_EQ(peap->extensions->identityPrivacy->anonymousUserName.value_or(""), "anon");
    // The writer saves PEAP as a ConfigBlob, so the second read takes its values from the binary
    // form. The name and the inner method must survive that change of format.
    auto again = ParseProfileXml(*WriteProfileXml(*d));
    auto* back = dynamic_cast<CPeapDetail*>(again->oneX->eapConfig->method.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->extensions->identityPrivacy->anonymousUserName.value_or(""), "anon");
    EXPECT_NE(dynamic_cast<CEapMschapDetail*>(back->innerMethod.get()), nullptr);
}

// A blob that cannot be decoded costs the method and not the profile, unlike a bad hex SSID, which
// refuses the whole document.
TEST(OneXXml, ConfigBlobRules) {
    struct Case {
        const char* name;
        std::string blob;
        bool method;
    };
    // Twenty-two digits, so eleven bytes. The other rows derive from it: one more digit makes 23,
    // an odd count, and keeping 20 digits plus "zz" spoils the last pair.
    const std::string mschap = "0100000002000000000000";
    const std::vector<Case> cases = {
        {"plain", mschap, true},
        {"spaces and tabs between pairs", "01 00 00 00\t02 00 00 00 00 00 00", true},
        {"odd length", mschap + "0", false},
        {"empty", "", false},
        {"junk after the last pair", mschap.substr(0, 20) + "zz", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = ParseProfileXml(EnterpriseProfile(EapHost(
            "<Type>26</Type><VendorId>0</VendorId><AuthorId>7</AuthorId>", "<ConfigBlob>" + c.blob + "</ConfigBlob>")));
        ASSERT_TRUE(d && d->oneX && d->oneX->eapConfig);
        // The method pointer tells the outcomes apart: set for a decoded blob, null for a rejected
        // or empty one.
        EXPECT_EQ(d->oneX->eapConfig->method != nullptr, c.method);
        EXPECT_EQ(d->oneX->eapConfig->eapType, 26u) << "the method fields are kept";
        EXPECT_EQ(d->oneX->eapConfig->authorId, 7u);
    }
}

// Type 21 has no decoder here, so its identifying fields are kept while the method pointer stays
// null.
TEST(OneXXml, UnknownMethodWritesMethodWithoutBlob) {
    auto d = ParseProfileXml(EnterpriseProfile(
        EapHost("<Type>21</Type><VendorId>0</VendorId><VendorType>0</VendorType><AuthorId>311</AuthorId>",
                "<Config><Eap><Type>21</Type><EapType/></Eap></Config>")));
    ASSERT_TRUE(d && d->oneX && d->oneX->eapConfig);
    EXPECT_EQ(d->oneX->eapConfig->method, nullptr);
    const std::string xml = *WriteProfileXml(*d);
    // The input gave Type in the namespace of EapHostConfig, but the writer declares the EapCommon
    // namespace on the element itself.
    EXPECT_NE(xml.find("<Type xmlns=\"http://www.microsoft.com/provisioning/EapCommon\">21</Type>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<AuthorId xmlns=\"http://www.microsoft.com/provisioning/EapCommon\">311</AuthorId>"),
              std::string::npos);
    // The blob is the encoding of a decoded method, so a null method leaves nothing to write.
    EXPECT_EQ(xml.find("ConfigBlob"), std::string::npos);
    EXPECT_EQ(xml.find("VendorType"), std::string::npos) << "only type 254 carries vendor fields";
}

// The counterpart of the test above: with type 254 the vendor fields are written. No configuration
// is supplied, so the method fields stand alone.
TEST(OneXXml, VendorMethodKeepsItsVendorFields) {
    auto d = ParseProfileXml(EnterpriseProfile(
        EapHost("<Type>254</Type><VendorId>311</VendorId><VendorType>17</VendorType><AuthorId>9</AuthorId>", "")));
    ASSERT_TRUE(d && d->oneX && d->oneX->eapConfig);
    const std::string xml = *WriteProfileXml(*d);
    const std::string ns = " xmlns=\"http://www.microsoft.com/provisioning/EapCommon\"";
    EXPECT_NE(xml.find("<Type" + ns + ">254</Type>"), std::string::npos) << xml;
    const std::size_t vendorId = xml.find("<VendorId" + ns + ">311</VendorId>");
    const std::size_t vendorType = xml.find("<VendorType" + ns + ">17</VendorType>");
    const std::size_t author = xml.find("<AuthorId" + ns + ">9</AuthorId>");
    ASSERT_NE(vendorId, std::string::npos);
    ASSERT_NE(vendorType, std::string::npos);
    ASSERT_NE(author, std::string::npos);
    // Finding the elements does not prove their order, so their positions are compared: VendorId,
    // then VendorType, then AuthorId.
    EXPECT_LT(vendorId, vendorType);
    EXPECT_LT(vendorType, author);
    // The written fields are in the EapCommon namespace, unlike the input above, so this also
    // shows that the reader accepts that form.
    auto back = ParseProfileXml(xml);
    ASSERT_TRUE(back && back->oneX && back->oneX->eapConfig);
    EXPECT_EQ(back->oneX->eapConfig->vendorId, 311u);
    EXPECT_EQ(back->oneX->eapConfig->vendorType, 17u);
    EXPECT_EQ(back->oneX->eapConfig->authorId, 9u);
}

TEST(OneXXml, AttributesSingleSignOnAndAuthMode) {
    auto d = ParseProfileXml(EnterpriseProfile(
        "<heldPeriod>2</heldPeriod><supplicantMode>includeLearning</supplicantMode>"
        "<singleSignOn><type>preLogon</type><maxDelay>10</maxDelay><userBasedVirtualLan>true</userBasedVirtualLan>"
        "</singleSignOn><authMode>user</authMode>"));
    ASSERT_TRUE(d && d->oneX);
    ASSERT_TRUE(d->oneX->attributes);
    EXPECT_EQ(d->oneX->attributes->heldPeriod, 2);
    // authPeriod is absent from the input. Once one attribute such as heldPeriod is present, the
    // others take defaults, and this one is 18.
    EXPECT_EQ(d->oneX->attributes->authPeriod, 18);
    EXPECT_EQ(d->oneX->attributes->supplicantMode, 1u);
    ASSERT_TRUE(d->oneX->singleSignOn);
    EXPECT_EQ(d->oneX->singleSignOn->type, 0u);
    EXPECT_EQ(d->oneX->authMode, 2u);
    const std::string xml = *WriteProfileXml(*d);
    EXPECT_NE(xml.find("<heldPeriod>2</heldPeriod>"), std::string::npos);
    EXPECT_EQ(xml.find("authPeriod"), std::string::npos) << "defaults are not written";
    // The input did contain maxDelay with the value 10, yet it is left out on writing.
    EXPECT_EQ(xml.find("maxDelay"), std::string::npos);
    // The reader took "preLogon" and stored it as type 0. The writer emits its own spelling, all
    // in lower case.
    EXPECT_NE(xml.find("<type>prelogon</type>"), std::string::npos);
    EXPECT_NE(xml.find("<authMode>user</authMode>"), std::string::npos);

    // machineOrUser is stored as 0 and omitted on writing, so an absent authMode and this text
    // mean the same.
    auto plain = ParseProfileXml(EnterpriseProfile("<authMode>machineOrUser</authMode>"));
    ASSERT_TRUE(plain && plain->oneX);
    EXPECT_EQ(plain->oneX->authMode, 0u);
    EXPECT_EQ(WriteProfileXml(*plain)->find("authMode"), std::string::npos);

    QTemporaryDir dir;
    std::string out;
    EXPECT_EQ(tooltest::RunTool("xmllint --noout '" + WriteTemp(dir, "onex.xml", xml) + "' 2>&1", out), 0) << out;
}

}  // namespace

// A key element written with a line break, a tab or a namespace prefix in its
// tags, or holding CDATA, is masked all the same; elements that only begin
// with the name keep their text.
TEST(ProfileXml, KeyMaterialIsMaskedWhateverItsTagLooksLike) {
    const std::string home = kWpa2HomeXml;
    // The key element exactly as it stands in kWpa2HomeXml. If that document changes, this must
    // follow, because a failed find below would make replace throw.
    const std::string plain = "<keyMaterial>password1</keyMaterial>";
    const std::vector<std::string> forms = {
        "<keyMaterial\n>password1</keyMaterial\n>",
        "<keyMaterial\r\n\t>password1</keyMaterial>",
        "<keyMaterial xmlns=\"x\"\n>password1</keyMaterial>",
        "<k:keyMaterial xmlns:k=\"x\">password1</k:keyMaterial>",
        "<keyMaterial><![CDATA[password1]]></keyMaterial>",
        "<keyMaterial>pass<!-- c -->word1</keyMaterial>",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        std::string xml = home;
        xml.replace(xml.find(plain), plain.size(), form);
        const std::string masked = skerrow::MaskKeyMaterial(xml);
        EXPECT_EQ(masked.find("password1"), std::string::npos) << masked;
        // One form splits the key with an XML comment, so the whole word does not occur even in
        // the unmasked text. Looking for the second half catches a mask that stops at that
        // comment.
        EXPECT_EQ(masked.find("word1"), std::string::npos) << masked;
        EXPECT_NE(masked.find(skerrow::kKeyMask), std::string::npos) << masked;
        EXPECT_NE(masked.find("<name>home</name>"), std::string::npos) << "the rest stays: " << masked;
        // The same forms in text that does not parse.
        const std::string cut = skerrow::MaskKeyMaterial(xml.substr(0, xml.find("</sharedKey>")));
        // The text ends just before the closing sharedKey tag, so the key element is complete but
        // its ancestors are left open. Masking must therefore not depend on a successful parse.
        EXPECT_EQ(cut.find("password1"), std::string::npos) << cut;
    }
    const std::string other =
        skerrow::MaskKeyMaterial("<a><keyMaterialX>k2</keyMaterialX><x:keyMaterials>k3</x:keyMaterials></a>");
    EXPECT_NE(other.find("k2"), std::string::npos) << other;
    EXPECT_NE(other.find("k3"), std::string::npos) << other;
}

// A method read from configuration XML whose EapMethod type disagrees with
// the method's own type is saved under the method's type, so the next read
// decodes the same method instead of losing it.
TEST(OneXXml, DisagreeingEapTypesKeepTheMethodAcrossSaves) {
    // EapMethod claims type 13, while the configuration describes PEAP, type 25, with an inner
    // method of type 26.
    auto d = ParseProfileXml(EnterpriseProfile(EapHost(
        "<Type>13</Type><AuthorId>0</AuthorId>",
        "<Config><Eap><Type>25</Type><EapType><FastReconnect>true</FastReconnect><InnerEapOptional>false"
        "</InnerEapOptional><Eap><Type>26</Type><EapType><UseWinLogonCredentials>true</UseWinLogonCredentials>"
        "</EapType></Eap></EapType></Eap></Config>")));
    ASSERT_TRUE(d && d->oneX && d->oneX->eapConfig && d->oneX->eapConfig->method);
    // The type held by the record is already the method's own after reading, so the disagreement
    // is settled before anything is saved.
    EXPECT_EQ(d->oneX->eapConfig->eapType, EAP_TYPE_PEAP);
    const std::string first = *WriteProfileXml(*d);
    auto again = ParseProfileXml(first);
    ASSERT_TRUE(again && again->oneX && again->oneX->eapConfig);
    ASSERT_NE(again->oneX->eapConfig->method, nullptr) << first;
    EXPECT_EQ(EncodeEapDetail(*again->oneX->eapConfig->method), EncodeEapDetail(*d->oneX->eapConfig->method));
    // Equal text on the second write shows that the correction happens once and the profile is
    // stable from then on.
    EXPECT_EQ(*WriteProfileXml(*again), first);
}

// PEAP inside PEAP inside PEAP, in configuration XML or as a blob, refuses the
// profile; one inner method is read; a record nested too deep is not written.
TEST(OneXXml, EapNestingBeyondOneInnerMethodRefusesTheProfile) {
    // Builds from the inside out, starting with a type 26 method and wrapping it in PEAP once per
    // level. nested(1) is PEAP around type 26, and nested(2) puts another PEAP around that.
    auto nested = [](int peapLevels) {
        std::string eap = "<Eap><Type>26</Type><EapType><UseWinLogonCredentials>true</UseWinLogonCredentials>"
                          "</EapType></Eap>";
        for (int i = 0; i < peapLevels; ++i)
            eap = "<Eap><Type>25</Type><EapType><InnerEapOptional>false</InnerEapOptional>" + eap +
                  "</EapType></Eap>";
        return ParseProfileXml(EnterpriseProfile(EapHost(kPeapMethod, "<Config>" + eap + "</Config>")));
    };
    EXPECT_TRUE(nested(1).has_value());
    EXPECT_FALSE(nested(2).has_value());
    // A depth far past the limit must be refused in the same way as the first one beyond it.
    EXPECT_FALSE(nested(20).has_value());

    // Dereferencing the temporary optional lets the record be moved out, so the method it owns now
    // belongs to d and can be rearranged.
    WlanProfileData d = *nested(1);
    auto* outer = static_cast<CPeapDetail*>(d.oneX->eapConfig->method.get());
    auto middle = std::make_unique<CPeapDetail>();
    // The inner method is moved into the new layer before outer receives that layer. In the
    // reverse order the assignment would destroy it. The result is PEAP, PEAP, type 26, the same
    // shape as nested(2).
    middle->innerMethod = std::move(outer->innerMethod);
    outer->innerMethod = std::move(middle);
    // The reader would refuse such a profile, so the writer returns nothing at all instead of a
    // document that cannot be read back.
    EXPECT_FALSE(WriteProfileXml(d).has_value());
}
