#include "modem/data/pbk_csv.h"

#include "modem/data/gb2312.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/at_args.h"
#include "platform/latin1.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>

namespace {

// One text column of the row layout and where its text comes from.
enum class Source { Name, Detail, Number };

struct TextColumn {
    int column;
    Source source;
    int detail;  // for Source::Detail
};

constexpr TextColumn kTextColumns[] = {
    {1, Source::Name, 0},           {5, Source::Detail, kPbkCompany},
    {30, Source::Detail, kPbkFax},  {31, Source::Detail, kPbkOffice},
    {37, Source::Detail, kPbkHome}, {40, Source::Number, 0},
    {51, Source::Detail, kPbkEmail},
};

constexpr int kEmptyQuotedColumns[] = {0, 3};
constexpr int kBirthdayColumn = 74;
constexpr int kGbTextBytes = kPbkGbTextBytes + 1;  // and the zero

// The text between double quotes, any double quote in it doubled.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::string LimitedGb2312(const QString& text) {
    const std::u16string units = text.toStdU16String();
    char buffer[kGbTextBytes];
    const int bytes = Ucs2ToGb2312(buffer, sizeof buffer, units.c_str(), nullptr);
    return std::string(buffer, static_cast<size_t>(bytes - 1));
}

std::string EncodedText(const QString& text, PbkCsvEncoding encoding) {
    if (encoding == PbkCsvEncoding::Utf8)
        return text.toStdString();
    return LimitedGb2312(text);
}

// The text of a name or detail column (not the number's).
QString SourceText(const PhoneBookItem& item, const TextColumn& c) {
    return c.source == Source::Name ? item.GetName() : item.GetDetails().texts[c.detail];
}

std::string ColumnText(const PhoneBookItem& item, const TextColumn& c, PbkCsvEncoding encoding) {
    if (c.source != Source::Number)
        return EncodedText(SourceText(item, c), encoding);
    if (encoding == PbkCsvEncoding::Utf8)
        return twl::AnsiToQString(item.GetNumber().digits).toStdString();
    return item.GetNumber().digits;
}

bool IsIdeographic(QChar c) {
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul: return true;
    default: return false;
    }
}

QString JoinNameParts(const QString& first, const QString& second) {
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    if ((IsIdeographic(first.back()) && IsIdeographic(second.front())) || first.back().isSpace() ||
        second.front().isSpace())
        return first + second;
    return first + QLatin1Char(' ') + second;
}

// Windows-1252 from 0x80 to 0x9F (0 where the code page has no character);
// from 0xA0 on it is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Windows-1252 text; bad counts the bytes the code page has no character for.
QString FromCp1252(std::string_view bytes, int& bad) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char16_t u = b;
        if (b >= 0x80 && b < 0xA0) {
            u = kCp1252High[b - 0x80];
            if (u == 0) {
                u = 0xFFFD;
                ++bad;
            }
        }
        out += QChar(u);
    }
    return out;
}

// The bytes of GB2312 text that are part of no GB2312 code. The pair 0xFF
// 0xFF is the export's mark for a character outside GB2312, and is read.
int Gb2312BadBytes(std::string_view bytes) {
    int bad = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            continue;
        }
        if (i + 1 < bytes.size()) {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            if (b == 0xFF && t == 0xFF) {
                ++i;
                continue;
            }
            if (b >= 0xA1 && b <= 0xF7 && t >= 0xA1 && t <= 0xFE) {
                const char pair[3] = {static_cast<char>(b), static_cast<char>(t), 0};
                char16_t unit[2] = {};
                Gb2312ToUcs2(unit, sizeof unit, pair, nullptr);
                if (unit[0] != 0xFFFF) {
                    ++i;
                    continue;
                }
            }
        }
        ++bad;
    }
    return bad;
}

bool IsValidUtf8(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !utf8.hasError();
}

