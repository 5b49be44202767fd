/*
 * Ties the texts that the settings and connection pages show to their numbers in the string table
 * and gives one lookup for them. Callers pass a StringId constant to SettingsText and get the text
 * back as a QString. The constants are inline constexpr, so several sources can include them
 * without duplicate definitions. Nothing here checks a number against the table, so the two have
 * to change together.
 */
#pragma once
// The settings and connection pages' texts: their ids in the string table
// (resources/strings.tsv).

#include "app/ui/ids.h"
#include "app/ui/string_table.h"

#include <QString>

namespace twl {

// Lies apart from the block starting at 64400 that holds the other ids here.
inline constexpr StringId kStrFailed{34612};
inline constexpr StringId kStrRemainingTrials{64400};
inline constexpr StringId kStrSettingSucceeded{64401};
inline constexpr StringId kStrCommandMissing{64402};
inline constexpr StringId kStrCommandRefused{64403};
inline constexpr StringId kStrPppDnsNoAdmin{64404};
inline constexpr StringId kStrPppDnsFailed{64405};
inline constexpr StringId kStrSetIpOk{64406};
inline constexpr StringId kStrSetIpFailed{64407};
inline constexpr StringId kStrBroadcastRefused{64408};
inline constexpr StringId kStrSmsSettingsNotSaved{64409};
inline constexpr StringId kStrChannelNamesNotSaved{64410};
inline constexpr StringId kStrNewOperator{64411};
inline constexpr StringId kStrInvalidNumberIn{64412};
inline constexpr StringId kStrToNewNumber{64413};
inline constexpr StringId kStrWrongPinTries{64414};
inline constexpr StringId kStrWrongPukTries{64415};
inline constexpr StringId kStrSearchNoAnswer{64416};
// Tab titles ("&&" shows one "&") and categories.
inline constexpr StringId kStrTabGeneral{64420};
inline constexpr StringId kStrTabForwardBarring{64421};
inline constexpr StringId kStrTabCostWaiting{64422};
inline constexpr StringId kStrTabNetwork{64423};
inline constexpr StringId kStrTabProfile{64424};
inline constexpr StringId kStrTabInterfacesProfiles{64425};
inline constexpr StringId kStrTabHotspots{64426};
inline constexpr StringId kStrTabSms{64427};
inline constexpr StringId kStrTabBroadcast{64428};
inline constexpr StringId kStrTabEtws{64429};
inline constexpr StringId kStrCategoryCall{64430};
inline constexpr StringId kStrCategoryWifi{64431};
inline constexpr StringId kStrCategoryBroadcast{64432};
inline constexpr StringId kStrCategoryTitle{64433};
inline constexpr StringId kStrTabConnection{64434};
inline constexpr StringId kStrTabStatistics{64435};
inline constexpr StringId kStrTabHistory{64436};

// Looks the text up anew on each call. Placeholders such as %1 come back unfilled, and the caller
// completes them with arg().
inline QString SettingsText(StringId id) { return LoadString(id); }

}  // namespace twl
