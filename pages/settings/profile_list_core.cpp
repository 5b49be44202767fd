/*
 * Keeps the rows and the selection of the two profile lists, apart from their widgets. The dial-up
 * list reads its store afresh in Fill after each change and sorts the rows itself. The Wi-Fi list
 * keeps the backend's order; its Move and Remove only ask the backend and note the outcome, and
 * Refresh brings in the result.
 */
#include "pages/settings/profile_list_core.h"

#include "app/ui/skin_list.h"

#include <algorithm>

namespace twl::conn {

// ---- Dial-up profiles

void DialProfileListCore::Fill(int row) {
    // Each profile is paired with its reason so that sorting cannot part them; an empty reason
    // marks a stored profile, as against a held one.
    std::vector<std::pair<DialProfile, QString>> rows;
    for (DialProfile& p : store_.Profiles())
        rows.emplace_back(std::move(p), QString());
    for (HeldDialProfile& h : store_.Held())
        rows.emplace_back(std::move(h.profile), h.reason);
    defaultName_ = store_.DefaultName();
    // The list's own comparison, so that the rows stand as the list sorts them.
    const bool ascending = ascending_;
    // Descending order swaps the comparison instead of reversing the rows, so with equal names
    // stored profiles stay ahead of held ones either way.
    std::stable_sort(rows.begin(), rows.end(), [ascending](const auto& a, const auto& b) {
        const int c = CompareListTexts(a.first.name, b.first.name);
        return ascending ? c < 0 : c > 0;
    });
    rows_.clear();
    reasons_.clear();
    for (auto& [profile, reason] : rows) {
        rows_.push_back(std::move(profile));
        reasons_.push_back(std::move(reason));
    }
    const int count = static_cast<int>(rows_.size());
    // With three rows, row 2 is kept, while 5 or -1 selects row 0; an empty list gives -1.
    selected_ = row >= 0 && row < count ? row : (count > 0 ? 0 : -1);
}

void DialProfileListCore::SetAscending(bool ascending) {
    if (ascending == ascending_)
        return;
    ascending_ = ascending;
    const DialProfile* kept = SelectedProfile();
    // The name is copied because Fill replaces the rows kept points into; afterwards kept only
    // tells that there was a selection.
    const QString name = kept != nullptr ? kept->name : QString();
    Fill(-1);
    if (kept != nullptr)
        SelectName(name);
}

// A held profile may bear the default's name, so a row with a reason is never the default.
bool DialProfileListCore::IsDefault(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].name == defaultName_ &&
           reasons_[row].isEmpty();
}

QString DialProfileListCore::Reason(int row) const {
    return row >= 0 && row < static_cast<int>(reasons_.size()) ? reasons_[row] : QString();
}

void DialProfileListCore::Select(int row) { selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1; }

const DialProfile* DialProfileListCore::SelectedProfile() const {
    return selected_ >= 0 ? &rows_[selected_] : nullptr;
}

// The last row of that name wins, and an unknown name leaves the selection alone.
void DialProfileListCore::SelectName(const QString& name) {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].name == name)
            selected_ = static_cast<int>(i);
}

bool DialProfileListCore::DeleteSelected() {
    const DialProfile* p = SelectedProfile();
    if (p == nullptr)
        return false;
    const bool deleted = store_.Delete(p->name);
    // The list is read again even when the delete failed, and the selection goes to the first row,
    // so p must not be used after this.
    Fill(-1);
    return deleted;
}

bool DialProfileListCore::SetSelectedDefault() {
    const DialProfile* p = SelectedProfile();
    if (p == nullptr || p->name == defaultName_)
        return false;
    // Copied before Fill replaces the row it comes from; the profile is then selected again by
    // name.
    const QString name = p->name;
    const bool taken = store_.SetDefault(name);
    Fill(-1);
    SelectName(name);
    return taken;
}

// ---- Wi-Fi profiles

void WifiProfileListCore::Refresh() {
    const int before = selected_;
    rows_.clear();
    const auto networks = backend_.Networks();
    for (const WlanProfileEntry& p : backend_.Profiles()) {
        // The quality stays 0 for a profile whose network is not among those found.
        WifiProfileRow row{p, 0};
        for (const WlanNetworkEntry& n : networks)
            if (n.ssid == p.ssid)
                row.quality = n.signalQuality;
        rows_.push_back(row);
    }
    const int count = static_cast<int>(rows_.size());
    selected_ = -1;
    for (int i = 0; i < count && !selectedName_.isEmpty(); ++i)
        if (rows_[i].profile.profileName == selectedName_)
            selected_ = i;
    // Without a match by name the old position is used: if row 3 of four was removed, clamp(3, 0,
    // 2) selects row 2. A former -1 becomes row 0.
    if (selected_ < 0 && count > 0)
        selected_ = std::clamp(before, 0, count - 1);
    selectedName_ = selected_ >= 0 ? rows_[selected_].profile.profileName : QString();
}

void WifiProfileListCore::Select(int position) {
    selected_ = position >= 0 && position < static_cast<int>(rows_.size()) ? position : -1;
    selectedName_ = selected_ >= 0 ? rows_[selected_].profile.profileName : QString();
}

const WlanProfileEntry* WifiProfileListCore::SelectedProfile() const {
    return selected_ >= 0 ? &rows_[selected_].profile : nullptr;
}

WifiProfileButtons WifiProfileListCore::Buttons() const {
    const bool any = selected_ >= 0;
    // The first two tell whether a row lies before and after the selected one. Row 0 of three
    // gives false, true, true, true; no selection gives four times false.
    return {any && selected_ > 0, any && selected_ < static_cast<int>(rows_.size()) - 1, any, any};
}

bool WifiProfileListCore::Move(int distance) {
    // The distance is relative and negative towards the start; a target outside the list is
    // refused without asking the backend.
    const int to = selected_ + distance;
    if (selected_ < 0 || to < 0 || to >= static_cast<int>(rows_.size()))
        return false;
    // The profile keeps its selection by name: the refresh finds it at its
    // new place.
    const QString name = selectedName_;
    const bool taken = backend_.MoveProfile(name, to);
    outcomes_.Asked(wlan_profile_change_order, {name}, taken);
    return taken;
}

bool WifiProfileListCore::Remove(const QString& name) {
    const bool taken = backend_.RemoveProfile(name);
    // Noted whether or not the backend took the request; rows_ stays unchanged until Refresh.
    outcomes_.Asked(wlan_profile_change_delete, {name}, taken);
    return taken;
}

}  // namespace twl::conn
