// Dial-up profiles, traffic statistics and session records, and their ini files.
#include "managers/dial_store.h"

#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/ini.h"

#include <QFile>
#include <QHash>

#include <algorithm>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kConnectionIni = QStringLiteral("connection.ini");
const QString kSessionsIni = QStringLiteral("SessionRecords.ini");

// The profiles (names, APNs, user names) and the session records are the
// user's own: their files are readable by the user alone, as config.ini and
// the data file are. A file made before is made so too. The ini writer
// keeps a file's mode when it rewrites it.
void KeepPrivate(const QString& file) {
    const QByteArray path = QFile::encodeName(GetConfigPath(file));
    if (path.isEmpty()) return;
    // O_EXCL lets this succeed only when the file does not exist yet, so a new file has mode 0600
    // from its first moment and an existing one is not touched by the open.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // Reached when the file could not be created, mostly because it exists. lstat looks at the
    // entry itself, so a symbolic link is left as it is. The mask drops the rights of group and
    // others and keeps the owner's: 0644 becomes 0600.
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        ::chmod(path.constData(), st.st_mode & 0700) != 0)
        DebugOutW("[PPP Dialup] %ls cannot be made private\n", qUtf16Printable(file));
}
constexpr int kValueChars = 261;  // values are read with at most 260 characters

// The sections connection.ini uses for itself; a profile may not take them.
const char* const kOwnSections[] = {"Default_profile", "Operators", "Statistics"};

// Returns false in every case, so a check can set its message and leave in one statement. The
// caller may pass null when it wants no text.
bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// True for an empty string, which is why an empty APN, number or user name passes the checks below
// while the name needs a test of its own.
bool AllOf(const QString& s, bool (*allowed)(char16_t)) {
    for (QChar c : s)
        if (!allowed(c.unicode())) return false;
    return true;
}

bool ApnChar(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}
bool DialChar(char16_t c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+'; }
// Printable ASCII without quotes and the backslash, which the dial options
// would have to escape (and pppd refuses a single quote there).
bool UserChar(char16_t c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '\\'; }
// Brackets are refused because the name becomes a section header in the ini file. Characters
// beyond ASCII are allowed here, unlike in the APN and the user name.
bool NameChar(char16_t c) { return c >= 0x20 && c != 0x7f && c != '[' && c != ']'; }

// A missing key and an empty value both come back as an empty string. The loops that read numbered
// entries use that as their end mark.
QString Read(const QString& section, const QString& key, const QString& file) {
    QString out;
    GetConfigString(section, key, QString(), out, kValueChars, file);
    return out;
}

uint32_t Now32(int64_t now) { return static_cast<uint32_t>(now); }

// A loaded profile may not take the name (or the section) of one loaded before.
bool AcceptLoaded(const std::vector<DialProfile>& loaded, const QString& name, QString* error) {
    for (const DialProfile& p : loaded)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return Fail(error, QString("A profile named \"%1\" came before it.").arg(p.name));
    return true;
}

// "Session<n>": the sections of the session records file.
QString SessionSection(size_t i) { return QStringLiteral("Session%1").arg(i); }
// Needs at least one digit after the word: "Session12" is a record, "Session" and "Sessions" are
// not. WriteSessions drops whatever this accepts, so a wider test would delete other sections.
bool IsSessionSection(const QString& name) {
    if (!name.startsWith(QLatin1String("Session"), Qt::CaseInsensitive) || name.size() == 7)
        return false;
    for (qsizetype i = 7; i < name.size(); ++i)
        if (!name[i].isDigit()) return false;
    return true;
}

}  // namespace