// Column titles as address books and spreadsheets write them (lower case).
struct TitleField {
    const char* title;
    PbkCsvReader::Field field;
};
using F = PbkCsvReader::Field;
constexpr TitleField kTitles[] = {
    {"first name", F::Given},        {"given name", F::Given},         {"firstname", F::Given},
    {"middle name", F::Middle},      {"additional name", F::Middle},   {"last name", F::Family},
    {"family name", F::Family},      {"surname", F::Family},           {"lastname", F::Family},
    {"name", F::Full},               {"full name", F::Full},           {"display name", F::Full},
    {"mobile phone", F::Mobile},     {"mobile", F::Mobile},            {"mobile number", F::Mobile},
    {"cell phone", F::Mobile},       {"cellular phone", F::Mobile},    {"phone", F::Phone},
    {"primary phone", F::Phone},     {"telephone", F::Phone},          {"phone number", F::Phone},
    {"phone 1 - value", F::Phone},   {"home phone", F::Home},          {"business phone", F::Office},
    {"work phone", F::Office},       {"office phone", F::Office},      {"business fax", F::Fax},
    {"fax", F::Fax},                 {"company", F::Company},          {"organization", F::Company},
    {"organisation", F::Company},    {"organization 1 - name", F::Company},
    {"e-mail address", F::Email},    {"email address", F::Email},      {"e-mail", F::Email},
    {"email", F::Email},             {"e-mail 1 - value", F::Email},   {"birthday", F::Birthday},
    {"date of birth", F::Birthday},
};

F FieldOfTitle(const QString& title) {
    const QString t = title.simplified().toLower();
    for (const TitleField& f : kTitles) {
        if (t == QLatin1String(f.title)) {
            return f.field;
        }
    }
    return F::None;
}

// The contact file's own columns.
std::vector<F> FixedFields() {
    std::vector<F> fields(kPbkCsvColumns, F::None);
    fields[1] = F::Given;
    fields[3] = F::Family;
    fields[5] = F::Company;
    fields[30] = F::Fax;
    fields[31] = F::Office;
    fields[37] = F::Home;
    fields[40] = F::Mobile;
    fields[51] = F::Email;
    fields[kBirthdayColumn] = F::Birthday;
    return fields;
}

// The value of a field: a quoted value loses its quotes and has its doubled
// quotes undone; any other value is taken as it stands.
std::string Unquote(std::string_view raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
        return std::string(raw);
    }
    std::string out;
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') {
            ++i;
        }
    }
    return out;
}

bool ExportFolder(PbkFolder& folder, FILE* file, PbkCsvEncoding encoding, int* written) {
    PbkFolderLock lock(folder);
    for (const PhoneBookItem* item : folder.Contacts()) {
        if (!WritePbkCsvRow(*item, file, encoding)) {
            return false;
        }
        if (written) {
            ++*written;
        }
    }
    for (PbkFolder* sub : folder.Subfolders()) {
        if (!ExportFolder(*sub, file, encoding, written)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParsePbkDate(std::string_view text, int& year, int& month, int& day) {
    // Year, month and day, each all digits, split by one '-' or one '/'.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    int parts[3] = {};
    int part = 0;
    int digits = 0;
    char separator = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > (part == 0 ? 4 : 2)) {
                return false;
            }
            parts[part] = parts[part] * 10 + (c - '0');
        } else if ((c == '-' || c == '/') && digits > 0 && part < 2 && (separator == 0 || c == separator)) {
            separator = c;
            ++part;
            digits = 0;
        } else {
            return false;
        }
    }
    if (part != 2 || digits == 0 || parts[1] > 12 || parts[2] > 31) {
        return false;
    }
    year = parts[0];
    month = parts[1];
    day = parts[2];
    return true;
}

bool PbkFitsGb2312(const QString& text) {
    const std::string gb = QStringToGb2312(text);
    return gb.size() <= static_cast<size_t>(kPbkGbTextBytes) && Gb2312ToQString(gb) == text;
}

void PbkEncodingScan::Add(const QString& text) {
    if (!m_bFits) {
        return;
    }
    if (!PbkFitsGb2312(text)) {
        m_bFits = false;
        return;
    }
    const std::string gb = QStringToGb2312(text);
    if (std::none_of(gb.begin(), gb.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return;
    }
    m_bHigh = true;
    if (m_bUtf8) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(QByteArrayView(gb.data(), static_cast<qsizetype>(gb.size())));
        m_bUtf8 = !utf8.hasError();
    }
}

