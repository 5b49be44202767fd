#pragma once
// Two small keyed tables of the document and the phonebook.
//
// NameIndex: from a name to a first-in, first-out list of 32-bit values; the
// phonebook's free-location index (storage name -> free locations). Names
// order by their UTF-16 code units (case-sensitive, no locale). A name whose
// list has run empty stays a key.
//
// NamedIntMap: a name and an ordered map of 32-bit signed keys to values;
// the message page's read-state table, saved in the data file.

#include <QString>

#include <cstdint>
#include <deque>
#include <map>

class NameIndex {
public:
    NameIndex() = default;
    virtual ~NameIndex() = default;

    void Add(const QString& name, uint32_t value);
    // Takes the oldest value of the name: 1 with value set, or 0 with value
    // untouched when the name is unknown or its list is empty.
    int Take(const QString& name, uint32_t& value);
    void Clear() { map_.clear(); }
    bool IsEmpty() const { return map_.empty(); }
    // Values still held under the name.
    int Count(const QString& name) const;

private:
    struct Utf16Less {
        bool operator()(const QString& a, const QString& b) const {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        }
    };
    std::map<QString, std::deque<uint32_t>, Utf16Less> map_;
};

struct NamedIntMap {
    QString name;
    std::map<int32_t, int32_t> pairs;

    // Inserts the pair unless the key is present (the first value stays).
    // True when inserted.
    bool Insert(int32_t key, int32_t value) { return pairs.emplace(key, value).second; }
    void Clear() {
        name.clear();
        pairs.clear();
    }
    bool operator==(const NamedIntMap&) const = default;
};