// Checks a profile before it is added, changed or loaded, and stops at the first rule broken.
// LoadProfiles calls it before the password is read, so the password rule has nothing to refuse
// there.
bool CheckDialProfile(const DialProfile& p, QString* error) {
    const QString& name = p.name;
    if (name.isEmpty()) return Fail(error, "A profile needs a name.");
    if (name.size() > kDialNameMax) return Fail(error, "The profile name is longer than 128 characters.");
    if (!AllOf(name, NameChar)) return Fail(error, "The profile name may not hold [, ] or control characters.");
    if (name.trimmed() != name) return Fail(error, "The profile name may not begin or end with blanks.");
    if (name.startsWith(';') || name.startsWith('"') || name.startsWith('\'') || name.endsWith('"') ||
        name.endsWith('\''))
        return Fail(error, "The profile name may not begin with ; or a quote, nor end with a quote.");
    // Compared without regard to case, as sections are: a profile called "statistics" would share
    // its section with the traffic totals.
    for (const char* own : kOwnSections)
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return Fail(error, QString("\"%1\" is a name the settings file keeps for itself.").arg(name));
    if (p.apn.size() > kDialApnMax || !AllOf(p.apn, ApnChar))
        return Fail(error, "The APN may hold only letters, digits, '.', '-' and '_' (at most 100).");
    if (p.number.size() > kDialNumberMax || !AllOf(p.number, DialChar))
        return Fail(error, "The number may hold only digits, '*', '#' and '+' (at most 40).");
    if (p.username.size() > kDialUserMax || !AllOf(p.username, UserChar))
        return Fail(error, "The user name may hold only printable characters other than quotes and \\.");
    // The settings file trims values, so blanks at either end would not come back.
    if (p.username.trimmed() != p.username)
        return Fail(error, "The user name may not begin or end with blanks.");
    if (p.password.size() > kDialPasswordMax || p.password.contains(QChar(0)))
        return Fail(error, "The password is longer than 255 characters.");
    return true;
}

// Sets to zero the totals of each period that ended between the two times, judged by the local
// calendar and not by elapsed seconds. A minute across midnight starts a new day, while 23 hours
// within one date change nothing. A new month also starts a new week, and a new year starts all
// four periods.
void RollOverTotals(TrafficTotals& t, int64_t reference, int64_t now) {
    time_t r = static_cast<time_t>(reference), n = static_cast<time_t>(now);
    tm a{}, b{};
    localtime_r(&r, &a);
    localtime_r(&n, &b);
    bool day = false, week = false, month = false, year = false;
    if (a.tm_year != b.tm_year) {
        day = week = month = year = true;
    } else if (a.tm_mon != b.tm_mon) {
        day = week = month = true;
    } else if (a.tm_mday != b.tm_mday) {
        day = true;
        // The same Sunday-to-Saturday week: less than 7 days later and no
        // Sunday passed (the weekday did not wrap round).
        int later = b.tm_mday - a.tm_mday;
        // From Tuesday the 10th to Friday the 13th, later is 3 and the weekday goes from 2 to 5,
        // so the week goes on. From Friday the 13th to Monday the 16th, later is 3 again but the
        // weekday falls from 5 to 1, so a new week starts. A date earlier in the month makes later
        // negative and also starts one.
        week = !(later > 0 && later < 7 && b.tm_wday >= a.tm_wday);
    }
    if (day) t.DailyTx = t.DailyRx = 0;
    if (week) t.WeeklyTx = t.WeeklyRx = 0;
    if (month) t.MonthlyTx = t.MonthlyRx = 0;
    if (year) t.YearlyTx = t.YearlyRx = 0;
}

DialStore::DialStore(std::unique_ptr<twl::SecretStore> keyring, std::unique_ptr<twl::SecretStore> userFile)
    : keyring_(std::move(keyring)), userFile_(std::move(userFile)) {}

// ---- profiles ----

