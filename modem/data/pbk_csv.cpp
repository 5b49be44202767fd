#include "modem/data/pbk_csv.h"

#include "modem/data/gb2312.h"
#include "modem/data/phonebook_item.h"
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

PbkCsvEncoding DetectPbkCsvEncoding(std::string_view bytes) {
    if (bytes.substr(0, kPbkUtf8Bom.size()) == kPbkUtf8Bom) {
        return PbkCsvEncoding::Utf8;
    }
    bool high = false;
    for (const char c : bytes) {
        high = high || static_cast<unsigned char>(c) >= 0x80;
    }
    if (!high) {
        return PbkCsvEncoding::Gb2312;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? PbkCsvEncoding::Gb2312 : PbkCsvEncoding::Utf8;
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
    QString first;
    QString second;
    QString number;
    Advanced_PBItem_Struct details;
};

PbkCsvReader::PbkCsvReader(Sink sink, PbkCsvEncoding encoding)
    : m_sink(std::move(sink)), m_encoding(encoding), m_row(std::make_unique<Row>()) {}

PbkCsvReader::~PbkCsvReader() = default;

QString PbkCsvReader::Text(const std::string& value) const {
    if (m_encoding == PbkCsvEncoding::Utf8) {
        return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    }
    return Gb2312ToQString(value);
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
        m_field += c;
        const bool outsideQuotes = m_nQuotes % 2 == 0;
        if (c == '"') {
            ++m_nQuotes;
        } else if (c == ',' && outsideQuotes && m_bHeaderDone) {
            EndField(std::string_view(m_field).substr(0, m_field.size() - 1));
            m_field.clear();
            ++m_nField;
        } else if (c == '\n') {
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
    if (!value.empty() && value.find_first_not_of(" \t\r\n") != std::string::npos) {
        m_bRowHasText = true;
    }
    Advanced_PBItem_Struct& d = m_row->details;
    switch (m_nField) {
    case 1: m_row->second = Text(value); break;
    case 3: m_row->first = Text(value); break;
    case 5: d.texts[kPbkCompany] = Text(value); break;
    case 30: d.texts[kPbkFax] = Text(value); break;
    case 31: d.texts[kPbkOffice] = Text(value); break;
    case 37: d.texts[kPbkHome] = Text(value); break;
    case 40:
        m_row->number = m_encoding == PbkCsvEncoding::Utf8 ? Text(value) : twl::AnsiToQString(value);
        break;
    case 51: d.texts[kPbkEmail] = Text(value); break;
    case kBirthdayColumn: {
        int year = 0, month = 0, day = 0;
        // The years the contact editor takes (1900 on) are kept.
        if (ParsePbkDate(value, year, month, day) && year >= 1900) {
            d.birthYear = static_cast<uint16_t>(year);
            d.birthMonth = static_cast<uint8_t>(month);
            d.birthDay = static_cast<uint8_t>(day);
        }
        break;
    }
    default: break;
    }
}

void PbkCsvReader::EndRow() {
    if (m_bHeaderDone) {
        // A row whose last value has no comma after it (as other programs
        // write them) still delivers that value.
        std::string_view last(m_field);
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) {
            last.remove_suffix(1);
        }
        if (!last.empty()) {
            EndField(last);
        }
        // A contact needs a name or a number, as in the contact editor.
        if (!m_row->first.isEmpty() || !m_row->second.isEmpty() || !m_row->number.isEmpty()) {
            auto item = std::make_unique<PhoneBookItem>();
            item->SetNameNumber(JoinNameParts(m_row->first, m_row->second), m_row->number, kPbkNameUcs2);
            item->Details() = m_row->details;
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
    // First pass: the encoding. A file with a byte of 0x80 or above that is
    // valid UTF-8 throughout is UTF-8 (GB2312 text almost never is).
    PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312;
    {
        QStringDecoder utf8(QStringDecoder::Utf8);
        bool high = false;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            for (size_t i = 0; i < n && !high; ++i) {
                high = static_cast<unsigned char>(buffer[i]) >= 0x80;
            }
            const QString decoded = utf8(QByteArrayView(buffer, static_cast<qsizetype>(n)));
        }
        if (high && !utf8.hasError()) {
            encoding = PbkCsvEncoding::Utf8;
        }
        std::clearerr(file);
        std::rewind(file);
    }
    int read = 0;
    PbkCsvReader reader(
        [&folder, &read](std::unique_ptr<PhoneBookItem> item) {
            PbkFolderLock lock(folder);
            folder.Append(std::move(item));
            ++read;
        },
        encoding);
    char buffer[4096];
    size_t total = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        reader.Feed(std::string_view(buffer, n));
        total += n;
    }
    // A read error (a directory, a failing disk) keeps the rows completed so
    // far but not a row it cut short; with nothing read the file is unreadable.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!failed) {
        reader.Finish();
    }
    if (counts) {
        counts->read = read;
        counts->refused = reader.Refused();
        counts->badLine = reader.BadLine();
    }
    if (failed) {
        return total == 0 ? kPbkImportCannotOpen : kPbkImportOk;
    }
    return kPbkImportOk;
}
