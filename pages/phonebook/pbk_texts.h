/*
 * Gives the phonebook code one named constant for each text it shows, and one function that turns
 * such a constant into a string. Callers pass a constant to PbkText and, where the text has a
 * place for a value, put the value in with QString::arg. The ids form a run from 61700 with gaps,
 * plus one id far outside it, so they have to be treated as single values and not as a range to
 * count through. The constants are inline, so the header can be included from several source files
 * without duplicate definitions.
 */
#pragma once
// The phonebook page's and its dialogs' texts: their ids in the string
// table (resources/strings.tsv).

#include "app/ui/ids.h"
#include "app/ui/string_table.h"

#include <QString>

namespace pbk {

inline constexpr twl::StringId kStrReadingTitle{61700};
// Takes one value: the download progress puts in the storage being read, after StorageText has
// turned "SM" into "SIM".
inline constexpr twl::StringId kStrReadingFrom{61701};
// This and the next two head the list's columns 0, 1 and 2, the order in which AddRow of the page
// supplies storage, name and number.
inline constexpr twl::StringId kStrColMemory{61702};
inline constexpr twl::StringId kStrColName{61703};
inline constexpr twl::StringId kStrColMobile{61704};
inline constexpr twl::StringId kStrCleanTrash{61705};
inline constexpr twl::StringId kStrNewFolder{61706};
inline constexpr twl::StringId kStrRename{61707};
inline constexpr twl::StringId kStrDelete{61708};
inline constexpr twl::StringId kStrSendMessage{61709};
inline constexpr twl::StringId kStrOpen{61710};
inline constexpr twl::StringId kStrCut{61711};
inline constexpr twl::StringId kStrCopy{61712};
inline constexpr twl::StringId kStrPaste{61713};
inline constexpr twl::StringId kStrCall{61714};
// Takes one value, the number of rows in the list. It therefore counts the contacts of the shown
// folder and not those of its subfolders.
inline constexpr twl::StringId kStrContactCount{61715};
inline constexpr twl::StringId kStrToStorage{61716};
inline constexpr twl::StringId kStrUpdateFailed{61717};
inline constexpr twl::StringId kStrNoSpaceMoved{61718};
inline constexpr twl::StringId kStrNoSpaceCopied{61719};
// The run skips 61720 here, so an id can't be worked out from a constant's place in the list.
inline constexpr twl::StringId kStrCopying{61721};
inline constexpr twl::StringId kStrSameFolder{61722};
inline constexpr twl::StringId kStrDeleting{61723};
inline constexpr twl::StringId kStrSureDelete{61724};
inline constexpr twl::StringId kStrDeleteContacts{61725};
inline constexpr twl::StringId kStrMaxCount{61726};
inline constexpr twl::StringId kStrMoveToTrash{61727};
inline constexpr twl::StringId kStrFull{61728};
inline constexpr twl::StringId kStrStale{61729};
// Lies outside the 617xx run; the page uses it for the bold title above the folder tree.
inline constexpr twl::StringId kStrPhonebook{32773};

inline constexpr twl::StringId kStrOk{61730};
inline constexpr twl::StringId kStrCancel{61731};
inline constexpr twl::StringId kStrSaveTo{61732};
inline constexpr twl::StringId kStrSelectFolder{61733};
inline constexpr twl::StringId kStrChooseFolder{61734};
inline constexpr twl::StringId kStrFind{61735};
inline constexpr twl::StringId kStrPhoneNumber{61736};
inline constexpr twl::StringId kStrCaseSensitive{61737};
inline constexpr twl::StringId kStrSearch{61738};
inline constexpr twl::StringId kStrNotFound{61739};
inline constexpr twl::StringId kStrEditorTitle{61740};
inline constexpr twl::StringId kStrSim{61741};
inline constexpr twl::StringId kStrDataCard{61742};
inline constexpr twl::StringId kStrPcStorage{61743};
inline constexpr twl::StringId kStrSaveContact{61744};
inline constexpr twl::StringId kStrImpExpTitle{61745};
inline constexpr twl::StringId kStrCsvGroup{61746};
inline constexpr twl::StringId kStrImporting{61747};
inline constexpr twl::StringId kStrExporting{61748};
inline constexpr twl::StringId kStrCsvFilter{61749};
inline constexpr twl::StringId kStrImportFailed{61750};
inline constexpr twl::StringId kStrExportFailed{61751};
inline constexpr twl::StringId kStrCapMobile{61752};
inline constexpr twl::StringId kStrCapHome{61753};
inline constexpr twl::StringId kStrCapCompany{61754};
inline constexpr twl::StringId kStrCapEmail{61755};
inline constexpr twl::StringId kStrCapOffice{61756};
inline constexpr twl::StringId kStrCapFax{61757};
inline constexpr twl::StringId kStrCapBirthday{61758};
inline constexpr twl::StringId kStrSelectTitle{61759};
inline constexpr twl::StringId kStrAdd{61760};
inline constexpr twl::StringId kStrRecipients{61761};
inline constexpr twl::StringId kStrNameLength3{61762};
inline constexpr twl::StringId kStrNameLength2{61763};
inline constexpr twl::StringId kStrBadNumber{61764};
inline constexpr twl::StringId kStrNumber40{61765};
inline constexpr twl::StringId kStrEmptyContact{61766};
inline constexpr twl::StringId kStrNumber30{61767};
inline constexpr twl::StringId kStrCompany20{61768};
inline constexpr twl::StringId kStrBadEmail{61769};
inline constexpr twl::StringId kStrBadBirthday{61770};
inline constexpr twl::StringId kStrForbiddenName{61771};
inline constexpr twl::StringId kStrShortenName{61772};
// PhonebookCore shows this when a count is refused or fails and when the reader ends with a
// timeout. A count cancelled because the modem went is passed over without a message.
inline constexpr twl::StringId kStrFailedRead{61773};
inline constexpr twl::StringId kStrFailedWrite{61774};
inline constexpr twl::StringId kStrFailedMove{61775};
inline constexpr twl::StringId kStrJobRunning{61776};
inline constexpr twl::StringId kStrSimNumberLength{61777};
inline constexpr twl::StringId kStrExportedCount{61778};
inline constexpr twl::StringId kStrImportedCount{61779};
inline constexpr twl::StringId kStrToRecipients{61780};
inline constexpr twl::StringId kStrAllToRecipients{61781};
inline constexpr twl::StringId kStrMenuDelete{61782};
inline constexpr twl::StringId kStrDeleteAll{61783};
inline constexpr twl::StringId kStrImportBadLine{61784};
inline constexpr twl::StringId kStrContactsWent{61785};
inline constexpr twl::StringId kStrNotAnswered{61786};
inline constexpr twl::StringId kStrKeptOnPc{61787};
// Takes one value, the number of locations the reader could not read. A timeout has its own text
// and is shown instead of this one.
inline constexpr twl::StringId kStrUnreadLocations{61788};
// Takes one value, the phone number that was handed over, so the user still sees it although the
// open editor did not accept it.
inline constexpr twl::StringId kStrEditorHoldsOther{61789};
inline constexpr twl::StringId kStrExportEncoding{61790};
inline constexpr twl::StringId kStrKeptWhole{61791};
inline constexpr twl::StringId kStrImportCut{61799};

// Returns the text with its place markers still in it. Where a caller adds arg(), the text in the
// table needs a matching %1: Qt leaves a string without one unchanged, and the value would be
// missing from the message.
inline QString PbkText(twl::StringId id) { return twl::LoadString(id); }

}  // namespace pbk
