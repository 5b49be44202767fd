/*
 * Gives the call history's code named constants for its string table ids and one helper that turns
 * such an id into a QString. The constants hold only numbers; the text itself is fetched when
 * HistoryText is called, so an id and its row in the table have to be changed together.
 */
#pragma once
// The call history's texts: their ids in the string table
// (resources/strings.tsv).

#include "app/ui/ids.h"
#include "app/ui/string_table.h"

#include <QString>

// Being inline, each constant is one object shared by all the sources that include this header.
inline constexpr twl::StringId kStrHistoryTitle{61900};
inline constexpr twl::StringId kStrColPhoneNumber{61901};
inline constexpr twl::StringId kStrUnknownName{61902};
inline constexpr twl::StringId kStrMissedCount{61903};
inline constexpr twl::StringId kStrReceivedCount{61904};
inline constexpr twl::StringId kStrDialledCount{61905};
// Texts that differ by list come in threes, in the order missed, received, dialled: 61906, 61907,
// 61908 here, and likewise for the counts, the clean questions and the deleting texts.
inline constexpr twl::StringId kStrAskDeleteMissed{61906};
inline constexpr twl::StringId kStrAskDeleteReceived{61907};
inline constexpr twl::StringId kStrAskDeleteDialled{61908};
inline constexpr twl::StringId kStrAskCleanMissed{61909};
inline constexpr twl::StringId kStrAskCleanReceived{61910};
inline constexpr twl::StringId kStrAskCleanDialled{61911};
inline constexpr twl::StringId kStrDeletingMissed{61912};
inline constexpr twl::StringId kStrDeletingReceived{61913};
inline constexpr twl::StringId kStrDeletingDialled{61914};
inline constexpr twl::StringId kStrReadHistoryFailed{61915};
inline constexpr twl::StringId kStrDeleteRecordsFailed{61916};
inline constexpr twl::StringId kStrReadingHistory{61917};
inline constexpr twl::StringId kStrHistoryDialog{61918};
inline constexpr twl::StringId kStrProgress{61919};
inline constexpr twl::StringId kStrMenuDelete{61920};
inline constexpr twl::StringId kStrMenuSaveAs{61921};
inline constexpr twl::StringId kStrMenuSendMessage{61922};
inline constexpr twl::StringId kStrMenuCall{61923};
inline constexpr twl::StringId kStrMenuClean{61924};
inline constexpr twl::StringId kStrNoModemLists{61925};
inline constexpr twl::StringId kStrRecordsWent{61926};
// The numbering leaves the 619xx run here and has gaps further on (64782 is followed by 64790,
// 64794 by 64797), so an id cannot be had by counting on from its neighbour.
inline constexpr twl::StringId kStrDeleteStillRunning{64780};
inline constexpr twl::StringId kStrHistoryBeingRead{64781};
inline constexpr twl::StringId kStrChosenRecordsGone{64782};
inline constexpr twl::StringId kStrListChangedNotErased{64790};
inline constexpr twl::StringId kStrListUnreadNotErased{64791};
inline constexpr twl::StringId kStrKeptRecordErased{64792};
inline constexpr twl::StringId kStrListMovedDuringDelete{64793};
inline constexpr twl::StringId kStrHistoryNotReadWhole{64794};
inline constexpr twl::StringId kStrMayBeListedTwice{64797};
inline constexpr twl::StringId kStrListMovedWhileRead{64798};
// The last four ids lie outside both runs above.
inline constexpr twl::StringId kStrColName{61703};
inline constexpr twl::StringId kStrColTime{34554};
inline constexpr twl::StringId kStrReady{57345};
inline constexpr twl::StringId kStrCancel{61731};

// Must stay inline: a plain function defined in a header would be defined again in each source
// that includes it, and the link would fail.
inline QString HistoryText(twl::StringId id) { return twl::LoadString(id); }
