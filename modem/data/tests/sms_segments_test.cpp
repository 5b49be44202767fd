#include "modem/data/sms_segments.h"

#include "modem/data/sms_record.h"

#include "ems_test_util.h"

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

// Ten segments of different lengths holding zero and 0xFF bytes.
Bytes TenSegments() {
    Bytes out;
    for (int i = 0; i < 10; ++i) {
        std::string s(static_cast<size_t>(i * 7 % 11), static_cast<char>('a' + i));
        if (!s.empty())
            s[0] = (i % 2) ? '\0' : '\xFF';
        out.push_back(s);
    }
    return out;
}

TEST(SmsSegmentsProbe, SelfAssignmentAndCopiesOfEmptyListsKeepWhatTheyHold) {
    for (const Bytes& held : {Bytes{}, Bytes{""}, TenSegments()}) {
        SCOPED_TRACE(held.size());
        SmsSegments list = Make(held);
        SmsSegments& same = list;
        list = same;
        EXPECT_EQ(Of(list), held);
        list = std::move(same);
        EXPECT_EQ(Of(list), held) << "moved onto itself";

        const SmsSegments copy(list);
        EXPECT_EQ(Of(copy), held);
        EXPECT_EQ(copy.empty(), held.empty());
        SmsSegments target{"old", "list"};
        target = copy;
        EXPECT_EQ(target, copy);
        SmsSegments moved(std::move(target));
        EXPECT_EQ(Of(moved), held);
        EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are empty
    }
}

// Every segment of a ten-segment list replaced by a longer, a shorter, an
// empty one or one of the list's own: the others stay, and setting the
// original back gives a list equal to the first.
TEST(SmsSegmentsProbe, SettingAnySegmentOfTenKeepsTheOthers) {
    const Bytes original = TenSegments();
    const SmsSegments first = Make(original);
    for (size_t i = 0; i < original.size(); ++i) {
        std::vector<std::pair<std::string, std::string>> replacements = {
            {"longer", original[i] + std::string("\0\xFF tail", 7)},
            {"shorter", original[i].substr(0, original[i].size() / 2)},
            {"empty", ""},
            {"the most a segment holds", std::string(kMaxStoredSegmentBytes, '\xFF')},
        };
        for (size_t j = 0; j < original.size(); ++j)
            replacements.emplace_back("own segment " + std::to_string(j), original[j]);
        for (const auto& [name, bytes] : replacements) {
            SCOPED_TRACE(testing::Message() << "segment " << i << ", " << name);
            SmsSegments list = first;
            Bytes model = original;
            if (name.starts_with("own segment ")) {
                const size_t j = std::stoul(name.substr(12));
                list.Set(i, list[j]);  // the bytes come from the list being changed
            } else {
                list.Set(i, bytes);
            }
            model[i] = bytes;
            EXPECT_EQ(Of(list), model);
            EXPECT_EQ(list.size(), model.size());
            size_t total = 0;
            for (const std::string& s : model)
                total += s.size();
            EXPECT_EQ(list.TotalBytes(), total);
            EXPECT_EQ(list == first, model == original);
            list.Set(i, original[i]);
            EXPECT_EQ(list, first);
        }
    }
}

// A message's list, however it was made, equals another with the same
// segments: the on-demand EMS object is kept only for an equal list.
TEST(SmsSegmentsProbe, ListsMadeEveryWayWithTheSameSegmentsAreEqual) {
    const Bytes cases[] = {
        {""},
        {"", ""},
        {"abc", ""},
        {"", "abc"},
        {std::string("\0", 1), std::string("\xFF", 1)},
        TenSegments(),
    };
    for (const Bytes& segments : cases) {
        SCOPED_TRACE(testing::PrintToString(segments));
        const SmsSegments pushed = Make(segments);
        std::string bytes;
        std::vector<uint32_t> ends;
        for (const std::string& s : segments) {
            bytes += s;
            ends.push_back(static_cast<uint32_t>(bytes.size()));
        }
        const SmsSegments cut(ends, bytes);
        SmsSegments set = Make(Bytes(segments.size(), "placeholder"));
        for (size_t i = 0; i < segments.size(); ++i)
            set.Set(i, segments[i]);

        SmsFields m{SmsFieldsUnstamped{}};
        m.segments = pushed;
        std::string record;
        twl::ByteWriter out(record);
        WriteSmsRecord(out, m);
        twl::ByteReader in(record);
        SmsFields back{SmsFieldsUnstamped{}};
        ReadSmsRecord(in, back);
        ASSERT_TRUE(in);

        for (const SmsSegments* other : {&cut, static_cast<const SmsSegments*>(&set), static_cast<const SmsSegments*>(&back.segments)}) {
            EXPECT_EQ(Of(*other), segments);
            EXPECT_TRUE(pushed == *other) << *other;
            EXPECT_TRUE(*other == pushed) << *other;
        }
        if (segments.size() == 1) {
            EXPECT_EQ(SmsSegments{segments[0]}, pushed);
            SmsSegments assigned;
            assigned.assign(1, segments[0]);
            EXPECT_EQ(assigned, pushed);
        }
    }
}

