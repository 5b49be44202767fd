#include "modem/data/sms_segments.h"

#include "modem/data/sms_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::string>;

// The list's segments as strings, in order.
Bytes Of(const SmsSegments& list) {
    Bytes out;
    for (const std::string_view s : list)
        out.emplace_back(s);
    return out;
}

SmsSegments Make(const Bytes& segments) {
    SmsSegments list;
    for (const std::string& s : segments)
        list.push_back(s);
    return list;
}

const std::string kHeader("\x05\x00\x03\x2A\x02\x01", 6);
const std::string kZeros("a\0b\0", 4);

TEST(SmsSegments, HoldsEachSegmentAsGiven) {
    struct Case {
        const char* name;
        SmsSegments list;
        Bytes expected;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one empty segment", {""}, {""}},
        {"one", {"see you at ten"}, {"see you at ten"}},
        {"zero bytes and a header kept whole", {kHeader + "hi", kZeros}, {kHeader + "hi", kZeros}},
        {"empty segments between others", {"a", "", "", "bc", ""}, {"a", "", "", "bc", ""}},
        {"the longest stored segment", {std::string(kMaxStoredSegmentBytes, '\xFF')},
         {std::string(kMaxStoredSegmentBytes, '\xFF')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Of(c.list), c.expected);
        EXPECT_EQ(c.list.size(), c.expected.size());
        EXPECT_EQ(c.list.empty(), c.expected.empty());
        size_t total = 0;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.list[i], c.expected[i]) << i;
            total += c.expected[i].size();
        }
        EXPECT_EQ(c.list.TotalBytes(), total);
        // Built a segment at a time, it is the same list.
        EXPECT_EQ(Make(c.expected), c.list);
    }
}

TEST(SmsSegments, EqualOnlyWithTheSameSegments) {
    // The same bytes cut differently, or an empty segment against none, differ.
    const std::pair<SmsSegments, SmsSegments> differ[] = {
        {{"ab", "c"}, {"a", "bc"}},
        {{""}, {}},
        {{"", ""}, {""}},
        {{"abc"}, {"abd"}},
        {{"abc"}, {"abc", ""}},
    };
    for (const auto& [a, b] : differ) {
        EXPECT_FALSE(a == b) << a << " vs " << b;
        EXPECT_FALSE(b == a) << a << " vs " << b;
    }
    EXPECT_EQ(SmsSegments({"a", "", kZeros}), SmsSegments({"a", "", kZeros}));
    EXPECT_EQ(SmsSegments(), SmsSegments({}));
}

