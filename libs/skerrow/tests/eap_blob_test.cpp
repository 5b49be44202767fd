// The EAP methods' binary connection data: encodings compared with layouts
// worked out by hand, and the decoders against truncated and lying input.

#include "libs/skerrow/profile_data.h"
#include "libs/skerrow/xml_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// For literals that are known to parse: the result is dereferenced without a check.
std::vector<std::uint8_t> Hex(const std::string& text) {
    return *skerrow::ParseHex(text.c_str(), text.size(), true);
}

std::string HexOf(const std::vector<std::uint8_t>& bytes) { return skerrow::ToHex(bytes.data(), bytes.size()); }

EapHash Filled(std::uint8_t value) {
    EapHash h;
    h.fill(value);
    return h;
}

// The hex text of a hash made by Filled: 20 equal bytes, so 40 digits.
std::string HashHex(std::uint8_t value) { return HexOf(std::vector<std::uint8_t>(20, value)); }

// Copies the start and the length first because DecodeEapDetail takes both by reference and moves
// them past what it reads. With left given, the caller learns how many bytes were not consumed.
std::unique_ptr<CEapDetail> Decode(std::uint32_t type, const std::vector<std::uint8_t>& bytes,
                                   std::size_t* left = nullptr) {
    const std::uint8_t* pos = bytes.data();
    std::size_t remaining = bytes.size();
    auto detail = DecodeEapDetail(type, pos, remaining);
    if (left != nullptr)
        *left = remaining;
    return detail;
}

// The settings come from a factory because an initializer list copies its elements and a
// unique_ptr cannot be copied. bytes is compared as text with ToHex output, so its digits must be
// upper case; numbers are laid out low byte first, 42 being 2A000000.
struct GoldenCase {
    const char* name;
    std::function<std::unique_ptr<CEapDetail>()> make;
    std::string bytes;
};