void PbkEncodingScan::Add(const PhoneBookItem& item) {
    for (const TextColumn& c : kTextColumns) {
        if (c.source != Source::Number) {
            Add(SourceText(item, c));
        }
    }
    // The number is written as it is stored: only ASCII reads the same in both.
    for (const char c : item.GetNumber().digits) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            m_bFits = false;
        }
    }
}

void PbkEncodingScan::Add(PbkFolder& folder) {
    PbkFolderLock lock(folder);
    for (const PhoneBookItem* item : folder.Contacts()) {
        Add(*item);
    }
    for (PbkFolder* sub : folder.Subfolders()) {
        Add(*sub);
    }
}

PbkCsvEncoding PbkEncodingScan::Encoding() const {
    return m_bFits && !(m_bHigh && m_bUtf8) ? PbkCsvEncoding::Gb2312 : PbkCsvEncoding::Utf8;
}

const char* PbkCsvEncodingName(PbkCsvEncoding encoding) {
    switch (encoding) {
    case PbkCsvEncoding::Gb2312: return "GB2312";
    case PbkCsvEncoding::Utf8: return "UTF-8";
    case PbkCsvEncoding::Windows1252: return "Windows-1252";
    case PbkCsvEncoding::Utf16Le:
    case PbkCsvEncoding::Utf16Be: return "UTF-16";
    }
    return "";
}

PbkCsvEncoding DetectPbkCsvEncoding(std::string_view bytes) {
    if (bytes.substr(0, kPbkUtf8Bom.size()) == kPbkUtf8Bom) {
        return PbkCsvEncoding::Utf8;
    }
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        return PbkCsvEncoding::Utf16Le;
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        return PbkCsvEncoding::Utf16Be;
    }
    // Without a mark: text of Latin letters in UTF-16 has a zero byte in
    // every other place.
    const std::string_view start = bytes.substr(0, 512);
    int zeroEven = 0, zeroOdd = 0;
    for (size_t i = 0; i < start.size(); ++i) {
        if (start[i] == '\0') {
            ++(i % 2 ? zeroOdd : zeroEven);
        }
    }
    const int pairs = static_cast<int>(start.size() / 2);
    if (pairs > 0 && zeroOdd * 2 > pairs && zeroEven * 8 < pairs) {
        return PbkCsvEncoding::Utf16Le;
    }
    if (pairs > 0 && zeroEven * 2 > pairs && zeroOdd * 8 < pairs) {
        return PbkCsvEncoding::Utf16Be;
    }
    if (IsValidUtf8(bytes)) {
        return PbkCsvEncoding::Utf8;
    }
    const int gbBad = Gb2312BadBytes(bytes);
    if (gbBad == 0) {
        return PbkCsvEncoding::Gb2312;
    }
    int cpBad = 0;
    FromCp1252(bytes, cpBad);
    return cpBad <= gbBad ? PbkCsvEncoding::Windows1252 : PbkCsvEncoding::Gb2312;
}

std::string PbkCsvToReaderBytes(std::string_view bytes, PbkCsvEncoding encoding) {
    if (encoding != PbkCsvEncoding::Utf16Le && encoding != PbkCsvEncoding::Utf16Be) {
        return std::string(bytes);
    }
    const bool le = encoding == PbkCsvEncoding::Utf16Le;
    if (bytes.substr(0, 2) == (le ? "\xFF\xFE" : "\xFE\xFF")) {
        bytes.remove_prefix(2);
    }
    // A unit that is no character (a surrogate without its pair, the odd
    // byte of a file cut short) becomes a byte UTF-8 never holds, so that
    // the row it stands in is refused rather than imported garbled or cut.
    const auto unitAt = [&](size_t k) {
        const auto b0 = static_cast<unsigned char>(bytes[k]), b1 = static_cast<unsigned char>(bytes[k + 1]);
        return static_cast<char16_t>(le ? b0 | b1 << 8 : b0 << 8 | b1);
    };
    std::string out(kPbkUtf8Bom);
    QString run;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t u = i + 1 < bytes.size() ? unitAt(i) : 0xDC00;
        if (QChar::isHighSurrogate(u) && i + 3 < bytes.size() && QChar::isLowSurrogate(unitAt(i + 2))) {
            run += QChar(u);
            run += QChar(unitAt(i + 2));
            i += 2;
        } else if (QChar::isSurrogate(u)) {
            out += run.toStdString();
            out += '\xFF';
            run.clear();
        } else {
            run += QChar(u);
        }
    }
    out += run.toStdString();
    return out;
}

