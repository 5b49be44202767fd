// The default profile's XML: documents built from nothing and patched, read
// back by xmllint and python's xml.etree as well as by our own reader.

#include "libs/ovilan/mbn_profile.h"

#include "modem/data/tests/tool_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;
using ovilan::BuildMbnProfileXml;
using ovilan::GetProfileXmlValue;
using ovilan::ProfileFields;

// Paths are relative to this test directory, under TWL_SOURCE_DIR or else the working directory. A
// file that cannot be opened gives an empty string and no error, so a wrong directory shows up as
// a failed comparison.
std::string sourceFile(const std::string& relative) {
    const char* source = std::getenv("TWL_SOURCE_DIR");
    std::ifstream in(fs::path(source ? source : ".") / "libs/ovilan/tests" / relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The document as python's xml.etree reads it ("xmlns=..." then "/path=text" lines),
// after xmllint found it well-formed.
std::string checkedByTools(const std::string& xml) {
    // The process ID keeps test programs that run at the same time apart. Within one process the
    // name is the same at each call, so calls must not overlap.
    fs::path file = fs::temp_directory_path() / ("twl-profile-" + std::to_string(::getpid()) + ".xml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(file) << xml;
    std::string lint;
    int lintStatus = tooltest::RunTool("xmllint --noout '" + file.string() + "' 2>&1", lint);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a string. After a failure the function goes on and still removes the
    // file.
    EXPECT_EQ(lintStatus, 0) << lint << xml;
    std::string out;
    const char* source = std::getenv("TWL_SOURCE_DIR");
    int status = tooltest::RunTool(std::string("/usr/bin/python3 '") + (source ? source : ".") +
                                       "/libs/ovilan/tests/profile_check.py' '" + file.string() + "' 2>&1",
                                   out);
    EXPECT_EQ(status, 0) << out;
    fs::remove(file);
    return out;
}

// The first line of the script's output for a profile in this namespace. The two golden tests
// compare the whole output, so they start with it; FieldRules uses the namespace "x" and searches
// for single lines instead.
constexpr char kNs[] = "xmlns=http://www.microsoft.com/networking/WWAN/profile/v1\n";

TEST(ProfileXml, NewProfileMatchesTheGoldenDocument) {
    std::optional<std::string> cached;
    // The fields stand in the order APN, user name, profile name, subscriber, password. With
    // nothing cached the builder writes a whole document, including the defaults IsDefault=true,
    // AutoConnectOnInternet=false and ConnectionMode=manual.
    BuildMbnProfileXml(cached, {"internet", "alice", "Home", "001010123456789", "s3cret"});
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, sourceFile("golden/new_profile.xml"));
    EXPECT_EQ(checkedByTools(*cached), std::string(kNs) +
                                           "/MBNProfile/Name=Home\n"
                                           "/MBNProfile/IsDefault=true\n"
                                           "/MBNProfile/SubscriberID=001010123456789\n"
                                           "/MBNProfile/AutoConnectOnInternet=false\n"
                                           "/MBNProfile/ConnectionMode=manual\n"
                                           "/MBNProfile/Context/AccessString=internet\n"
                                           "/MBNProfile/Context/UserLogonCred/UserName=alice\n"
                                           "/MBNProfile/Context/UserLogonCred/Password=s3cret\n");
}

TEST(ProfileXml, PatchingAnExistingProfileKeepsWhatTheLibraryDoesNotOwn) {
    // The optional is both input and output: the builder patches this text and leaves the result
    // in the same variable.
    std::optional<std::string> cached = sourceFile("golden/existing_profile.xml");
    // An empty profile name: the profile keeps its own name.
    BuildMbnProfileXml(cached, {"apn.example", "bob", "", "262019876543210", "pw2"});
    // Compared byte for byte, which also pins layout and spelling. IsDefault stays "TRUE" and
    // AutoConnectOnInternet stays true, as the defaults of a new profile apply only where an
    // element is missing or empty; ProviderID and Compression are carried over.
    EXPECT_EQ(*cached, sourceFile("golden/existing_profile_updated.xml"));
    EXPECT_EQ(checkedByTools(*cached), std::string(kNs) +
                                           "/MBNProfile/Name=Office\n"
                                           "/MBNProfile/IsDefault=TRUE\n"
                                           "/MBNProfile/SubscriberID=262019876543210\n"
                                           "/MBNProfile/AutoConnectOnInternet=true\n"
                                           "/MBNProfile/ConnectionMode=manual\n"
                                           "/MBNProfile/ProviderID=26201\n"
                                           "/MBNProfile/Context/AccessString=apn.example\n"
                                           "/MBNProfile/Context/UserLogonCred/UserName=bob\n"
                                           "/MBNProfile/Context/UserLogonCred/Password=pw2\n"
                                           "/MBNProfile/Context/Compression=DISABLE\n");
}

// One field rule per row: the profile before, what is given, what etree reads after.
TEST(ProfileXml, FieldRules) {
    // The closing tag is added in the loop, so a row gives only what stands between the tags.
    // "<Name>broken" thus becomes a document with a mismatched end tag, which the builder must
    // discard.
    const std::string base = "<?xml version=\"1.0\"?>\n<MBNProfile xmlns=\"x\">";
    struct Case {
        const char* name;
        std::string before;  // body of MBNProfile; empty: no cached text
        // Null and empty differ: null leaves the element as it is, while "" writes an empty APN or
        // clears old credentials. The password depends on the user name: with a null user, the
        // given "new" is ignored and the old "p" stays.
        ProfileFields fields;
        std::vector<std::string> expectLines;    // must be present
        std::vector<std::string> forbidLines;    // must be absent
    };
    const char* empty = "";
    const Case cases[] = {
        {"empty SubscriberID is replaced, not doubled",
         "<Name>N</Name><SubscriberID></SubscriberID>", {nullptr, nullptr, nullptr, "123", nullptr},
         {"/MBNProfile/SubscriberID=123"}, {"/MBNProfile/SubscriberID=\n"}},
        {"unknown subscriber leaves the element", "<SubscriberID>999</SubscriberID>", {},
         {"/MBNProfile/SubscriberID=999"}, {}},
        {"empty Name, IsDefault and AutoConnect count as missing",
         "<Name/><IsDefault></IsDefault><AutoConnectOnInternet/>", {nullptr, nullptr, "Home", nullptr, nullptr},
         {"/MBNProfile/Name=Home", "/MBNProfile/IsDefault=true", "/MBNProfile/AutoConnectOnInternet=false"}, {}},
        {"ConnectionMode is always manual", "<ConnectionMode>auto</ConnectionMode>", {},
         {"/MBNProfile/ConnectionMode=manual"}, {"/MBNProfile/ConnectionMode=auto"}},
        {"an empty APN is written", "<Context><AccessString>old</AccessString></Context>",
         {empty, nullptr, nullptr, nullptr, nullptr}, {"/MBNProfile/Context/AccessString="},
         {"/MBNProfile/Context/AccessString=old"}},
        {"no APN given leaves it", "<Context><AccessString>old</AccessString></Context>", {},
         {"/MBNProfile/Context/AccessString=old"}, {}},
        {"no user given leaves the credentials",
         "<Context><UserLogonCred><UserName>u</UserName><Password>p</Password></UserLogonCred></Context>",
         {"a", nullptr, nullptr, nullptr, "new"},
         {"/MBNProfile/Context/UserLogonCred/UserName=u", "/MBNProfile/Context/UserLogonCred/Password=p"}, {}},
        {"an empty user name clears the old credentials",
         "<Context><UserLogonCred><UserName>u</UserName><Password>p</Password></UserLogonCred></Context>",
         {"a", empty, nullptr, nullptr, empty}, {}, {"UserLogonCred"}},
        {"an empty password clears the old one",
         "<Context><UserLogonCred><UserName>u</UserName><Password>p</Password></UserLogonCred></Context>",
         {"a", "v", nullptr, nullptr, empty}, {"/MBNProfile/Context/UserLogonCred/UserName=v"}, {"Password"}},
        {"unparseable cached text starts afresh", "<Name>broken", {nullptr, nullptr, "Fresh", nullptr, nullptr},
         {"/MBNProfile/Name=Fresh", "/MBNProfile/IsDefault=true"}, {"broken"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> cached = base + c.before + "</MBNProfile>\n";
        BuildMbnProfileXml(cached, c.fields);
        std::string seen = checkedByTools(*cached);
        // An expected line is searched with its newline, so "AccessString=" matches an empty value
        // only and not "AccessString=old". Forbidden text is matched anywhere, so "Password" rules
        // out the element whatever its value.
        for (const auto& line : c.expectLines)
            EXPECT_NE(seen.find(line + "\n"), std::string::npos) << line << " in\n" << seen;
        for (const auto& text : c.forbidLines)
            EXPECT_EQ(seen.find(text), std::string::npos) << text << " in\n" << seen;
        std::string dump = seen;
        size_t subscribers = 0;
        // Counts the name in the script's output, where an element with text gives one line. Zero
        // is allowed, since several rows have no subscriber; two would mean that a new element was
        // added beside the old one.
        for (size_t at = dump.find("SubscriberID"); at != std::string::npos; at = dump.find("SubscriberID", at + 1))
            ++subscribers;
        EXPECT_LE(subscribers, 1u) << seen;
    }
}

TEST(ProfileXml, ReadingValuesAndSettings) {
    const std::optional<std::string> profile = sourceFile("golden/existing_profile.xml");
    EXPECT_EQ(GetProfileXmlValue(profile, "Name"), "Office");
    EXPECT_EQ(GetProfileXmlValue(profile, "IsDefault"), "TRUE");
    // AccessString exists in this file but lies under Context, and the lookup covers direct
    // children of the root only. ReadProfileSettings below does reach the nested values.
    EXPECT_EQ(GetProfileXmlValue(profile, "AccessString"), "");  // not a top-level element
    EXPECT_EQ(GetProfileXmlValue(profile, "name"), "");          // names are case-sensitive
    // No text, a root other than MBNProfile and a document without its end tag all give "", the
    // same as an empty element, so a caller cannot tell these cases apart.
    EXPECT_EQ(GetProfileXmlValue(std::nullopt, "Name"), "");
    EXPECT_EQ(GetProfileXmlValue(std::string("<Other><Name>x</Name></Other>"), "Name"), "");
    EXPECT_EQ(GetProfileXmlValue(std::string("<MBNProfile><Name>x</Name>"), "Name"), "");  // not well-formed
    auto settings = ovilan::ReadProfileSettings(*profile);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->apn, "old.apn");
    EXPECT_EQ(settings->userName, "olduser");
    EXPECT_EQ(settings->password, "oldpass");
}

TEST(ProfileXml, MaskedPasswordsNeverShow) {
    std::optional<std::string> cached;
    BuildMbnProfileXml(cached, {"internet", "alice", "Home", nullptr, "s3cret"});
    std::string masked = ovilan::MaskPassword(*cached);
    EXPECT_EQ(masked.find("s3cret"), std::string::npos) << masked;
    EXPECT_NE(masked.find("<UserName>alice</UserName>"), std::string::npos) << masked;
    // This text lacks the root's end tag. Masking has to work on it all the same, so it must not
    // depend on the document being well-formed.
    EXPECT_EQ(ovilan::MaskPassword("<MBNProfile><Password>s3cret</Password>").find("s3cret"), std::string::npos);
    // Unlike masking, removal takes the whole element away, tag included, and what is left must
    // still parse and keep the user name.
    std::string removed = ovilan::RemovePassword(*cached);
    EXPECT_EQ(removed.find("Password"), std::string::npos) << removed;
    EXPECT_EQ(ovilan::ReadProfileSettings(removed)->userName, "alice");
}

// Values that hold what ends a CDATA section or starts markup, written into a
// cached profile that used CDATA and has text after its root, give one
// well-formed document (xmllint) that reads back the values; so do the
// copies for files and traces.
TEST(ProfileXml, ValuesAndCachedMarkupNeverBreakTheDocument) {
    const std::string golden = sourceFile("golden/existing_profile.xml");
    // Each entry is a cached text that the builder has to take in: fields already in CDATA, or
    // content outside the root element, which XML does not allow apart from comments, processing
    // instructions and white space.
    const std::vector<std::pair<const char*, std::string>> cached = {
        {"CDATA fields", [&] {
             std::string text = golden;
             const std::string apn = "<AccessString>old.apn</AccessString>";
             // Relies on the golden file holding exactly this element: if find returned npos,
             // replace would throw std::out_of_range.
             text.replace(text.find(apn), apn.size(), "<AccessString><![CDATA[old.apn]]></AccessString>");
             const std::string user = "<UserName>olduser</UserName>";
             text.replace(text.find(user), user.size(), "<UserName><![CDATA[old]]></UserName>");
             return text;
         }()},
        {"text after the root", golden + "trailing text\n"},
        {"an element after the root", golden + "<Other>x</Other>\n<!-- kept -->\n"},
        {"text before the root", "<?xml version=\"1.0\"?>\nstray" + golden.substr(golden.find("<MBNProfile"))},
    };
    for (const auto& [name, text] : cached) {
        SCOPED_TRACE(name);
        std::optional<std::string> profile = text;
        // "]]>" would end a CDATA section early, and < and & would start markup if written raw;
        // the quotes check that a value is not cut at them. Profile name and subscriber are null,
        // so those elements keep what the cached text had.
        BuildMbnProfileXml(profile, {"a]]>b", "x]]><&y", nullptr, nullptr, "p]]>'\"w"});
        ASSERT_TRUE(profile);
        const std::string paths = checkedByTools(*profile);
        EXPECT_NE(paths.find("/MBNProfile/Context/AccessString=a]]>b\n"), std::string::npos) << paths;
        // A document may have one root only, so the element after it has to be dropped. The check
        // runs for each entry, though only one contains "Other".
        EXPECT_EQ(paths.find("Other"), std::string::npos) << paths;
        const auto back = ovilan::ReadProfileSettings(*profile);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->apn, "a]]>b");
        EXPECT_EQ(back->userName, "x]]><&y");
        EXPECT_EQ(back->password, "p]]>'\"w");
        // The returned text is not needed: the call is made for the checks inside checkedByTools,
        // which fail the test if a copy is not well-formed.
        checkedByTools(ovilan::RemovePassword(*profile));
        checkedByTools(ovilan::MaskPassword(*profile));
    }
}

}  // namespace