TEST(EapBlob, EncodingsMatchTheLayoutsByHand) {
    const std::vector<GoldenCase> cases = {
        {"mschap-logon",
         [] { return std::make_unique<CEapMschapDetail>(); },
         "01000000" "02000000" "000000"},
        {"mschap-no-logon",
         [] {
             auto m = std::make_unique<CEapMschapDetail>();
             m->useWinLogonCredentials = false;
             return m;
         },
         "01000000" "00000000" "000000"},
        {"tls-store-no-validation",
         [] {
             // The size 0x2A is 42: four numbers (16), the slot for the first hash (20), the empty
             // name's terminator (2) and the hash count (4). The slot is filled with zeros when
             // there is no hash. Flags 0x11 stand for the store source and the absent validation
             // together; the three-hashes case, which has neither, gives 0.
             auto t = std::make_unique<CEapTlsDetail>();
             t->credentialsSource = 2;
             return t;
         },
         "02000000" "2A000000" "11000000" "00000000" + HashHex(0) + "0000" "00000000"},
        {"tls-one-hash-and-names",
         [] {
             // "ab" takes 6 bytes as UTF-16 with its terminator, 4 more than the empty name, hence
             // 0x2E = 46. The 1 at the end counts the hash that already sits in the fixed slot, so
             // no further hash follows it.
             auto t = std::make_unique<CEapTlsDetail>();
             EapServerValidation sv;
             sv.serverNames = "ab";
             sv.trustedRootHashes = {Filled(1)};
             t->serverValidation = sv;
             t->differentUserName = true;
             return t;
         },
         // flags 0x8 different user, 0x20 prompt disabled, 0x4 accept false
         "02000000" "2E000000" "2C000000" "14000000" + HashHex(1) + "610062000000" "01000000"},
        {"tls-three-hashes",
         [] {
             // The first hash goes before the names and the other two after the count. The count
             // is still 3, as it includes the first. The prompt and accept settings are chosen so
             // that neither sets a flag.
             auto t = std::make_unique<CEapTlsDetail>();
             EapServerValidation sv;
             sv.disableUserPrompt = false;
             sv.acceptServerName = true;
             sv.trustedRootHashes = {Filled(1), Filled(2), Filled(3)};
             t->serverValidation = sv;
             return t;
         },
         // 18 + 24 * 3 = 90 bytes
         "02000000" "5A000000" "00000000" "14000000" + HashHex(1) + "0000" "03000000" "14000000" + HashHex(2) +
             "14000000" + HashHex(3)},
        {"peap-no-inner",
         [] { return std::make_unique<CPeapDetail>(); },
         // flags 0x1 fast reconnect, 0x2 no inner method; no inner entry
         "01000000" "27000000" "00000000" "03000000"
         "01000000" "15000000" "00000000" "00000000" "0000"
         "0000" "000000"},
        {"peap-mschap-anonymous",
         [] {
             // The size 0x40 is 64: header 16, server validation 18, inner entry 23, "x" with its
             // terminator 4, closing bytes 3. The inner entry's 0x17 = 23 is 12 bytes of its own
             // plus the 11 of MSCHAPv2. Server validation states 0x15 = 21, which equals its 18
             // bytes here plus the 3 at the very end.
             auto p = std::make_unique<CPeapDetail>();
             p->fastReconnect = false;
             auto inner = std::make_unique<CEapMschapDetail>();
             inner->useWinLogonCredentials = false;
             p->innerMethod = std::move(inner);
             PeapExtensionSettings ext;
             ext.identityPrivacy = PeapIdentityPrivacy{true, std::string("x")};
             p->extensions = ext;
             return p;
         },
         "01000000" "40000000" "01000000" "10000000"
         "01000000" "15000000" "00000000" "00000000" "0000"
         "01000000" "17000000" "1A000000" "01000000" "00000000" "000000"
         "78000000" "000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto detail = c.make();
        const std::vector<std::uint8_t> expected = Hex(c.bytes);
        // Without a buffer, Encode reports the size needed; with one that is too small it returns
        // 0, as checked below.
        EXPECT_EQ(detail->Encode(nullptr, 0), expected.size());
        EXPECT_EQ(HexOf(EncodeEapDetail(*detail)), c.bytes);
        std::vector<std::uint8_t> small(expected.size() - 1);
        EXPECT_EQ(detail->Encode(small.data(), small.size()), 0u) << "a buffer one byte short";
        // Decoding and encoding again gives the same bytes.
        auto decoded = Decode(detail->EapType(), expected);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(HexOf(EncodeEapDetail(*decoded)), c.bytes);
    }
}

TEST(EapBlob, PeapInnerEntryIsSkippedByItsStatedSize) {
    // The inner MSCHAPv2 entry is 11 bytes, of which its decoder reads 8; the
    // anonymous name after it must still be found.
    auto p = std::make_unique<CPeapDetail>();
    // Stepping over just the 8 bytes the inner decoder reads would leave the entry's last 3 zero
    // bytes in front of the name, and the first two of them would pass for the terminator of an
    // empty name.
    p->innerMethod = std::make_unique<CEapMschapDetail>();
    p->extensions.emplace().identityPrivacy = PeapIdentityPrivacy{true, std::string("anon")};
    auto decoded = Decode(EAP_TYPE_PEAP, EncodeEapDetail(*p));
    ASSERT_NE(decoded, nullptr);
    auto* peap = static_cast<CPeapDetail*>(decoded.get());
    ASSERT_NE(peap->innerMethod, nullptr);
    EXPECT_EQ(peap->innerMethod->EapType(), EAP_TYPE_MSCHAPV2);
    EXPECT_TRUE(static_cast<CEapMschapDetail*>(peap->innerMethod.get())->useWinLogonCredentials);
    ASSERT_TRUE(peap->extensions && peap->extensions->identityPrivacy);
    EXPECT_TRUE(peap->extensions->identityPrivacy->enabled);
    // value_or turns a missing name into a plain mismatch instead of an access to an empty
    // optional.
    EXPECT_EQ(peap->extensions->identityPrivacy->anonymousUserName.value_or(""), "anon");
    EXPECT_TRUE(peap->fastReconnect);
}

TEST(EapBlob, PeapWithTlsInsideKeepsHashOrder) {
    auto p = std::make_unique<CPeapDetail>();
    EapServerValidation sv;
    // The outer hashes differ in value and number from the inner ones, so a mix-up between the two
    // levels shows. The inner list has three because TLS stores the first hash apart from the
    // rest, and decoding must join them in order.
    sv.trustedRootHashes = {Filled(7), Filled(8)};
    sv.serverNames = "radius.example";
    p->serverValidation = sv;
    auto tls = std::make_unique<CEapTlsDetail>();
    tls->credentialsSource = 2;
    EapServerValidation inner;
    inner.trustedRootHashes = {Filled(1), Filled(2), Filled(3)};
    tls->serverValidation = inner;
    p->innerMethod = std::move(tls);
    auto decoded = Decode(EAP_TYPE_PEAP, EncodeEapDetail(*p));
    ASSERT_NE(decoded, nullptr);
    auto* peap = static_cast<CPeapDetail*>(decoded.get());
    ASSERT_TRUE(peap->serverValidation);
    EXPECT_EQ(peap->serverValidation->trustedRootHashes, (std::vector<EapHash>{Filled(7), Filled(8)}));
    EXPECT_EQ(peap->serverValidation->serverNames.value_or(""), "radius.example");
    auto* innerTls = static_cast<CEapTlsDetail*>(peap->innerMethod.get());
    ASSERT_NE(innerTls, nullptr);
    EXPECT_EQ(innerTls->serverValidation->trustedRootHashes,
              (std::vector<EapHash>{Filled(1), Filled(2), Filled(3)}));
    EXPECT_EQ(innerTls->credentialsSource, 2u);
}

TEST(EapBlob, DecodersRefuseShortOrLyingInput) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string bytes;
    };
    const std::string tlsHead = "02000000" "2A000000" "00000000" "00000000" + HashHex(0);
    // The later PEAP cases state their true total size, so the refusal has to come from the field
    // the name tells of. With five hashes claimed, 0x25 = 37 matches the data, but 100 bytes of
    // hashes cannot fit in the 5 that are left. The two inner-entry cases are 0x2E = 46 bytes long
    // and end right after the entry's 12-byte head.
    const std::vector<Case> cases = {
        {"tls below 36 bytes", 13, "02000000" "24000000"},
        {"tls size beyond the bytes", 13, "02000000" "FF000000" "00000000" "00000000" + HashHex(0) + "0000"},
        {"mschap below 8 bytes", 26, "01000000" "0200"},
        {"peap below 16 bytes", 25, "01000000" "10000000" "00000000"},
        {"peap size beyond the bytes", 25, "01000000" "FF000000" "00000000" "00000000"},
        {"peap without server-validation block", 25, "01000000" "10000000" "00000000" "00000000"},
        {"peap hash count beyond the bytes", 25,
         "01000000" "25000000" "00000000" "00000000" "01000000" "15000000" "00000000" "05000000" "0000" "000000"},
        {"peap inner entry larger than what is left", 25,
         "01000000" "2E000000" "01000000" "00000000" "01000000" "15000000" "00000000" "00000000" "0000"
         "01000000" "FF000000" "1A000000"},
        {"peap inner entry of unknown type", 25,
         "01000000" "2E000000" "01000000" "00000000" "01000000" "15000000" "00000000" "00000000" "0000"
         "01000000" "0C000000" "00000000"},
        {"unknown method", 21, tlsHead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.type, Hex(c.bytes)), nullptr);
    }
}