QString PbkNumberAsWritten(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    QString number;
    for (const QChar c : text) {
        if (!c.isSpace() && c != u'(' && c != u')' && c != u'-' && c != u'/' && c != u'.') {
            number += c;
        }
    }
    const std::string narrow = number.toStdString();
    return !narrow.empty() && IsDialText(narrow) && narrow.find('+', 1) == std::string::npos ? number
                                                                                             : text;
}

std::string PbkCsvRow(const PhoneBookItem& item, PbkCsvEncoding encoding) {
    std::string row;
    for (int column = 0; column < kBirthdayColumn; ++column) {
        std::string text;
        for (const TextColumn& c : kTextColumns) {
            if (c.column == column) {
                text = Quoted(ColumnText(item, c, encoding));
            }
        }
        for (int empty : kEmptyQuotedColumns) {
            if (empty == column) {
                text = "\"\"";
            }
        }
        row += text + ',';
    }
    const Advanced_PBItem_Struct& d = item.GetDetails();
    if (d.birthYear == 0 && d.birthMonth == 0 && d.birthDay == 0) {
        return row + "\"\",\r\n";
    }
    char birthday[32];
    std::snprintf(birthday, sizeof birthday, "\"%04d-%02d-%02d\",\r\n", d.birthYear, d.birthMonth,
                  d.birthDay);
    return row + birthday;
}

bool WritePbkCsvRow(const PhoneBookItem& item, FILE* file, PbkCsvEncoding encoding) {
    const std::string row = PbkCsvRow(item, encoding);
    return std::fwrite(row.data(), 1, row.size(), file) == row.size();
}

bool PbkFileExport(PbkFolder& folder, FILE* file, PbkCsvEncoding encoding, int* written) {
    return ExportFolder(folder, file, encoding, written);
}

struct PbkCsvReader::Row {
    QString given;   // the contact file's own layout: column 1, the name's second part
    QString middle;
    QString family;  // the contact file's own layout: column 3, the name's first part
    QString full;
    QString mobile;
    QString phone;
    Advanced_PBItem_Struct details;
    bool unreadable = false;  // text the encoding has no character for
};

namespace {

// Cuts a value longer than the import takes, never between the two halves
// of a character outside the basic plane; true when it was cut.
bool CutToImportLimit(QString& text) {
    if (text.size() <= kPbkImportValueChars) {
        return false;
    }
    qsizetype keep = kPbkImportValueChars;
    if (text.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    text.truncate(keep);
    return true;
}

}  // namespace

PbkCsvReader::PbkCsvReader(Sink sink, PbkCsvEncoding encoding)
    : m_sink(std::move(sink)), m_encoding(encoding), m_row(std::make_unique<Row>()) {}

PbkCsvReader::~PbkCsvReader() = default;

QString PbkCsvReader::Text(const std::string& value) const {
    int bad = 0;
    QString text;
    switch (m_encoding) {
    case PbkCsvEncoding::Windows1252: text = FromCp1252(value, bad); break;
    case PbkCsvEncoding::Gb2312:
        bad = Gb2312BadBytes(value);
        text = Gb2312ToQString(value);
        break;
    default: {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())));
        bad = utf8.hasError() ? 1 : 0;
        break;
    }
    }
    // A NUL is no text in any encoding a contact file is written in.
    if (bad > 0 || value.find('\0') != std::string::npos) {
        m_row->unreadable = true;
    }
    return text;
}

void PbkCsvReader::Feed(std::string_view bytes) {
    if (!m_bHeadDone) {
        // Hold the first bytes until they show whether the mark is there.
        const size_t take = std::min(bytes.size(), kPbkUtf8Bom.size() - m_head.size());
        m_head.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (m_head.size() < kPbkUtf8Bom.size() && kPbkUtf8Bom.substr(0, m_head.size()) == m_head) {
            return;
        }
        m_bHeadDone = true;
        std::string head = std::move(m_head);
        m_head.clear();
        if (head == kPbkUtf8Bom) {
            m_encoding = PbkCsvEncoding::Utf8;
        } else {
            FeedRows(head);
        }
    }
    FeedRows(bytes);
}