// The most segments a stored message may hold, each up to the most bytes,
// read back whole through a file-sized step, skipped over exactly, and
// written again to the same bytes; one more segment is damage that leaves
// the message as it was.
TEST(SmsSegmentsProbe, TheMostSegmentsARecordHoldsComeBackWhole) {
    Bytes segments;
    for (uint32_t i = 0; i < kMaxStoredSegments; ++i) {
        std::string s(i % (kMaxStoredSegmentBytes + 1), static_cast<char>(i));
        if (!s.empty())
            s.back() = '\xFF';
        segments.push_back(std::move(s));
    }
    std::string joined;
    std::vector<uint32_t> ends;
    for (const std::string& s : segments) {
        joined += s;
        ends.push_back(static_cast<uint32_t>(joined.size()));
    }
    SmsFields m{SmsFieldsUnstamped{}};
    m.coding = 4;
    m.segments = SmsSegments(ends, joined);  // push_back copies the list each time: slow for this many
    std::string record;
    {
        twl::ByteWriter out(record);
        WriteSmsRecord(out, m);
        ASSERT_TRUE(out);
    }
    record += "after";  // the next record's bytes

    for (const size_t step : {size_t{16 * 1024}, size_t{4096}, size_t{64 * 1024}}) {
        SCOPED_TRACE(step);
        size_t at = 0;
        auto source = [&](char* to, size_t room) {
            const size_t n = std::min(room, record.size() - at);
            std::memcpy(to, record.data() + at, n);
            at += n;
            return n;
        };
        twl::ByteReader in(source, record.size(), step);
        SmsFields back{SmsFieldsUnstamped{}};
        ReadSmsRecord(in, back);
        ASSERT_TRUE(in);
        EXPECT_EQ(Of(back.segments), segments);
        EXPECT_EQ(in.Offset(), record.size() - 5);

        std::string again;
        twl::ByteWriter out(again);
        WriteSmsRecord(out, back);
        EXPECT_TRUE(again == record.substr(0, record.size() - 5)) << "the same bytes written again";
    }

    // A count one past the limit: damage, and the list read before stays.
    m.segments.push_back("x");
    std::string tooMany;
    {
        twl::ByteWriter out(tooMany);
        WriteSmsRecord(out, m);
    }
    twl::ByteReader in(tooMany);
    SmsFields back{SmsFieldsUnstamped{}};
    back.segments = {"kept"};
    ReadSmsRecord(in, back);
    EXPECT_FALSE(in);
    EXPECT_EQ(Of(back.segments), (Bytes{"kept"}));
}

// The EMS object made on demand follows the list's content: an equal list in
// a new block keeps the object, a change of the same length makes one for
// the new content, and setting the old bytes back shows the old content.
TEST(SmsSegmentsProbe, TheObjectMadeOnDemandFollowsTheSegmentsContent) {
    emstest::EnsureLibrary();
    SmsFields m{SmsFieldsUnstamped{}};
    m.coding = 4;
    m.udhi = 1;
    m.segments = {std::string("\x05\x00\x03\x01\x02\x01", 6) + "hel", std::string("\x05\x00\x03\x01\x02\x02", 6) + "lo"};
    std::ostringstream out;
    WriteSmsRecord(out, m);
    std::istringstream in(out.str());
    SmsFields back{SmsFieldsUnstamped{}};
    ReadSmsRecord(in, back);
    ASSERT_TRUE(in);
    ASSERT_TRUE(back.segmentsHoldEms);

    const EmsData* first = back.EmsObject();
    ASSERT_TRUE(first);
    EXPECT_EQ(emstest::Text(first), QStringLiteral("hello"));
    back.segments = SmsSegments(back.segments);  // equal bytes in a block of their own
    EXPECT_EQ(back.EmsObject(), first);

    struct Step {
        size_t index;
        std::string segment;
        QString text;
    };
    const Step steps[] = {
        {1, std::string("\x05\x00\x03\x01\x02\x02", 6) + "LO", QStringLiteral("helLO")},
        {0, std::string("\x05\x00\x03\x01\x02\x01", 6) + "HEL", QStringLiteral("HELLO")},
        {0, std::string("\x05\x00\x03\x01\x02\x01", 6) + "hel", QStringLiteral("helLO")},
        {1, std::string("\x05\x00\x03\x01\x02\x02", 6) + "lo", QStringLiteral("hello")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text.toStdString());
        back.segments.Set(s.index, s.segment);
        ASSERT_TRUE(back.EmsObject());
        EXPECT_EQ(emstest::Text(back.EmsObject()), s.text);
    }
}

}  // namespace