TEST(SmsSegments, EditsChangeOnlyWhatTheyName) {
    struct Case {
        const char* name;
        void (*edit)(SmsSegments&);
        Bytes expected;
    };
    const Case cases[] = {
        {"appended", [](SmsSegments& l) { l.push_back(kZeros); }, {"one", "", "three", kZeros}},
        {"its own first segment appended", [](SmsSegments& l) { l.push_back(l.front()); },
         {"one", "", "three", "one"}},
        {"first made longer", [](SmsSegments& l) { l.Set(0, "first one"); }, {"first one", "", "three"}},
        {"empty one filled", [](SmsSegments& l) { l.Set(1, kHeader); }, {"one", kHeader, "three"}},
        {"last emptied", [](SmsSegments& l) { l.Set(2, ""); }, {"one", "", ""}},
        {"set from its own bytes", [](SmsSegments& l) { l.Set(1, l[2]); }, {"one", "three", "three"}},
        {"assigned copies", [](SmsSegments& l) { l.assign(3, "ab"); }, {"ab", "ab", "ab"}},
        {"assigned copies of its own segment", [](SmsSegments& l) { l.assign(2, l[2]); }, {"three", "three"}},
        {"assigned none", [](SmsSegments& l) { l.assign(0, "ab"); }, {}},
        {"cleared", [](SmsSegments& l) { l.clear(); }, {}},
        {"cleared, then appended", [](SmsSegments& l) { l.clear(); l.push_back(""); }, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmsSegments list{"one", "", "three"};
        c.edit(list);
        EXPECT_EQ(Of(list), c.expected);
        EXPECT_EQ(list.empty(), c.expected.empty());
    }
}

TEST(SmsSegments, CopiesAreListsOfTheirOwn) {
    SmsSegments original{kHeader + "part", "two"};
    SmsSegments copy = original;
    copy.Set(0, "changed");
    copy.push_back("three");
    EXPECT_EQ(Of(original), (Bytes{kHeader + "part", "two"}));

    SmsSegments assigned{"x"};
    assigned = original;
    original.clear();
    EXPECT_EQ(Of(assigned), (Bytes{kHeader + "part", "two"}));

    SmsSegments& self = assigned;
    assigned = self;
    EXPECT_EQ(Of(assigned), (Bytes{kHeader + "part", "two"}));

    SmsSegments moved = std::move(assigned);
    EXPECT_TRUE(assigned.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
    EXPECT_EQ(Of(moved), (Bytes{kHeader + "part", "two"}));
    SmsSegments target{"old"};
    target = std::move(moved);
    EXPECT_EQ(Of(target), (Bytes{kHeader + "part", "two"}));
    assigned.push_back("again");  // a moved-from list takes new segments
    EXPECT_EQ(Of(assigned), (Bytes{"again"}));
}

TEST(SmsSegments, CutFromBytesKeepsEachEndWithinTheBytes) {
    const uint32_t ends[] = {2, 2, 5};
    EXPECT_EQ(Of(SmsSegments(ends, "abcde")), (Bytes{"ab", "", "cde"}));
    // Ends that run back or past the bytes are held to them.
    const uint32_t wild[] = {3, 1, 9};
    EXPECT_EQ(Of(SmsSegments(wild, "abcd")), (Bytes{"abc", "", "d"}));
    EXPECT_TRUE(SmsSegments(std::span<const uint32_t>(), "abc").empty());
}

// A message record's segments after a round through the file's forms:
// edited, copied and moved first; whole, they come back as they were; cut
// anywhere, the reader fails and a fresh record's list stays empty, never
// holding part of the segments.
TEST(SmsSegments, ComeBackWholeFromTheRecordOrNotAtAll) {
    SmsFields m{SmsFieldsUnstamped{}};
    m.coding = 4;
    m.segments = {kHeader + "first", std::string(kMaxStoredSegmentBytes, 'z')};
    m.segments.push_back(kZeros);
    m.segments.Set(1, "");
    SmsFields copy = m;
    SmsFields moved = std::move(copy);
    const Bytes expected{kHeader + "first", "", kZeros};
    ASSERT_EQ(Of(moved.segments), expected);

    std::ostringstream out;
    WriteSmsRecord(out, moved);
    const std::string bytes = out.str();
    ASSERT_TRUE(out);
    EXPECT_EQ(Of(moved.segments), expected) << "writing keeps the list";

    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string input = bytes.substr(0, cut);
        std::istringstream stream(input);
        SmsFields fromStream{SmsFieldsUnstamped{}}, inPlace{SmsFieldsUnstamped{}};
        ReadSmsRecord(stream, fromStream);
        twl::ByteReader reader(input);
        ReadSmsRecord(reader, inPlace);
        // Through a buffer refilled a few bytes at a time, as a file is read.
        size_t at = 0;
        twl::ByteReader stepped(
            [&](char* to, size_t room) {
                const size_t n = std::min({room, size_t{5}, input.size() - at});
                std::memcpy(to, input.data() + at, n);
                at += n;
                return n;
            },
            input.size(), 5);
        SmsFields inSteps{SmsFieldsUnstamped{}};
        ReadSmsRecord(stepped, inSteps);
        const bool whole = cut == bytes.size();
        for (SmsFields* back : {&fromStream, &inPlace, &inSteps}) {
            EXPECT_EQ(Of(back->segments), whole ? expected : Bytes{});
            EXPECT_EQ(back->segmentsHoldEms, whole);
        }
        EXPECT_EQ(static_cast<bool>(reader), whole);
        EXPECT_EQ(static_cast<bool>(stepped), whole);
        EXPECT_EQ(!stream.fail(), whole);
    }
}

}  // namespace