TEST(EapBlob, TlsServerNameScanStopsAtTheEnd) {
    // A server-name text without its terminator at the very end of the data.
    std::vector<std::uint8_t> bytes = Hex("02000000" "28000000" "00000000" "00000000" + HashHex(0) + "61006200");
    auto decoded = Decode(EAP_TYPE_TLS, bytes);
    ASSERT_NE(decoded, nullptr);
    auto* tls = static_cast<CEapTlsDetail*>(decoded.get());
    EXPECT_EQ(tls->serverValidation->serverNames.value_or(""), "ab");
    EXPECT_TRUE(tls->serverValidation->trustedRootHashes.empty());
}

TEST(EapBlob, DecoderAdvancesOverWhatItRead) {
    std::vector<std::uint8_t> bytes = EncodeEapDetail(CEapTlsDetail());
    const std::size_t size = bytes.size();
    // A stray byte behind the 42 of a default TLS encoding. The decoder must go by the stated size
    // and leave this one over, which a caller with more data after the method relies on.
    bytes.push_back(0xAA);
    std::size_t left = 0;
    ASSERT_NE(Decode(EAP_TYPE_TLS, bytes, &left), nullptr);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(size, 42u);
}

// Damaged connection data gives settings or nothing, never a read outside
// the bytes (the sanitizers watch).
TEST(EapBlob, DamagedDataNeverReadsOutside) {
    // TLS inside PEAP, both with names and two hashes, so that the damage can hit sizes, counts
    // and texts on either level.
    auto peap = std::make_unique<CPeapDetail>();
    auto tls = std::make_unique<CEapTlsDetail>();
    EapServerValidation sv;
    sv.trustedRootHashes = {Filled(1), Filled(2)};
    sv.serverNames = "server";
    tls->serverValidation = sv;
    peap->innerMethod = std::move(tls);
    peap->serverValidation = sv;
    const std::vector<std::uint8_t> seed = EncodeEapDetail(*peap);
    // A fixed seed makes the rounds the same on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = seed;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        // Cuts to a length from 0 up to the full size. The vector keeps its larger allocation
        // after this, so a read past the new end could go unnoticed in it.
        bytes.resize(random() % (bytes.size() + 1));
        // An exact-size copy, so any read past the end is caught.
        auto exact = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
        std::copy(bytes.begin(), bytes.end(), exact.get());
        // The same bytes go to the three decoders, so TLS and MSCHAPv2 also meet data that was
        // never theirs.
        for (std::uint32_t type : {EAP_TYPE_TLS, EAP_TYPE_PEAP, EAP_TYPE_MSCHAPV2}) {
            const std::uint8_t* pos = exact.get();
            std::size_t remaining = bytes.size();
            auto detail = DecodeEapDetail(type, pos, remaining);
            // remaining is unsigned: taking off more than is left would wrap it to a huge value,
            // which this catches.
            EXPECT_LE(remaining, bytes.size());
            // Settings that came out of damaged bytes must also be fit to encode; the result
            // itself does not matter here.
            if (detail)
                EncodeEapDetail(*detail);
        }
    }
}

}  // namespace