void PbkCsvReader::FeedRows(std::string_view bytes) {
    for (char c : bytes) {
        const bool outsideQuotes = m_nQuotes % 2 == 0;
        // CR LF is one line end: the CR ended the line (and outside quotes
        // the row) already.
        const bool lfAfterCr = c == '\n' && m_bAfterCr;
        m_bAfterCr = c == '\r';
        if (lfAfterCr && outsideQuotes) {
            continue;
        }
        m_field += c;
        if (c == '"') {
            ++m_nQuotes;
        } else if (c == ',' && outsideQuotes) {
            EndField(std::string_view(m_field).substr(0, m_field.size() - 1));
            m_field.clear();
            ++m_nField;
        } else if ((c == '\n' && !lfAfterCr) || c == '\r') {
            ++m_nLine;
            if (outsideQuotes) {
                EndRow();
                m_nRowLine = m_nLine;
            }
        }
    }
}

void PbkCsvReader::Finish() {
    if (!m_bHeadDone) {
        m_bHeadDone = true;
        std::string head = std::move(m_head);
        m_head.clear();
        FeedRows(head);
    }
    if (m_nQuotes % 2 != 0) {
        // A quote that never closed took every later line into its value:
        // that row cannot be read; the rows before it stand.
        m_nBadLine = m_nRowLine;
        return;
    }
    if (m_bHeaderDone && (m_nField > 0 || !m_field.empty())) {
        EndRow();
    }
}

void PbkCsvReader::EndField(std::string_view raw) {
    const std::string value = Unquote(raw);
    if (!m_bHeaderDone) {
        m_header.push_back(value);
        return;
    }
    if (!value.empty() && value.find_first_not_of(" \t\r\n") != std::string::npos) {
        m_bRowHasText = true;
    }
    const Field field = m_nField >= 0 && static_cast<size_t>(m_nField) < m_fields.size()
                            ? m_fields[static_cast<size_t>(m_nField)]
                            : Field::None;
    if (field == Field::None) {
        return;
    }
    Row& r = *m_row;
    Advanced_PBItem_Struct& d = r.details;
    // The first column of a kind with a value holds. The contact file's own
    // columns are taken as they stand; others lose the spaces around them.
    const auto set = [&](QString& target) {
        if (target.isEmpty()) {
            target = m_layout == Layout::Named ? Text(value).trimmed() : Text(value);
        }
    };
    switch (field) {
    case Field::Given: set(r.given); break;
    case Field::Middle: set(r.middle); break;
    case Field::Family: set(r.family); break;
    case Field::Full: set(r.full); break;
    case Field::Mobile: set(r.mobile); break;
    case Field::Phone: set(r.phone); break;
    case Field::Home: set(d.texts[kPbkHome]); break;
    case Field::Office: set(d.texts[kPbkOffice]); break;
    case Field::Fax: set(d.texts[kPbkFax]); break;
    case Field::Company: set(d.texts[kPbkCompany]); break;
    case Field::Email: set(d.texts[kPbkEmail]); break;
    case Field::Birthday: {
        int year = 0, month = 0, day = 0;
        // The years the contact editor takes (1900 on) are kept.
        if (d.birthYear == 0 && ParsePbkDate(value, year, month, day) && year >= 1900) {
            d.birthYear = static_cast<uint16_t>(year);
            d.birthMonth = static_cast<uint8_t>(month);
            d.birthDay = static_cast<uint8_t>(day);
        }
        break;
    }
    case Field::None: break;
    }
}

PbkCsvReader::Layout PbkColumnLayout(const std::vector<QString>& titles, std::vector<PbkCsvReader::Field>* out) {
    using Field = PbkCsvReader::Field;
    using Layout = PbkCsvReader::Layout;
    std::vector<Field> fields;
    bool name = false;
    bool number = false;
    for (const QString& title : titles) {
        const Field f = FieldOfTitle(title);
        name = name || f == Field::Given || f == Field::Family || f == Field::Full;
        number = number || f == Field::Mobile || f == Field::Phone || f == Field::Home || f == Field::Office;
        fields.push_back(f);
    }
    const std::vector<Field> fixed = FixedFields();
    Layout layout = name && number ? Layout::Named : Layout::Unnamed;
    if (layout == Layout::Named && fields.size() >= fixed.size()) {
        bool own = true;
        for (size_t i = 0; i < fixed.size() && own; ++i) {
            own = fixed[i] == Field::None || fields[i] == fixed[i];
        }
        layout = own ? Layout::Own : Layout::Named;
    }
    if (out) {
        *out = layout == Layout::Named ? std::move(fields) : fixed;
    }
    return layout;
}

