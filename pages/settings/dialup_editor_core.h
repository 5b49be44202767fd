#pragma once
// The dial-up profile editor without widgets: the character filters of the
// APN and Number edits, the field limits, and OK, which stores the profile
// through the connection manager and tells the dialog what to show.

#include "managers/dial_profile.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class CConnMgr;

namespace twl::conn {

// Where the profiles are kept (the connection manager in the program).
class DialProfileStore {
public:
    virtual ~DialProfileStore() = default;
    virtual std::vector<DialProfile> Profiles() const = 0;
    // The profiles of the file that cannot be used, with the reasons; Delete
    // takes them too.
    virtual std::vector<HeldDialProfile> Held() const { return {}; }
    virtual QString DefaultName() const = 0;
    virtual bool Add(const DialProfile& profile, QString* error) = 0;
    virtual bool Modify(const QString& oldName, const DialProfile& profile, QString* error) = 0;
    virtual bool Delete(const QString& name) = 0;
    virtual bool SetDefault(const QString& name) = 0;
};

std::unique_ptr<DialProfileStore> MakeConnMgrProfileStore(CConnMgr& mgr);

// The edits take what the store takes.
inline constexpr int kProfileNameLimit = kDialNameMax;
inline constexpr int kProfileApnLimit = kDialApnMax;
inline constexpr int kProfileNumberLimit = kDialNumberMax;
inline constexpr int kProfileUserLimit = kDialUserMax;
inline constexpr int kProfilePasswordLimit = kDialPasswordMax;

enum class EditField { Apn, Number };

// An edit's text with its selection after a change.
struct FilteredEdit {
    QString text;
    int selStart = 0;
    int selEnd = 0;
    bool changed = false;  // something was removed
};

// Drops the characters the field does not accept; the selection moves left
// by the removed characters that stood before it.
FilteredEdit FilterEditText(EditField field, const QString& text, int selStart, int selEnd);

enum class EditorOutcome { Stored, EmptyName, NameExists, Refused };

struct EditorResult {
    EditorOutcome outcome = EditorOutcome::Refused;
    // The error line's text (EmptyName, Refused) or the message box's text
    // (NameExists).
    QString message;
};

class DialupEditorCore {
public:
    // profile: the profile being changed, or nullopt for a new one.
    DialupEditorCore(DialProfileStore& store, std::optional<DialProfile> profile);

    // The texts the edits start with.
    const DialProfile& Initial() const { return initial_; }
    // OK with the edits' texts (a changed one cut to its limit; one left as
    // it started is stored as it was). A new profile that is the only one
    // becomes the default.
    EditorResult Submit(DialProfile fields);
    bool IsNew() const { return !editing_; }

private:
    DialProfileStore& store_;
    bool editing_;
    DialProfile initial_;
};

}  // namespace twl::conn