void DialStore::LoadProfiles() {
    // Everything is gathered in local lists and swapped in at the end, so other threads see the
    // old profiles or the new ones and no lock is held while files and secret stores are read.
    std::vector<DialProfile> list;
    std::vector<HeldDialProfile> held;
    std::vector<QString> inClear;
    QString def = Read("Default_profile", "name", kConnectionIni);
    // The entries are numbered from 0 without gaps; the first empty one ends the list, and what
    // follows a gap is not read.
    for (int i = 0;; ++i) {
        QString name = Read("Operators", QString::number(i), kConnectionIni);
        if (name.isEmpty()) break;
        DebugOutW("OperatorName = %ls\n", qUtf16Printable(name));
        DialProfile p;
        p.name = name;
        p.apn = Read(name, "apn", kConnectionIni);
        p.number = Read(name, "number", kConnectionIni);
        p.username = Read(name, "username", kConnectionIni);
        const QString stored = Read(name, "password", kConnectionIni);
        // A hand-edited file gets the checks of a profile saved here, so
        // nothing is dialled that could not be saved or dialled as it is. A
        // profile that fails them stays in the file untouched, its password
        // unread.
        QString why;
        // Held profiles count too, so a name that differs from an earlier one only in case is
        // refused whether or not the earlier profile was usable.
        std::vector<DialProfile> before = list;
        for (const HeldDialProfile& h : held) before.push_back(h.profile);
        if (!CheckDialProfile(p, &why) || !AcceptLoaded(before, p.name, &why)) {
            DebugOutW("[PPP Dialup] profile %ls cannot be used: %ls\n", qUtf16Printable(name), qUtf16Printable(why));
            held.push_back({std::move(p), why});
            continue;
        }
        p.password = RevealPassword(name, stored);
        // RevealPassword hands back the stored text itself when it is no marker, so equality with
        // a non-empty value means that the file holds the password in clear.
        if (!p.password.isEmpty() && p.password == stored) inClear.push_back(name);
        list.push_back(std::move(p));
    }
    DebugOutW("Operator count = %d\n", static_cast<int>(list.size()));
    QString heldDefault;
    // A default that names a held profile is remembered apart: callers see no default, yet
    // SaveProfiles can write the name back. One that names no profile at all is dropped.
    if (!std::any_of(list.begin(), list.end(), [&](const DialProfile& p) { return p.name == def; })) {
        if (std::any_of(held.begin(), held.end(), [&](const HeldDialProfile& h) { return h.profile.name == def; }))
            heldDefault = def;
        def.clear();
    }
    // A password an older version saved in clear goes to a secret store now,
    // not at the next change of the profiles.
    for (const QString& name : inClear) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const DialProfile& p) { return p.name == name; });
        // The marker replaces the clear text only after a store has taken the password, so a
        // failure to store it leaves the file's copy in place.
        const std::optional<QString> marker = ProtectPassword(name, it->password);
        if (!marker || !WriteConfigString(name, "password", *marker, kConnectionIni))
            DebugOutW("[PPP Dialup] a password saved in clear stays so for now\n");
    }
    std::lock_guard lock(profileLock_);
    profiles_ = std::move(list);
    defaultName_ = def;
    held_ = std::move(held);
    heldDefault_ = heldDefault;
}

// Works on copies of the lists, then updates the secret stores, replaces the file and forgets old
// passwords, in that order. False can also mean that the file was written but a password could not
// be stored; failure then names the first such profile.
bool DialStore::SaveProfiles(QString* failure) {
    KeepPrivate(kConnectionIni);
    std::vector<DialProfile> list;
    std::vector<HeldDialProfile> held;
    QString def;
    {
        std::lock_guard lock(profileLock_);
        list = profiles_;
        held = held_;
        def = defaultName_;
        // A held default is written back only when the user has chosen no other and the held
        // profile is still there.
        if (def.isEmpty() && std::any_of(held.begin(), held.end(), [&](const HeldDialProfile& h) {
                return h.profile.name == heldDefault_;
            }))
            def = heldDefault_;
    }
    bool ok = true;
    QString what;

    // Profiles deleted or renamed since the file was written lose their
    // section and their saved password; held ones keep both.
    const QString path = GetConfigPath(kConnectionIni);
    std::vector<QString> gone, forget;
    for (int i = 0;; ++i) {
        QString old = Read("Operators", QString::number(i), kConnectionIni);
        if (old.isEmpty()) break;
        bool sameSection = false, sameName = false;
        // Two comparisons, because sections ignore case while passwords are stored under the exact
        // name. Renaming "Home" to "home" keeps the section, which is written anew, but the
        // password kept under "Home" has to go.
        for (const DialProfile& p : list) {
            sameSection |= p.name.compare(old, Qt::CaseInsensitive) == 0;
            sameName |= p.name == old;
        }
        for (const HeldDialProfile& h : held) {
            sameSection |= h.profile.name.compare(old, Qt::CaseInsensitive) == 0;
            sameName |= h.profile.name == old;
        }
        if (!sameSection) gone.push_back(old.trimmed());
        if (!sameName) forget.push_back(old);
    }

    // The whole file in one replace: a kill at any moment leaves either the
    // old profiles or the new ones, never a list cut short.
    std::vector<twl::ProfileSection> sections;
    const auto text = [](const QString& value) { return value.isNull() ? QStringLiteral("") : value; };
    sections.push_back({QStringLiteral("Default_profile"), {{QStringLiteral("name"), text(def)}}});
    twl::ProfileSection operators{QStringLiteral("Operators"), {}};
    // Held profiles are numbered after the usable ones, since the loader stops at a gap: with two
    // usable profiles and one held, the held one becomes entry 2. Only its entry is written here,
    // and its section stays as it is in the file.
    for (size_t i = 0; i < list.size(); ++i) operators.values.emplace_back(QString::number(i), list[i].name);
    for (size_t i = 0; i < held.size(); ++i)
        operators.values.emplace_back(QString::number(list.size() + i), held[i].profile.name);
    sections.push_back(std::move(operators));
    for (const DialProfile& p : list) {
        twl::ProfileSection section{p.name,
                                    {{QStringLiteral("apn"), text(p.apn)},
                                     {QStringLiteral("number"), text(p.number)},
                                     {QStringLiteral("username"), text(p.username)}}};
        // The value written is the marker of the store that took the password, or an empty string
        // when there is none, not the password itself.
        if (const std::optional<QString> marker = ProtectPassword(p.name, p.password)) {
            section.values.emplace_back(QStringLiteral("password"), text(*marker));
        } else if (ok) {
            what = QString("the password of the profile \"%1\" could not be saved").arg(p.name);
            ok = false;
        }
        sections.push_back(std::move(section));
    }
    const auto drop = [&](const QString& name) {
        // The old numbered list goes as a whole. If a shorter list were laid over it, the higher
        // numbers would remain and bring deleted profiles back at the next load.
        if (name.compare(QLatin1String("Operators"), Qt::CaseInsensitive) == 0) return true;
        return std::any_of(gone.begin(), gone.end(),
                           [&](const QString& old) { return old.compare(name, Qt::CaseInsensitive) == 0; });
    };
    if (twl::ReplaceProfileSections(path, drop, sections)) {
        // Only once no profile in the file names them: a kill before leaves
        // the old profiles with their passwords.
        for (const QString& old : forget) ForgetPassword(old);
    } else {
        if (ok) what = QStringLiteral("connection.ini could not be written");
        ok = false;
    }
    if (!ok) {
        DebugOutW("[PPP Dialup] the profiles were not saved whole: %ls\n", qUtf16Printable(what));
        if (failure) *failure = what;
    }
    return ok;
}

