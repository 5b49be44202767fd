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
//
// NumberNameIndex: the phonebook's contacts by number, what turns the
// numbers of messages into names without walking the phonebook per number.

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

class FolderStore;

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

// Contact names by number under a phonebook root. A number is keyed as
// NumberKey gives it ("+886" taken as "0"); of several contacts with one key
// the first in the phonebook's order (a folder's contacts, then each
// subfolder in turn, depth first) names it. Each kind of look-up (Find,
// FindByTail) has its own tables, built on its first look-up and again on
// its first look-up after the tree's membership or any
// contact's name or number changed, so it always answers as a walk of the
// phonebook would. Safe to call from any thread.
class NumberNameIndex {
public:
    explicit NumberNameIndex(const FolderStore& root) : root_(root) {}
    NumberNameIndex(const NumberNameIndex&) = delete;
    NumberNameIndex& operator=(const NumberNameIndex&) = delete;

    // The name of the first contact whose number has number's key; false
    // (name untouched) when no contact has it.
    bool Find(const QString& number, QString& name) const;
    // How numbers are compared: a leading "+886" stands for "0".
    static QString NumberKey(const QString& number);

    // The name of the first contact whose number matches a caller's number:
    // a number of at most kTailDigits characters must be the contact's whole
    // number; a longer one matches a contact whose number is longer too and
    // ends in the same kTailDigits characters (so national and international
    // forms meet). Letters match either case. False (name untouched) when no
    // contact matches.
    bool FindByTail(const QString& number, QString& name) const;
    static constexpr int kTailDigits = 7;
    // Changes whenever a look-up may answer otherwise than before (the
    // tree's membership or a contact's name or number changed).
    uint64_t Revision() const;

private:
    // Builds Find's table (byTail false) or FindByTail's two.
    void BuildIfStale(bool byTail) const;

    // When a kind of table was last built: the revisions it answers for.
    struct Built {
        bool done = false;
        uint64_t tree = 0;
        uint64_t contacts = 0;
    };

    const FolderStore& root_;
    mutable std::mutex mutex_;
    mutable Built namesBuilt_;
    mutable Built tailsBuilt_;
    mutable QHash<QString, QString> names_;
    // Case-folded: whole numbers of at most kTailDigits characters, and the
    // last kTailDigits characters of longer ones.
    mutable QHash<QString, QString> shortNumbers_;
    mutable QHash<QString, QString> tails_;
};
