// The binary connection data of the three EAP methods: encoders and
// bounds-checked decoders. Numbers are 32-bit little-endian; texts are UTF-16
// with a terminating zero.

#include "libs/skerrow/profile_data.h"

#include <QString>
#include <QStringDecoder>

#include <cstring>

namespace {

// An absent text gives the same empty result as an empty one, so both are written as a bare
// terminator.
std::u16string Utf16Of(const std::optional<std::string>& text) {
    if (!text)
        return {};
    // A leading U+FEFF is text here, not a byte-order mark to drop.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = decoder(QByteArrayView(text->data(), static_cast<qsizetype>(text->size())));
    return decoded.toStdU16String();
}

// Writes into a buffer known to be large enough.
class Writer {
public:
    explicit Writer(std::uint8_t* out) : out_(out) {}
    // Shifting out the lowest byte first fixes the order whatever the host uses: 0x102 becomes 02
    // 01 00 00.
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_[pos_++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void Bytes(const std::uint8_t* data, std::size_t n) {
        std::memcpy(out_ + pos_, data, n);
        pos_ += n;
    }
    void Zeros(std::size_t n) {
        std::memset(out_ + pos_, 0, n);
        pos_ += n;
    }
    // Takes two bytes per unit plus two for the terminator. The size sums in the Encode methods
    // count on exactly this, because nothing here checks the room left.
    void Text(const std::u16string& text) {
        for (char16_t c : text) {
            out_[pos_++] = static_cast<std::uint8_t>(c & 0xFF);
            out_[pos_++] = static_cast<std::uint8_t>(c >> 8);
        }
        Zeros(2);
    }
    std::size_t Pos() const { return pos_; }

private:
    std::uint8_t* out_;
    std::size_t pos_ = 0;
};

// Reads within [data, data + size); every read checks what is left.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The position moves forward only after a check against this value, so it stays at or below
    // the size and the subtraction cannot wrap.
    std::size_t Left() const { return size_ - pos_; }
    std::size_t Pos() const { return pos_; }
    const std::uint8_t* Here() const { return data_ + pos_; }
    // A failed read leaves the position and the output as they were; Hash and Skip behave the same
    // way.
    bool U32(std::uint32_t& v) {
        if (Left() < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Hash(EapHash& h) {
        if (Left() < h.size())
            return false;
        std::memcpy(h.data(), data_ + pos_, h.size());
        pos_ += h.size();
        return true;
    }
    bool Skip(std::size_t n) {
        if (Left() < n)
            return false;
        pos_ += n;
        return true;
    }
    // A zero-terminated UTF-16 text; the scan stops at the bytes left. A text
    // without its terminator takes what is there.
    std::string Text() {
        std::u16string units;
        // A single odd byte at the end stays unread. The decoders take the used length from the
        // stated size, not from this position.
        while (Left() >= 2) {
            char16_t c = static_cast<char16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
            pos_ += 2;
            if (c == 0)
                break;
            units.push_back(c);
        }
        // Built from the units as they are: a leading U+FFFE or U+FEFF is text
        // here, not a byte-order mark that would swap or drop the rest.
        return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()))
            .toStdString();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Bits 0x2 and 0x4 are inverted: they are set when the setting is off. Prompts disabled,
// validation off and server name accepted give 0x22. An absent section gives 0, which reads back
// as validation on, server name accepted and prompts allowed.
std::uint32_t ServerValidationFlags(const std::optional<EapServerValidation>& sv) {
    if (!sv)
        return 0;
    std::uint32_t flags = 0;
    if (sv->disableUserPrompt)
        flags |= 0x20;
    if (!sv->performValidation)
        flags |= 0x2;
    if (!sv->acceptServerName)
        flags |= 0x4;
    return flags;
}

// Looks at three bits and ignores the rest, so DecodeTls can pass its whole flags word, which also
// carries bits of its own. Hashes and names are left for the caller to fill in.
EapServerValidation ServerValidationFromFlags(std::uint32_t flags) {
    EapServerValidation sv;
    sv.disableUserPrompt = (flags & 0x20) != 0;
    sv.performValidation = (flags & 0x2) == 0;
    sv.acceptServerName = (flags & 0x4) == 0;
    return sv;
}

// Returns a reference, so the optional passed in must outlive its use. The empty list is static
// because a local one would be gone on return.
const std::vector<EapHash>& HashesOf(const std::optional<EapServerValidation>& sv) {
    static const std::vector<EapHash> none;
    return sv ? sv->trustedRootHashes : none;
}

std::unique_ptr<CEapDetail> DecodeTls(const std::uint8_t* data, std::size_t remaining, std::size_t& used) {
    if (remaining < 36)
        return nullptr;
    Reader r(data, remaining);
    std::uint32_t version = 0, size = 0, flags = 0, hashLength = 0;
    r.U32(version);
    r.U32(size);
    // The stated size must cover the 36 fixed bytes and stay within the input. The second reader
    // is limited to it, so the fixed reads below cannot fail and later ones cannot run into
    // following data.
    if (size < 36 || size > remaining)
        return nullptr;
    Reader in(data, size);
    in.Skip(8);
    in.U32(flags);
    in.U32(hashLength);
    auto tls = std::make_unique<CEapTlsDetail>();
    tls->credentialsSource = (flags & 0x1) ? 2 : 1;
    tls->simpleCertSelection = (flags & 0x10) != 0;
    tls->differentUserName = (flags & 0x8) != 0;
    EapServerValidation sv = ServerValidationFromFlags(flags);
    EapHash first{};
    in.Hash(first);
    // The slot of the first hash takes 20 bytes even when there is no hash; a length of 0 marks it
    // as empty.
    if (hashLength != 0)
        sv.trustedRootHashes.push_back(first);
    std::string names = in.Text();
    if (!names.empty())
        sv.serverNames = names;
    std::uint32_t count = 0;
    if (in.U32(count)) {
        // The count includes the first hash, hence the start at 1. With a count of 3 and 48 bytes
        // left, two more are read; a missing or overstated count shortens the list without failing
        // the decode.
        for (std::uint32_t i = 1; i < count && in.Left() >= 24; ++i) {
            EapHash h{};
            in.Skip(4);
            in.Hash(h);
            sv.trustedRootHashes.push_back(h);
        }
    }
    tls->serverValidation = std::move(sv);
    used = size;
    return tls;
}

std::unique_ptr<CEapDetail> DecodeMschap(const std::uint8_t* data, std::size_t remaining, std::size_t& used) {
    if (remaining < 8)
        return nullptr;
    Reader r(data, remaining);
    std::uint32_t version = 0, flags = 0;
    r.U32(version);
    r.U32(flags);
    auto m = std::make_unique<CEapMschapDetail>();
    m->useWinLogonCredentials = (flags & 0x2) != 0;
    // The encoder adds three zero bytes after these eight. Within PEAP they do no harm, since the
    // entry is skipped by its stated size.
    used = 8;
    return m;
}

// The nesting of the method being decoded: its depth below the outer
// method, and whether something was refused for going deeper than allowed.
struct Nesting {
    int depth = 0;
    bool tooDeep = false;
};

// Declared ahead because DecodePeap and DecodeAt call each other.
std::unique_ptr<CEapDetail> DecodeAt(std::uint32_t type, const std::uint8_t* data, std::size_t remaining,
                                     std::size_t& used, Nesting& nesting);

std::unique_ptr<CEapDetail> DecodePeap(const std::uint8_t* data, std::size_t remaining, std::size_t& used,
                                       Nesting& nesting) {
    if (remaining < 16)
        return nullptr;
    Reader r(data, remaining);
    std::uint32_t version = 0, size = 0, count = 0, flags = 0;
    r.U32(version);
    r.U32(size);
    if (size < 16 || size > remaining)
        return nullptr;
    Reader in(data, size);
    in.Skip(8);
    in.U32(count);
    in.U32(flags);
    auto peap = std::make_unique<CPeapDetail>();

    // Server validation block.
    if (in.Left() < 16)
        return nullptr;
    std::uint32_t svVersion = 0, svSize = 0, svFlags = 0, hashes = 0;
    in.U32(svVersion);
    in.U32(svSize);
    in.U32(svFlags);
    in.U32(hashes);
    EapServerValidation sv = ServerValidationFromFlags(svFlags);
    // The count comes from the data, so nothing is reserved for it: each round must find 24 bytes,
    // and an overstated count fails at the end of the block.
    for (std::uint32_t i = 0; i < hashes; ++i) {
        EapHash h{};
        if (!in.Skip(4) || !in.Hash(h))
            return nullptr;
        sv.trustedRootHashes.push_back(h);
    }
    std::string names = in.Text();
    if (!names.empty())
        sv.serverNames = names;
    peap->serverValidation = std::move(sv);

    // Inner method entries; each is skipped by its own stated size.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t entryVersion = 0, entrySize = 0, entryType = 0;
        if (in.Left() < 12)
            return nullptr;
        const std::uint8_t* entry = in.Here();
        in.U32(entryVersion);
        in.U32(entrySize);
        in.U32(entryType);
        // The reader has already passed the 12-byte entry header, so those bytes are added back
        // before comparing with the stated size, which includes them.
        if (entrySize < 12 || entrySize > in.Left() + 12)
            return nullptr;
        // Checked before the inner method is decoded, whatever its type. The null result fails the
        // enclosing methods too, while tooDeep stays set to tell the caller why.
        if (nesting.depth >= kMaxEapNesting) {
            nesting.tooDeep = true;
            return nullptr;
        }
        std::size_t innerUsed = 0;
        ++nesting.depth;
        auto inner = DecodeAt(entryType, entry + 12, entrySize - 12, innerUsed, nesting);
        --nesting.depth;
        if (!inner)
            return nullptr;
        // With several entries the last one wins; the encoder writes at most one.
        peap->innerMethod = std::move(inner);
        // The inner decoder used a reader of its own, so this one still stands at the entry's body
        // and must step over it, including bytes the inner method left unused.
        in.Skip(entrySize - 12);
    }

    std::string anonymous = in.Text();
    // A name without the bit is kept with privacy disabled, and the bit without a name gives an
    // enabled section with no name. With neither, no extensions are made.
    if (!anonymous.empty() || (flags & 0x10)) {
        PeapIdentityPrivacy privacy;
        privacy.enabled = (flags & 0x10) != 0;
        if (!anonymous.empty())
            privacy.anonymousUserName = anonymous;
        peap->extensions.emplace().identityPrivacy = std::move(privacy);
    }
    peap->fastReconnect = (flags & 0x1) != 0;
    peap->enableQuarantineChecks = (flags & 0x8) != 0;
    peap->requireCryptoBinding = (flags & 0x4) != 0;
    used = size;
    return peap;
}

std::unique_ptr<CEapDetail> DecodeAt(std::uint32_t type, const std::uint8_t* data, std::size_t remaining,
                                     std::size_t& used, Nesting& nesting) {
    switch (type) {
    case EAP_TYPE_TLS:
        return DecodeTls(data, remaining, used);
    case EAP_TYPE_PEAP:
        return DecodePeap(data, remaining, used, nesting);
    case EAP_TYPE_MSCHAPV2:
        return DecodeMschap(data, remaining, used);
    // An unknown type yields null, and as an inner method it makes the whole enclosing PEAP decode
    // fail.
    default:
        return nullptr;
    }
}

}  // namespace

// A null buffer asks for the size needed; a buffer that is too small gets 0 and is not written to.
std::size_t CEapTlsDetail::Encode(std::uint8_t* buffer, std::size_t size) const {
    const auto& hashes = HashesOf(serverValidation);
    const std::u16string names = Utf16Of(serverValidation ? serverValidation->serverNames : std::nullopt);
    const std::size_t n = hashes.size();
    // 42 is 16 bytes of header, the 20-byte first hash slot, a 2-byte terminator and the 4-byte
    // count. Each hash after the first adds 24, so two hashes give 18 + 48 = 66.
    const std::size_t need = (n < 2 ? 42 : 18 + 24 * n) + 2 * names.size();
    if (buffer == nullptr)
        return need;
    if (size < need)
        return 0;
    std::uint32_t flags = 0;
    if (credentialsSource == 2) {
        flags |= 0x1;
        // Simple certificate selection is written only together with credentials source 2; with
        // another source it is lost on the way.
        if (simpleCertSelection)
            flags |= 0x10;
    }
    if (differentUserName)
        flags |= 0x8;
    flags |= ServerValidationFlags(serverValidation);
    Writer w(buffer);
    w.U32(2);
    w.U32(static_cast<std::uint32_t>(need));
    w.U32(flags);
    w.U32(n > 0 ? 20 : 0);
    if (n > 0)
        w.Bytes(hashes[0].data(), 20);
    else
        w.Zeros(20);
    w.Text(names);
    w.U32(static_cast<std::uint32_t>(n));
    for (std::size_t i = 1; i < n; ++i) {
        w.U32(20);
        w.Bytes(hashes[i].data(), 20);
    }
    return need;
}

CPeapDetail::CPeapDetail(const CPeapDetail& other)
    : CEapDetail(EAP_TYPE_PEAP),
      serverValidation(other.serverValidation),
      fastReconnect(other.fastReconnect),
      innerMethod(other.innerMethod ? other.innerMethod->Clone() : nullptr),
      enableQuarantineChecks(other.enableQuarantineChecks),
      requireCryptoBinding(other.requireCryptoBinding),
      extensions(other.extensions) {}

// Follows the same size-query convention as the TLS encoder and applies it to the inner method to
// learn that method's length first.
std::size_t CPeapDetail::Encode(std::uint8_t* buffer, std::size_t size) const {
    const auto& hashes = HashesOf(serverValidation);
    const std::u16string names = Utf16Of(serverValidation ? serverValidation->serverNames : std::nullopt);
    const bool privacy = extensions && extensions->identityPrivacy;
    const std::u16string anonymous = Utf16Of(privacy ? extensions->identityPrivacy->anonymousUserName : std::nullopt);
    const std::size_t innerSize = innerMethod ? innerMethod->Encode(nullptr, 0) : 0;
    // 21 is the 16-byte block header, the 2-byte terminator of the names and the three zero bytes
    // written at the very end of the data. PEAP around MSCHAPv2 without hashes or texts needs 16 +
    // 21 + 23 + 2 = 62 bytes.
    const std::size_t svSize = 21 + 24 * hashes.size() + 2 * names.size();
    // Without an inner method no entry is written, so the count (0) and the
    // entries agree for the decoder.
    const std::size_t entrySize = innerMethod ? 12 + innerSize : 0;
    const std::size_t need = 16 + svSize + entrySize + 2 * anonymous.size() + 2;
    if (buffer == nullptr)
        return need;
    if (size < need)
        return 0;
    std::uint32_t flags = 0;
    if (fastReconnect)
        flags |= 0x1;
    if (!innerMethod)
        flags |= 0x2;
    if (requireCryptoBinding)
        flags |= 0x4;
    if (enableQuarantineChecks)
        flags |= 0x8;
    if (privacy && extensions->identityPrivacy->enabled)
        flags |= 0x10;
    Writer w(buffer);
    w.U32(1);
    w.U32(static_cast<std::uint32_t>(need));
    w.U32(innerMethod ? 1 : 0);
    w.U32(flags);
    w.U32(1);
    w.U32(static_cast<std::uint32_t>(svSize));
    w.U32(ServerValidationFlags(serverValidation));
    w.U32(static_cast<std::uint32_t>(hashes.size()));
    for (const EapHash& h : hashes) {
        w.U32(20);
        w.Bytes(h.data(), 20);
    }
    w.Text(names);
    if (innerMethod) {
        w.U32(1);
        w.U32(static_cast<std::uint32_t>(entrySize));
        w.U32(innerMethod->EapType());
        // The inner encoder writes straight into the buffer and does not move this writer, so a
        // second writer carries on right after the inner bytes.
        innerMethod->Encode(buffer + w.Pos(), innerSize);
        Writer tail(buffer + w.Pos() + innerSize);
        tail.Text(anonymous);
        tail.Zeros(3);
        return need;
    }
    w.Text(anonymous);
    w.Zeros(3);
    return need;
}

std::size_t CEapMschapDetail::Encode(std::uint8_t* buffer, std::size_t size) const {
    constexpr std::size_t need = 11;
    if (buffer == nullptr)
        return need;
    if (size < need)
        return 0;
    Writer w(buffer);
    w.U32(1);
    w.U32(useWinLogonCredentials ? 0x2 : 0);
    w.Zeros(3);
    return need;
}

WlanEapConfig::WlanEapConfig(const WlanEapConfig& other)
    : method(other.method ? other.method->Clone() : nullptr),
      eapType(other.eapType),
      vendorId(other.vendorId),
      vendorType(other.vendorType),
      authorId(other.authorId) {}

// Counts the methods wrapped inside the outer one: PEAP around MSCHAPv2 gives 1, PEAP without an
// inner method gives 0. This is the depth the decoder holds against kMaxEapNesting.
int EapNestingDepth(const CEapDetail& detail) {
    int depth = 0;
    for (const CEapDetail* d = &detail; d->EapType() == EAP_TYPE_PEAP;) {
        const CEapDetail* inner = static_cast<const CPeapDetail*>(d)->innerMethod.get();
        if (inner == nullptr)
            break;
        ++depth;
        d = inner;
    }
    return depth;
}

std::unique_ptr<CEapDetail> DecodeEapDetail(std::uint32_t type, const std::uint8_t*& pos, std::size_t& remaining,
                                            bool* tooDeep) {
    std::size_t used = 0;
    Nesting nesting;
    auto detail = DecodeAt(type, pos, remaining, used, nesting);
    if (tooDeep != nullptr)
        *tooDeep = nesting.tooDeep;
    // On failure the position and the remaining length stay untouched. On success the used length
    // is at most what remained, so the subtraction cannot wrap.
    if (detail) {
        pos += used;
        remaining -= used;
    }
    return detail;
}

// Encodes twice: once without a buffer for the size, then into a vector of exactly that size.
std::vector<std::uint8_t> EncodeEapDetail(const CEapDetail& detail) {
    std::vector<std::uint8_t> bytes(detail.Encode(nullptr, 0));
    detail.Encode(bytes.data(), bytes.size());
    return bytes;
}