// Puts a password into a secret store and returns the text that connection.ini is to hold for it:
// the store's marker, an empty string for no password, or nullopt when no store took it.
std::optional<QString> DialStore::ProtectPassword(const QString& name, const QString& password) {
    {
        std::lock_guard lock(secretsLock_);
        auto kept = unavailable_.find(name);
        if (kept != unavailable_.end()) {
            // A password that could not be read is kept as it is stored
            // until the user gives a new one.
            if (password.isEmpty()) return kept->second.first;
            unavailable_.erase(kept);
        }
    }
    // Reached with an empty password only when none was recorded as unreadable, so the empty value
    // really means no password and any stored copy is removed.
    if (password.isEmpty()) {
        ForgetPassword(name);
        return QString("");
    }
    const std::string key = name.toStdString(), secret = password.toStdString();
    // The keyring is tried first and the user's file is the fallback. A store may be null, as the
    // keyring is when none runs in the session.
    for (twl::SecretStore* store : {keyring_.get(), userFile_.get()}) {
        if (store && store->Store(key, secret)) {
            // Only one store holds it.
            twl::SecretStore* other = store == keyring_.get() ? userFile_.get() : keyring_.get();
            // Without this, a password moved from one store to the other would leave its old copy
            // behind.
            if (other) other->Remove(key);
            return QString::fromStdString(store->Marker());
        }
    }
    DebugOutW("[PPP Dialup] the password of a profile could not be saved\n");
    return std::nullopt;
}

// Turns the value from connection.ini into the password. A marker says which store to ask, and any
// other text is the password itself.
QString DialStore::RevealPassword(const QString& name, const QString& stored) {
    twl::SecretStore* store = nullptr;
    if (stored == QLatin1String(twl::kKeyringMarker)) store = keyring_.get();
    else if (stored == QLatin1String(twl::kUserFileMarker)) store = userFile_.get();
    else return stored;  // written before passwords were protected
    QString why;
    if (!store)
        why = QStringLiteral("no keyring runs in this session");
    else if (auto secret = store->Lookup(name.toStdString()))
        return QString::fromStdString(*secret);
    else if (!store->Available())
        why = QStringLiteral("connection.secrets may be read by others (chmod 600 it)");
    if (!why.isEmpty()) {
        DebugOutW("[PPP Dialup] a saved password is unavailable: %ls\n", qUtf16Printable(why));
        std::lock_guard lock(secretsLock_);
        // The marker is kept with the reason, so that ProtectPassword can write it back unchanged
        // while the user has entered nothing new.
        unavailable_[name] = {stored, why};
    }
    return QString();
}

