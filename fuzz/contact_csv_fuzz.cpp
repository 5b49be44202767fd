// The contact file: rows read from any bytes, fed in any pieces, and the
// row of a contact written from any texts. Pieces never change what is
// read, and a row read back and written again settles at once.

#include "fuzz/fuzz_check.h"
#include "modem/data/pbk_csv.h"
#include "modem/data/phonebook_item.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using twl::fuzz::Input;

const std::string kHeader = "\"Title\",\"First Name\"\r\n";

std::vector<std::string> ReadRows(const std::string& bytes, const std::vector<size_t>& cuts) {
    std::vector<std::string> rows;
    PbkCsvReader reader([&rows](std::unique_ptr<PhoneBookItem> item) { rows.push_back(PbkCsvRow(*item)); });
    size_t at = 0;
    for (const size_t cut : cuts) {
        if (cut <= at || cut >= bytes.size())
            continue;
        reader.Feed(std::string_view(bytes).substr(at, cut - at));
        at = cut;
    }
    reader.Feed(std::string_view(bytes).substr(at));
    reader.Finish();
    return rows;
}

// A contact's row read back is the contact (up to what the import cuts:
// name parts and company are read to 15 characters), so a row read and
// written once more stays the same row.
void CheckRowFixedPoint(const std::string& written) {
    std::vector<std::string> back = ReadRows(kHeader + written, {});
    FUZZ_CHECK(back.size() <= 1);
    if (back.empty())
        return;
    const std::string row = back[0];
    back = ReadRows(kHeader + row, {});
    FUZZ_CHECK(back.size() == 1, "a row read back as %zu contacts", back.size());
    FUZZ_CHECK(back[0] == row, "row\n%s\nread and written again as\n%s", row.c_str(), back[0].c_str());
}

QString Text(Input& in) {
    const std::string bytes = in.ShortString();
    QString out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]))));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    if (in.Byte() & 1) {
        // A contact from texts of any characters.
        PhoneBookItem item;
        const QString name = Text(in);
        const QString number = Text(in);
        item.SetNameNumber(name, number, 0);
        Advanced_PBItem_Struct& d = item.Details();
        for (const int i : {kPbkHome, kPbkCompany, kPbkEmail, kPbkOffice, kPbkFax})
            d.texts[i] = Text(in);
        d.birthYear = in.U16();
        d.birthMonth = in.Byte();
        d.birthDay = in.Byte();
        const std::string row = PbkCsvRow(item);
        FUZZ_CHECK(row.size() >= 2 && row.compare(row.size() - 2, 2, "\r\n") == 0);
        if (!item.GetName().isEmpty())
            CheckRowFixedPoint(row);
        return 0;
    }
    // A file's bytes, read whole and in pieces.
    std::vector<size_t> cuts;
    for (int n = in.Byte() % 8; n > 0; --n)
        cuts.push_back(in.U16());
    std::sort(cuts.begin(), cuts.end());
    const std::string bytes = in.Rest();
    const std::vector<std::string> whole = ReadRows(bytes, {});
    FUZZ_CHECK(ReadRows(bytes, cuts) == whole, "pieces changed the contacts read");
    for (const std::string& row : whole)
        CheckRowFixedPoint(row);
    return 0;
}
