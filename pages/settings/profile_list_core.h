#pragma once
// The two profile lists of the settings pages without widgets: the dial-up
// profiles (ordered by name, one of them the default) and the Wi-Fi profiles
// of the chosen interface (in the manager's order, which is the order they
// are tried in). Each says which rows there are, which one is selected after
// every action, and acts on the selected profile itself, so that a list shown
// in another order by a click on a column title still acts on the right one.

#include "pages/settings/dialup_editor_core.h"
#include "pages/settings/wifi_profile_core.h"

#include <QString>

#include <vector>

namespace twl::conn {

class DialProfileListCore {
public:
    explicit DialProfileListCore(DialProfileStore& store) : store_(store) {}

    // Copies the store's profiles in the list's order and selects the row
    // given when it is inside the list, else the first row (none when empty).
    void Fill(int row);
    // The order by name (a click on the column title reverses it). The
    // selected profile stays selected.
    void SetAscending(bool ascending);
    bool Ascending() const { return ascending_; }

    // The usable profiles and the held ones (which the store cannot use).
    const std::vector<DialProfile>& Rows() const { return rows_; }
    // Why the row's profile cannot be used; empty for a usable one.
    QString Reason(int row) const;
    QString DefaultName() const { return defaultName_; }
    bool IsDefault(int row) const;
    int Selected() const { return selected_; }
    void Select(int row);  // -1: none
    const DialProfile* SelectedProfile() const;

    // After the editor stored a new profile: the first row is selected.
    void AfterNew() { Fill(-1); }
    // After the editor changed the selected profile: the row at the same
    // place is selected (a renamed profile may have moved).
    void AfterModify() { Fill(selected_); }
    // Deletes the selected profile (the question is the caller's); the
    // first row is selected afterwards. False without a selection or when
    // the store refuses.
    bool DeleteSelected();
    // Makes the selected profile the default. Either way the rows show the
    // store's default again and the same profile stays selected. False
    // when nothing changed.
    bool SetSelectedDefault();

private:
    void SelectName(const QString& name);

    DialProfileStore& store_;
    std::vector<DialProfile> rows_;
    std::vector<QString> reasons_;  // by row
    QString defaultName_;
    int selected_ = -1;
    bool ascending_ = true;
};

struct WifiProfileRow {
    WlanProfileEntry profile;
    int quality = 0;  // of the visible network with the profile's SSID; 0 when not visible
};

struct WifiProfileButtons {
    bool up = false;
    bool down = false;
    bool modify = false;
    bool remove = false;
};

class WifiProfileListCore {
public:
    explicit WifiProfileListCore(WifiProfileBackend& backend) : backend_(backend) {}

    // Copies the manager's profiles in its order. The selected profile stays
    // selected (a moved one at its new place); a deleted one leaves the row
    // at its place selected, or the last row; none when the list is empty.
    void Refresh();
    const std::vector<WifiProfileRow>& Rows() const { return rows_; }
    // Positions are in the manager's order, whatever order the list shows.
    int Selected() const { return selected_; }
    void Select(int position);  // -1: none
    const WlanProfileEntry* SelectedProfile() const;
    WifiProfileButtons Buttons() const;
    // Up (-1) or Down (+1) in the manager's order; true when the manager
    // took the move.
    bool Move(int distance);
    // Deletes the profile of that name (taken before the question, which
    // lets the list change); true when the manager took the delete.
    bool Remove(const QString& name);
    // What is said of the moves, deletes and saves this page asked for.
    WifiChangeOutcomes& Outcomes() { return outcomes_; }

private:
    WifiProfileBackend& backend_;
    WifiChangeOutcomes outcomes_{backend_};
    std::vector<WifiProfileRow> rows_;
    int selected_ = -1;
    QString selectedName_;
};

}  // namespace twl::conn