// Gives a null string when the password was readable or there was none. The reason stays until a
// new password is given or the profile's password is forgotten.
QString DialStore::PasswordUnavailable(const QString& name) const {
    std::lock_guard lock(secretsLock_);
    auto it = unavailable_.find(name);
    return it == unavailable_.end() ? QString() : QStringLiteral("the saved password is unavailable: ") + it->second.second;
}

void DialStore::ForgetPassword(const QString& name) {
    {
        // Held for the map alone and released before the stores are called. ProtectPassword
        // likewise leaves its own locked block before it calls this function, which takes the same
        // lock.
        std::lock_guard lock(secretsLock_);
        unavailable_.erase(name);
    }
    for (twl::SecretStore* store : {keyring_.get(), userFile_.get()})
        if (store) store->Remove(name.toStdString());
}

void DialStore::GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) const {
    std::lock_guard lock(profileLock_);
    profiles = profiles_;
    defaultName = defaultName_;
}

std::vector<HeldDialProfile> DialStore::HeldProfiles() const {
    std::lock_guard lock(profileLock_);
    return held_;
}

// Changes the list in memory only; the file and the secret stores follow when SaveProfiles runs.
// On failure the list is unchanged.
bool DialStore::AddProfile(const DialProfile& profile, QString* error) {
    if (!CheckDialProfile(profile, error)) return false;
    std::lock_guard lock(profileLock_);
    for (const DialProfile& p : profiles_) {
        if (p.name == profile.name) return Fail(error, QString("A profile named \"%1\" exists.").arg(p.name));
        // The settings file's sections do not tell case apart.
        if (p.name.compare(profile.name, Qt::CaseInsensitive) == 0)
            return Fail(error, QString("The name differs from \"%1\" only in case.").arg(p.name));
    }
    // A held profile's section is not this one's to write.
    for (const HeldDialProfile& h : held_)
        if (h.profile.name.compare(profile.name, Qt::CaseInsensitive) == 0)
            return Fail(error, QString("A profile named \"%1\" exists.").arg(h.profile.name));
    profiles_.push_back(profile);
    return true;
}

bool DialStore::ModifyProfile(const QString& oldName, const DialProfile& profile, QString* error) {
    if (!CheckDialProfile(profile, error)) return false;
    std::lock_guard lock(profileLock_);
    // The pointer stays valid because nothing is added to or removed from the vector while the
    // lock is held.
    DialProfile* target = nullptr;
    for (DialProfile& p : profiles_)
        if (p.name == oldName) target = &p;
    if (!target) return Fail(error, QString("There is no profile named \"%1\".").arg(oldName));
    for (const DialProfile& p : profiles_) {
        // The profile is not compared with itself, so it may keep its name or change only its
        // case.
        if (&p == target) continue;
        if (p.name.compare(profile.name, Qt::CaseInsensitive) == 0)
            return Fail(error, QString("A profile named \"%1\" exists.").arg(p.name));
    }
    for (const HeldDialProfile& h : held_)
        if (h.profile.name.compare(profile.name, Qt::CaseInsensitive) == 0)
            return Fail(error, QString("A profile named \"%1\" exists.").arg(h.profile.name));
    *target = profile;
    // The default is kept by name, so it has to follow a rename.
    if (defaultName_ == oldName) defaultName_ = profile.name;
    return true;
}

// Looks among the usable profiles first and then the held ones, with the exact name. The section
// and the stored password go at the next SaveProfiles, which finds the name in the file but no
// longer in the lists.
bool DialStore::DeleteProfile(const QString& name) {
    std::lock_guard lock(profileLock_);
    for (auto it = profiles_.begin(); it != profiles_.end(); ++it) {
        if (it->name != name) continue;
        profiles_.erase(it);
        if (defaultName_ == name) defaultName_.clear();
        return true;
    }
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->profile.name != name) continue;
        held_.erase(it);
        if (heldDefault_ == name) heldDefault_.clear();
        return true;
    }
    return false;
}

