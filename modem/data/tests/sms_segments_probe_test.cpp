// Segment lists under the edits, copies and record rounds a stored message
// goes through: each checked against a plain list of strings kept beside it.

#include "modem/data/sms_segments.h"

#include "modem/data/sms_record.h"

#include "ems_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace segments_probe {

using Bytes = std::vector<std::string>;

Bytes Of(const SmsSegments& list) {
    Bytes out;
    for (const std::string_view s : list)
        out.emplace_back(s);
    return out;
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

SmsSegments From(const Bytes& segments) {
    SmsSegments list;
    for (const std::string& s : segments)
        list.push_back(s);
    return list;
}

TEST(SmsSegmentsProbe, SelfAssignmentAndCopiesOfEmptyListsKeepWhatTheyHold) {
    for (const Bytes& held : {Bytes{}, Bytes{""}, TenSegments()}) {
        SCOPED_TRACE(held.size());
        SmsSegments list = From(held);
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
    const SmsSegments first = From(original);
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
        const SmsSegments pushed = From(segments);
        std::string bytes;
        std::vector<uint32_t> ends;
        for (const std::string& s : segments) {
            bytes += s;
            ends.push_back(static_cast<uint32_t>(bytes.size()));
        }
        const SmsSegments cut(ends, bytes);
        SmsSegments set = From(Bytes(segments.size(), "placeholder"));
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

        at = 0;
        twl::ByteReader skipping(source, record.size(), step);
        ASSERT_TRUE(SkipSmsRecord(skipping));
        EXPECT_EQ(skipping.Offset(), record.size() - 5);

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

}  // namespace segments_probe