namespace {

// Appends the number low byte first: 21 becomes 15 00 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// PEAP nested levels deep around an MSCHAPv2 method. Each level is a
// header, server validation without names, the entry of the level inside, and
// no anonymous name; written front to back so that making it stays linear.
std::vector<std::uint8_t> NestedPeap(int levels) {
    const std::vector<std::uint8_t> mschap = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> sizes(static_cast<std::size_t>(levels) + 1);
    sizes[0] = static_cast<std::uint32_t>(mschap.size());
    // A level adds 51 bytes to what it holds: header 16, server validation 21, entry head 12,
    // empty anonymous name 2. From the 11 of MSCHAPv2 this gives 62 for one level, 113 for two and
    // 5,100,011 for 100000. The sizes are needed beforehand because an outer header is written
    // before its contents.
    for (int level = 1; level <= levels; ++level)
        sizes[level] = 16 + 21 + 12 + sizes[level - 1] + 2;
    std::vector<std::uint8_t> out;
    out.reserve(sizes[levels]);
    for (int level = levels; level >= 1; --level) {
        // The first four numbers are the header with one inner method, the other four the server
        // validation with no hashes.
        for (std::uint32_t v : {1u, sizes[level], 1u, 1u, 1u, 21u, 0u, 0u})
            PutU32(out, v);
        out.insert(out.end(), {0, 0});
        const std::uint32_t innerType = level == 1 ? EAP_TYPE_MSCHAPV2 : EAP_TYPE_PEAP;
        for (std::uint32_t v : {1u, 12u + sizes[level - 1], innerType})
            PutU32(out, v);
    }
    out.insert(out.end(), mschap.begin(), mschap.end());
    // Closes the levels, 5 bytes for each: the 2 of the empty anonymous name and the 3 by which
    // the stated 21 exceeds the 18 written above. They are zeros throughout, so the order of
    // closing makes no difference.
    for (int level = 1; level <= levels; ++level)
        out.insert(out.end(), {0, 0, 0, 0, 0});
    return out;
}

}  // namespace

// A method holds one inner method and no deeper nesting: deeper data, however
// deep, is refused (once it overflowed the stack) and says why.
TEST(EapBlob, NestingDeeperThanOneInnerMethodIsRefused) {
    struct Case {
        int levels;
        bool decodes;
    };
    // One level is the deepest that decodes and two the first that does not, which pins the limit
    // from both sides. The 100000 levels would exhaust the stack if the decoder went down into
    // them before refusing.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.levels);
        const std::vector<std::uint8_t> bytes = NestedPeap(c.levels);
        const std::uint8_t* pos = bytes.data();
        std::size_t remaining = bytes.size();
        bool tooDeep = false;
        auto detail = DecodeEapDetail(EAP_TYPE_PEAP, pos, remaining, &tooDeep);
        EXPECT_EQ(detail != nullptr, c.decodes);
        EXPECT_EQ(tooDeep, !c.decodes);
        if (detail) {
            EXPECT_EQ(EapNestingDepth(*detail), 1);
        }
    }
    // Damaged data that is refused for another reason does not say "too deep".
    std::vector<std::uint8_t> cut = NestedPeap(1);
    // Leaves 31 of 62 bytes, fewer than the header states, while the nesting itself is allowed.
    cut.resize(cut.size() / 2);
    const std::uint8_t* pos = cut.data();
    std::size_t remaining = cut.size();
    // Starts as true so that the check below proves the decoder clears the flag and does not
    // merely leave it alone.
    bool tooDeep = true;
    EXPECT_EQ(DecodeEapDetail(EAP_TYPE_PEAP, pos, remaining, &tooDeep), nullptr);
    EXPECT_FALSE(tooDeep);
}