bool DialStore::SetDefaultProfile(const QString& name) {
    std::lock_guard lock(profileLock_);
    for (const DialProfile& p : profiles_) {
        if (p.name != name) continue;
        defaultName_ = name;
        // A new choice ends the claim of the held default. Otherwise deleting the new default
        // later would bring the held one back into the file.
        heldDefault_.clear();
        return true;
    }
    return false;
}

QString DialStore::DefaultName() const {
    std::lock_guard lock(profileLock_);
    return defaultName_;
}

// Returns a copy, so the caller can use it after the lock is gone. Held profiles are not found
// here, so they cannot be dialled through this lookup.
std::optional<DialProfile> DialStore::FindProfile(const QString& name) const {
    std::lock_guard lock(profileLock_);
    for (const DialProfile& p : profiles_)
        if (p.name == name) return p;
    return std::nullopt;
}

// ---- statistics ----

void DialStore::LoadStatistics(int64_t now) {
    // The table ties each key to its field, so all eight totals are read in one way; a missing key
    // counts as 0.
    std::lock_guard lock(statsLock_);
    TrafficTotals& t = stats_.totals;
    struct {
        const char* key;
        uint64_t* field;
    } fields[] = {{"DailyTx", &t.DailyTx},     {"DailyRx", &t.DailyRx},     {"WeeklyTx", &t.WeeklyTx},
                  {"WeeklyRx", &t.WeeklyRx},   {"MonthlyTx", &t.MonthlyTx}, {"MonthlyRx", &t.MonthlyRx},
                  {"YearlyTx", &t.YearlyTx},   {"YearlyRx", &t.YearlyRx}};
    for (auto& f : fields)
        *f.field = static_cast<uint64_t>(GetConfigInt64("Statistics", f.key, 0, kConnectionIni));
    uint32_t last = static_cast<uint32_t>(GetConfigInt("Statistics", "LastResetTime", 0, kConnectionIni));
    // Without a stored time the present one is used, so the roll-over just below finds no period
    // that ended and keeps the totals.
    stats_.lastSessionEnd = last != 0 ? last : Now32(now);
    RollOverTotals(t, stats_.lastSessionEnd, now);
    // The next step rolls over from here, not from its own time.
    reference_ = now;
    referenceSet_ = true;
}

void DialStore::RollOver(int64_t now) {
    std::lock_guard lock(statsLock_);
    if (!referenceSet_)
        return;  // nothing loaded or counted yet
    RollOverTotals(stats_.totals, reference_, now);
    // A clock that was set back does not move the reference back with it.
    reference_ = std::max(reference_, now);
}

// Builds the record of the running session; the caller holds statsLock_. The start is worked out
// backwards from the duration in whole seconds: with now at 1000 and a duration of 2500 ms, it is
// 998.
SessionRecord DialStore::RunningRecordLocked(int64_t now) const {
    SessionRecord r;
    r.endTime = Now32(now);
    r.startTime = Now32(now - stats_.duration / 1000);
    r.bytesSent = stats_.bytesSent;
    r.bytesReceived = stats_.bytesReceived;
    return r;
}

// The caller holds statsLock_. This adds the record in memory and leaves the duration and byte
// counts as they are, so resetting them is up to the caller.
void DialStore::CloseSessionLocked(int64_t now) {
    stats_.sessions.push_back(RunningRecordLocked(now));
    stats_.lastSessionEnd = Now32(now);
}

bool DialStore::SaveStatistics(int64_t now) {
    std::lock_guard lock(statsLock_);
    // A duration other than 0 is the sign of a running session. Its record is added to the list in
    // memory, while the file written here holds the totals only; SaveSessions or SaveProgress
    // writes the records.
    if (stats_.duration != 0) CloseSessionLocked(now);
    return WriteTotalsLocked();
}

bool DialStore::SaveProgress(int64_t now) {
    std::vector<SessionRecord> list;
    bool ok;
    {
        std::lock_guard lock(statsLock_);
        ok = WriteTotalsLocked();
        // The records are copied so that their file is written after the lock is released.
        list = stats_.sessions;
        // The running session as it stands, a record of its own until it
        // closes (the next save writes its whole record in its place).
        if (stats_.duration != 0) list.push_back(RunningRecordLocked(now));
    }
    // The write stands before the test of ok, so the records are still written when the totals
    // failed.
    return WriteSessions(list) && ok;
}

