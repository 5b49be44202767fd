// The shipped udev rules keep ModemManager off exactly the ports the agent
// uses: the interfaces and product IDs that config.ini [hardware] names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string; the test asserts that both texts are
// non-empty before it uses them.
std::string readSource(const std::string& relative) {
    const char* source = std::getenv("TWL_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The alternatives of every ATTRS{name}=="a|b|c" in the rules, lower case.
std::set<std::string> alternatives(const std::string& rules, const std::string& name) {
    std::set<std::string> out;
    const std::string key = "ATTRS{" + name + "}==\"";
    // For a|b|c, begin is the position just behind the opening quote, the text is cut at the next
    // quote, and getline splits it at each bar into a, b and c. The set joins the values of all
    // matching rules and drops repeats; a comparison with != does not match the key.
    for (size_t at = rules.find(key); at != std::string::npos; at = rules.find(key, at + 1)) {
        size_t begin = at + key.size();
        std::stringstream list(rules.substr(begin, rules.find('"', begin) - begin));
        for (std::string item; std::getline(list, item, '|');)
            out.insert(lower(item));
    }
    return out;
}

// The value of a [hardware] key of the shipped config.ini.
std::string hardware(const std::string& config, const std::string& key) {
    // The first line that starts with the key and "=" wins and section headers are not looked at,
    // so the key must be unique in the file. A missing key gives an empty string.
    std::istringstream in(config);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

// The two characters after a marker ("MI_" in "USB\\%s&MI_02"), lower case.
std::string after(const std::string& text, const std::string& marker, size_t count) {
    // For "USB\\%s&MI_02" with marker "MI_" and count 2 the result is "02". A missing marker gives
    // an empty string, and a text that ends early gives fewer characters.
    size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : lower(text.substr(at + marker.size(), count));
}

std::string miOf(const std::string& path) { return after(path, "MI_", 2); }

TEST(UdevRules, IgnoredPortsAreTheAgentsPortsAndNotTheNetworkInterface) {
    const std::string rules = readSource("libs/ovilan/77-tarnwell-modem.rules");
    const std::string config = readSource("resources/config.ini");
    ASSERT_FALSE(rules.empty());
    ASSERT_FALSE(config.empty());
    EXPECT_NE(rules.find("ENV{ID_MM_PORT_IGNORE}=\"1\""), std::string::npos);

    std::set<std::string> ports = alternatives(rules, "bInterfaceNumber");
    for (const char* key : {"CTL_PATH", "DATA_PATH", "VOICE_PATH"}) {
        SCOPED_TRACE(key);
        std::string mi = miOf(hardware(config, key));
        // An empty string here means that the key or its MI_ part is missing in config.ini, which
        // should be told apart from a port that the rules leave out.
        ASSERT_FALSE(mi.empty());
        EXPECT_TRUE(ports.count(mi)) << mi;
    }
    EXPECT_FALSE(ports.count(miOf(hardware(config, "NetCardID"))));

    std::set<std::string> vendors = alternatives(rules, "idVendor");
    std::set<std::string> products = alternatives(rules, "idProduct");
    for (const char* key : {"DeviceID_1", "DeviceID_2"}) {
        SCOPED_TRACE(key);
        std::string id = hardware(config, key);
        std::string vid = after(id, "VID_", 4), pid = after(id, "PID_", 4);
        // Each part has at most four characters, so the sum is 8 only if both the vendor and the
        // product ID were found in full.
        ASSERT_EQ(vid.size() + pid.size(), 8u) << id;
        EXPECT_TRUE(vendors.count(vid)) << vid;
        EXPECT_TRUE(products.count(pid)) << pid;
    }
}

}  // namespace