void PbkCsvReader::EndHeader() {
    std::vector<QString> titles;
    for (const std::string& title : m_header) {
        titles.push_back(Text(title));
    }
    m_layout = PbkColumnLayout(titles, &m_fields);
    m_header.clear();
}

void PbkCsvReader::EndRow() {
    // A row whose last value has no comma after it (as other programs
    // write them) still delivers that value.
    std::string_view last(m_field);
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) {
        last.remove_suffix(1);
    }
    if (!last.empty() || !m_bHeaderDone) {
        EndField(last);
    }
    if (!m_bHeaderDone) {
        EndHeader();
    } else {
        const Row& r = *m_row;
        // The family name first, as the contact file's own columns are read,
        // whatever the layout.
        QString given = r.given;
        if (!r.middle.isEmpty()) {
            given = given.isEmpty() ? r.middle : given + QLatin1Char(' ') + r.middle;
        }
        const QString name = r.full.isEmpty() ? JoinNameParts(r.family, given) : r.full;
        const Advanced_PBItem_Struct& d = r.details;
        QString number = r.mobile;
        for (const QString* other : {&r.phone, &d.texts[kPbkHome], &d.texts[kPbkOffice]}) {
            if (number.isEmpty() && m_layout == Layout::Named) {
                number = *other;
            }
        }
        number = PbkNumberAsWritten(number);
        QString shown = name;
        Advanced_PBItem_Struct details = r.details;
        // A value longer than the program's own files hold is cut there.
        bool cut = CutToImportLimit(shown);
        cut = CutToImportLimit(number) || cut;
        for (QString& text : details.texts) {
            cut = CutToImportLimit(text) || cut;
        }
        if (r.unreadable) {
            // Text the file's encoding has no character for: not imported
            // garbled, but refused and counted.
            ++m_nRefused;
        } else if (!name.isEmpty() || !number.isEmpty()) {
            // A contact needs a name or a number, as in the contact editor.
            auto item = std::make_unique<PhoneBookItem>();
            item->SetNameNumber(shown, number, kPbkNameUcs2);
            item->Details() = std::move(details);
            m_nCut += cut ? 1 : 0;
            m_sink(std::move(item));
        } else if (m_bRowHasText) {
            ++m_nRefused;
        }
    }
    m_bHeaderDone = true;
    m_bRowHasText = false;
    m_field.clear();
    m_nQuotes = 0;
    m_nField = 0;
    *m_row = Row();
}

int PbkFileImport(const QString& path, PbkFolder& folder, const QString&, PbkImportCounts* counts) {
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (file == nullptr) {
        return kPbkImportCannotOpen;
    }
    // The whole file first: its encoding is found from all of it.
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
    }
    // A read error (a directory, a failing disk) keeps the rows completed so
    // far but not a row it cut short; with nothing read the file is unreadable.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed && bytes.empty()) {
        return kPbkImportCannotOpen;
    }
    const PbkCsvEncoding encoding = DetectPbkCsvEncoding(bytes);
    const bool utf16 = encoding == PbkCsvEncoding::Utf16Le || encoding == PbkCsvEncoding::Utf16Be;
    int read = 0;
    PbkCsvReader reader(
        [&folder, &read](std::unique_ptr<PhoneBookItem> item) {
            PbkFolderLock lock(folder);
            folder.Append(std::move(item));
            ++read;
        },
        utf16 ? PbkCsvEncoding::Utf8 : encoding);
    reader.Feed(PbkCsvToReaderBytes(bytes, encoding));
    if (!failed) {
        reader.Finish();
    }
    if (counts) {
        counts->read = read;
        counts->refused = reader.Refused();
        counts->cut = reader.Cut();
        counts->badLine = reader.BadLine();
        counts->encoding = encoding;
    }
    return kPbkImportOk;
}