// The caller holds statsLock_, so all eight totals and the session end come from the same moment.
bool DialStore::WriteTotalsLocked() {
    KeepPrivate(kConnectionIni);
    const TrafficTotals& t = stats_.totals;
    const std::pair<const char*, uint64_t> fields[] = {
        {"DailyTx", t.DailyTx},     {"DailyRx", t.DailyRx},     {"WeeklyTx", t.WeeklyTx},
        {"WeeklyRx", t.WeeklyRx},   {"MonthlyTx", t.MonthlyTx}, {"MonthlyRx", t.MonthlyRx},
        {"YearlyTx", t.YearlyTx},   {"YearlyRx", t.YearlyRx}};
    // One replace of the file: the totals are never half the new ones.
    twl::ProfileSection section{QStringLiteral("Statistics"), {}};
    for (auto& [key, value] : fields) section.values.emplace_back(QLatin1String(key), QString::number(value));
    section.values.emplace_back(QStringLiteral("LastResetTime"), QString::number(stats_.lastSessionEnd));
    // The predicate drops no section, so the profiles in the same file stay.
    return twl::ReplaceProfileSections(
        GetConfigPath(kConnectionIni), [](const QString&) { return false; }, {section});
}

void DialStore::LoadSessions() {
    // The records run from Session0 up to the first one missing or without
    // both times; the file is read once.
    QHash<QString, const twl::ProfileSection*> byName;
    // The map holds pointers into this vector, so it must stay alive and unchanged until the loop
    // ends. Names are folded because sections ignore case; of two equal names the later one is
    // used.
    const std::vector<twl::ProfileSection> sections = twl::ReadProfileSections(GetConfigPath(kSessionsIni));
    for (const twl::ProfileSection& section : sections)
        byName.insert(section.name.toCaseFolded(), &section);
    std::vector<SessionRecord> list;
    for (size_t i = 0;; ++i) {
        const twl::ProfileSection* section = byName.value(SessionSection(i).toCaseFolded());
        if (section == nullptr) break;
        // A missing key gives 0, so a record without a start or end time meets the stop condition
        // below.
        auto value = [&](const char* key) {
            for (const auto& [name, text] : section->values)
                if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                    return static_cast<uint32_t>(twl::ProfileIntOf(text, 0));
            return uint32_t{0};
        };
        SessionRecord r;
        r.startTime = value("StartTime");
        r.endTime = value("EndTime");
        if (r.startTime == 0 || r.endTime == 0) break;
        r.bytesSent = value("Tx");
        r.bytesReceived = value("Rx");
        list.push_back(r);
    }
    std::lock_guard lock(statsLock_);
    stats_.sessions = std::move(list);
}

bool DialStore::SaveSessions() {
    std::vector<SessionRecord> list;
    {
        std::lock_guard lock(statsLock_);
        list = stats_.sessions;
    }
    return WriteSessions(list);
}

// Numbers the records anew from 0 in list order, which keeps them free of gaps as LoadSessions
// needs. It takes no lock, so callers pass a copy of the list.
bool DialStore::WriteSessions(const std::vector<SessionRecord>& list) {
    KeepPrivate(kSessionsIni);
    // One rewrite of the file: the old records go, the current ones follow.
    std::vector<twl::ProfileSection> sections;
    sections.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const SessionRecord& r = list[i];
        sections.push_back(twl::ProfileSection{SessionSection(i),
                                               {{"StartTime", QString::number(r.startTime)},
                                                {"EndTime", QString::number(r.endTime)},
                                                {"Tx", QString::number(r.bytesSent)},
                                                {"Rx", QString::number(r.bytesReceived)}}});
    }
    // The old records must go first: with five in the file and two in the list, Session2 to
    // Session4 would otherwise be read back at the next start.
    if (twl::ReplaceProfileSections(GetConfigPath(kSessionsIni), IsSessionSection, sections)) return true;
    DebugOutW("[PPP Dialup] the session records could not be written\n");
    return false;
}

// True clears the traffic totals, false the session records. This changes memory only, and the
// file follows at the next save.
void DialStore::ClearStore(bool statistics) {
    std::lock_guard lock(statsLock_);
    if (statistics)
        stats_.totals = {};
    else
        stats_.sessions.clear();
}

