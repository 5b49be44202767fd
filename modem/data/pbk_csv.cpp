#include "modem/data/pbk_csv.h"

#include "modem/data/gb2312.h"
#include "modem/data/phonebook_item.h"
#include "platform/latin1.h"

#include <QFile>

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
constexpr int kGbTextBytes = 256;    // 255 bytes of GB2312 and the zero
constexpr int kShortTextChars = 15;  // name parts and company on import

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

std::string ColumnText(const PhoneBookItem& item, const TextColumn& c) {
    switch (c.source) {
    case Source::Name:
        return LimitedGb2312(item.GetName());
    case Source::Detail:
        return LimitedGb2312(item.GetDetails().texts[c.detail]);
    case Source::Number:
        return item.GetNumber().digits;
    }
    return std::string();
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

QString ShortGb2312(const std::string& value) {
    char16_t buffer[kShortTextChars + 1];
    const int bytes = Gb2312ToUcs2(buffer, sizeof buffer, value.c_str(), nullptr);
    return QString(reinterpret_cast<const QChar*>(buffer), bytes / 2 - 1);
}

bool ExportFolder(PbkFolder& folder, FILE* file) {
    PbkFolderLock lock(folder);
    for (const PhoneBookItem* item : folder.Contacts()) {
        if (!WritePbkCsvRow(*item, file)) {
            return false;
        }
    }
    for (PbkFolder* sub : folder.Subfolders()) {
        if (!ExportFolder(*sub, file)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string PbkCsvRow(const PhoneBookItem& item) {
    std::string row;
    for (int column = 0; column < kBirthdayColumn; ++column) {
        std::string text;
        for (const TextColumn& c : kTextColumns) {
            if (c.column == column) {
                text = Quoted(ColumnText(item, c));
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
    char birthday[32];
    std::snprintf(birthday, sizeof birthday, "\"%04d-%02d-%02d\",\r\n", d.birthYear, d.birthMonth,
                  d.birthDay);
    return row + birthday;
}

bool WritePbkCsvRow(const PhoneBookItem& item, FILE* file) {
    const std::string row = PbkCsvRow(item);
    return std::fwrite(row.data(), 1, row.size(), file) == row.size();
}

bool PbkFileExport(PbkFolder& folder, FILE* file) {
    return ExportFolder(folder, file);
}

struct PbkCsvReader::Row {
    QString first;
    QString second;
    QString number;
    Advanced_PBItem_Struct details;
};

PbkCsvReader::PbkCsvReader(Sink sink) : m_sink(std::move(sink)), m_row(std::make_unique<Row>()) {}

PbkCsvReader::~PbkCsvReader() = default;

void PbkCsvReader::Feed(std::string_view bytes) {
    for (char c : bytes) {
        m_field += c;
        const bool outsideQuotes = m_nQuotes % 2 == 0;
        if (c == '"') {
            ++m_nQuotes;
        } else if (c == ',' && outsideQuotes && m_bHeaderDone) {
            EndField(std::string_view(m_field).substr(0, m_field.size() - 1));
            m_field.clear();
            ++m_nField;
        } else if (c == '\n' && outsideQuotes) {
            EndRow();
        }
    }
}

void PbkCsvReader::Finish() {
    if (m_bHeaderDone && m_nQuotes % 2 == 0 && (m_nField > 0 || !m_field.empty())) {
        EndRow();
    }
}

void PbkCsvReader::EndField(std::string_view raw) {
    const std::string value = Unquote(raw);
    Advanced_PBItem_Struct& d = m_row->details;
    switch (m_nField) {
    case 1: m_row->second = ShortGb2312(value); break;
    case 3: m_row->first = ShortGb2312(value); break;
    case 5: d.texts[kPbkCompany] = ShortGb2312(value); break;
    case 30: d.texts[kPbkFax] = Gb2312ToQString(value); break;
    case 31: d.texts[kPbkOffice] = Gb2312ToQString(value); break;
    case 37: d.texts[kPbkHome] = Gb2312ToQString(value); break;
    case 40: m_row->number = twl::AnsiToQString(value); break;
    case 51: d.texts[kPbkEmail] = Gb2312ToQString(value); break;
    case kBirthdayColumn: {
        int year = 0, month = 0, day = 0;
        if (std::sscanf(value.c_str(), "%4d-%2d-%2d", &year, &month, &day) == 3 && year > 1900 &&
            month >= 0 && month <= 12 && day >= 0 && day <= 31) {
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
        if (!m_row->first.isEmpty() || !m_row->second.isEmpty()) {
            auto item = std::make_unique<PhoneBookItem>();
            item->SetNameNumber(m_row->first + m_row->second, m_row->number, kPbkNameUcs2);
            item->Details() = m_row->details;
            m_sink(std::move(item));
        }
    }
    m_bHeaderDone = true;
    m_field.clear();
    m_nQuotes = 0;
    m_nField = 0;
    *m_row = Row();
}

int PbkFileImport(const QString& path, PbkFolder& folder, const QString&) {
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (file == nullptr) {
        return kPbkImportCannotOpen;
    }
    PbkCsvReader reader([&folder](std::unique_ptr<PhoneBookItem> item) {
        PbkFolderLock lock(folder);
        folder.Append(std::move(item));
    });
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
    if (failed) {
        return total == 0 ? kPbkImportCannotOpen : kPbkImportOk;
    }
    reader.Finish();
    return kPbkImportOk;
}
