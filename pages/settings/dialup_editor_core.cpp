/*
 * Holds the rules of the dial-up profile editor apart from its dialog: filtering typed text,
 * cutting fields to their limits and storing the result. Submit works through the DialProfileStore
 * interface, and the adapter here forwards that to CConnMgr. After a successful store the core
 * treats the profile as an existing one, so a further Submit modifies it instead of adding a
 * second.
 */
#include "pages/settings/dialup_editor_core.h"

#include "managers/conn_mgr.h"
#include "pages/settings/settings_texts.h"
#include "platform/trace.h"

namespace twl::conn {

namespace {

// An APN takes ASCII characters; a number takes digits, * and #. Spaces, plus signs and hyphens
// are therefore dropped from a number.
bool Accepts(EditField field, QChar c) {
    if (field == EditField::Apn)
        return c.unicode() < 128;
    return QStringLiteral("0123456789*#").contains(c);
}

class ConnMgrProfileStore final : public DialProfileStore {
public:
    // Keeps a reference, so the manager must outlive the store.
    explicit ConnMgrProfileStore(CConnMgr& mgr) : mgr_(mgr) {}
    std::vector<DialProfile> Profiles() const override {
        std::vector<DialProfile> out;
        QString def;
        mgr_.GetProfiles(out, def);
        return out;
    }
    std::vector<HeldDialProfile> Held() const override { return mgr_.GetHeldProfiles(); }
    QString DefaultName() const override {
        std::vector<DialProfile> out;
        QString def;
        mgr_.GetProfiles(out, def);
        return def;
    }
    bool Add(const DialProfile& p, QString* error) override { return mgr_.AddProfile(p, error); }
    bool Modify(const QString& oldName, const DialProfile& p, QString* error) override {
        return mgr_.ModifyProfile(oldName, p, error);
    }
    bool Delete(const QString& name) override { return mgr_.DeleteProfile(name); }
    bool SetDefault(const QString& name) override { return mgr_.SetDefaultProfile(name); }

private:
    CConnMgr& mgr_;
};

}  // namespace

std::unique_ptr<DialProfileStore> MakeConnMgrProfileStore(CConnMgr& mgr) {
    return std::make_unique<ConnMgrProfileStore>(mgr);
}

// For a Number, "12a4" with the caret at 3 becomes "124" with the caret at 2: the letter at index
// 2 stood before it. Both ends are compared with indexes of the original text, not of the
// shortened one.
FilteredEdit FilterEditText(EditField field, const QString& text, int selStart, int selEnd) {
    FilteredEdit out;
    out.selStart = selStart;
    out.selEnd = selEnd;
    for (int i = 0; i < text.size(); ++i) {
        if (Accepts(field, text[i])) {
            out.text += text[i];
            continue;
        }
        out.changed = true;
        if (i < selStart)
            --out.selStart;
        if (i < selEnd)
            --out.selEnd;
    }
    if (!out.changed)
        out.text = text;
    return out;
}

DialupEditorCore::DialupEditorCore(DialProfileStore& store, std::optional<DialProfile> profile)
    : store_(store), editing_(profile.has_value()), initial_(profile.value_or(DialProfile{})) {}

EditorResult DialupEditorCore::Submit(DialProfile fields) {
    // A field equal to its initial text is left alone, so a stored value longer than the limit is
    // not shortened just because another field was edited.
    const auto cut = [](QString& field, const QString& initial, int limit) {
        if (field != initial)
            field.truncate(limit);
    };
    cut(fields.name, initial_.name, kProfileNameLimit);
    cut(fields.apn, initial_.apn, kProfileApnLimit);
    cut(fields.number, initial_.number, kProfileNumberLimit);
    cut(fields.username, initial_.username, kProfileUserLimit);
    cut(fields.password, initial_.password, kProfilePasswordLimit);
    TraceWrite("[Dialup profile]Click OK\n");
    if (fields.name.isEmpty()) {
        TraceWrite("[Dialup profile]Error 1\n");
        return {EditorOutcome::EmptyName, SettingsText(kStrTheNameCanNotBe)};
    }
    QString error;
    const bool ok = editing_ ? store_.Modify(initial_.name, fields, &error) : store_.Add(fields, &error);
    // This runs after Add, so a count of 1 means the new profile stands alone. An existing default
    // is never replaced here.
    if (ok && !editing_ && store_.DefaultName().isEmpty() && store_.Profiles().size() == 1) {
        // The only profile is the one a connection uses: no second click.
        store_.SetDefault(fields.name);
    }
    if (ok) {
        // The stored fields become the new starting point: initial_.name is the old name that the
        // next Modify looks up.
        initial_ = fields;
        editing_ = true;
        return {EditorOutcome::Stored, {}};
    }
    TraceWrite("[Dialup profile]Error 2\n");
    // The store has refused, so look for a name clash, ignoring case. When editing, the profile's
    // own entry is skipped, or its unchanged name would be reported as a duplicate.
    for (const DialProfile& p : store_.Profiles()) {
        const bool self = editing_ && p.name == initial_.name;
        if (!self && p.name.compare(fields.name, Qt::CaseInsensitive) == 0)
            return {EditorOutcome::NameExists, SettingsText(kStrTheOperatorNameAlreadyExists)};
    }
    // Refused for another reason (a character the settings file or the modem
    // cannot take): the store says which.
    return {EditorOutcome::Refused, error};
}

}  // namespace twl::conn