// Takes one sample in four steps: the session's byte counts and duration, the rates since the
// sample before, the roll-over of ended periods, and the totals with the peak. A dial-up sample
// takes precedence over the NDIS state. True means that a session was closed in this call and
// there is a new record to save.
bool DialStore::UpdateStatistics(const StatisticsSample& sample, uint32_t intervalMs, int64_t now) {
    std::lock_guard lock(statsLock_);
    // Without loaded statistics the first sample sets the reference, so no period seems to have
    // ended.
    if (!referenceSet_) {
        reference_ = now;
        referenceSet_ = true;
    }
    bool closed = false;
    if (sample.dialup) {
        stats_.bytesSent = sample.dialup->bytesSent;
        stats_.bytesReceived = sample.dialup->bytesReceived;
        stats_.duration = sample.dialup->durationMs;
    } else if (!sample.ndisConnected) {
        // The first sample without a connection closes the session. The duration is then set to 0,
        // so further idle samples add no more records.
        if (stats_.duration != 0) {
            CloseSessionLocked(now);
            closed = true;
        }
        stats_.duration = stats_.bytesSent = stats_.bytesReceived = 0;
        // The next NDIS connection must take its own starting counters.
        newBaselines_ = true;
    } else {
        uint64_t sent = 0, received = 0;
        if (sample.ndisCounters) std::tie(sent, received) = *sample.ndisCounters;
        // The interface's counters may not start at 0, so the first sample of a connection becomes
        // the baseline. If it shows 5000 bytes sent the session has 0, and a later 6500 gives
        // 1500.
        if (newBaselines_) {
            baselineSent_ = sent;
            baselineReceived_ = received;
            newBaselines_ = false;
            stats_.bytesSent = stats_.bytesReceived = 0;
        } else {
            // A counter below its baseline gives 0, as the unsigned subtraction would otherwise
            // wrap to a huge number.
            stats_.bytesSent = static_cast<uint32_t>(sent > baselineSent_ ? sent - baselineSent_ : 0);
            stats_.bytesReceived = static_cast<uint32_t>(received > baselineReceived_ ? received - baselineReceived_ : 0);
        }
        stats_.duration += intervalMs;
    }

    // An interval of 0 would divide by zero in the rates below.
    uint32_t interval = intervalMs ? intervalMs : 1;
    // Bytes per second since the last sample: 3000 more bytes in 2000 ms give 1500. The product is
    // taken in 64 bits, since 5,000,000 bytes times 1000 does not fit in 32. A count that fell, as
    // at a new session, gives 0.
    stats_.sendRate = stats_.bytesSent > previousSent_
                          ? static_cast<uint32_t>(uint64_t(stats_.bytesSent - previousSent_) * 1000 / interval)
                          : 0;
    stats_.receiveRate =
        stats_.bytesReceived > previousReceived_
            ? static_cast<uint32_t>(uint64_t(stats_.bytesReceived - previousReceived_) * 1000 / interval)
            : 0;
    previousSent_ = stats_.bytesSent;
    previousReceived_ = stats_.bytesReceived;

    // Must come before the additions, so that the first sample after midnight counts for the new
    // day and is not wiped with the old one.
    RollOverTotals(stats_.totals, reference_, now);
    reference_ = now;
    TrafficTotals& t = stats_.totals;
    t.DailyTx += stats_.sendRate;
    t.WeeklyTx += stats_.sendRate;
    t.MonthlyTx += stats_.sendRate;
    t.YearlyTx += stats_.sendRate;
    t.DailyRx += stats_.receiveRate;
    t.WeeklyRx += stats_.receiveRate;
    t.MonthlyRx += stats_.receiveRate;
    t.YearlyRx += stats_.receiveRate;
    stats_.peakRate = std::max({stats_.peakRate, stats_.receiveRate, stats_.sendRate});
    return closed;
}

// Returns a copy made under the lock, so the totals, rates and records in it belong together.
TrafficStatistics DialStore::Statistics() const {
    std::lock_guard lock(statsLock_);
    return stats_;
}

bool DialStore::SessionRunning() const {
    std::lock_guard lock(statsLock_);
    return stats_.duration != 0;
}

std::unique_ptr<DialStore> MakeProgramDialStore() {
    QString path = GetConfigPath("connection.secrets");
    // Both arguments have the same type, so the compiler would not notice a swap: the keyring
    // comes first, which makes it the preferred store.
    return std::make_unique<DialStore>(twl::MakeKeyringSecretStore(), twl::MakeFileSecretStore(path.toStdString()));
}
