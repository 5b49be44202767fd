/*
 * Tracks the operator, the network type and the operator list, and turns user actions into agent
 * requests. An action either fails at once and leaves a refusal, or queues a request whose reply
 * arrives in OnReply under the same id. System state changes start the queries that fill the shown
 * values. The search and the automatic registration are followed by waitingFor_ until a reply or
 * the time limit ends the wait. Refusals, notices and the request to close the wait are stored
 * until they are taken, which clears them.
 */
#include "pages/settings/network_core.h"

#include "app/document.h"
#include "modem/agent/agent_types.h"
#include "pages/settings/outcome_texts.h"
#include "pages/settings/reply_value.h"
#include "modem/link/connection_records_network.h"

namespace twl::settings {

namespace {

// A 5- or 6-digit operator code becomes its listed name; any other text
// stays as it is.
QString OperatorName(const QString& text) {
    const bool numeric = (text.size() == 5 || text.size() == 6) &&
                         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    QString name;
    if (numeric && ::LookupPlmnName(text, name) && !name.isEmpty()) return name;
    return text;
}

}  // namespace

int NetworkTypeIndexFor(int mode, int preference) {
    // The first matching row wins. The pair (2, 2) passes over the row for (2, 0) and gives index
    // 3, (0, 7) gives 0 because that row takes any preference, and (2, 1) gives -1.
    for (int i = 0; i < kNetworkTypeCount; ++i) {
        const NetworkTypeRow& r = kNetworkTypes[i];
        if (r.mode == mode && (r.preference < 0 || r.preference == preference)) return i;
    }
    return -1;
}

QString OperatorTypeText(int act, int stat) {
    const QString tech = AccessTechText(act);
    switch (stat) {
    // An unknown technology leaves the placeholder empty, and trimmed() removes the blank it would
    // leave at either end.
    case 2: return tech.isEmpty() ? SettingsText(kStrOperatorCurrent).arg(QString()).trimmed()
                                  : SettingsText(kStrOperatorCurrent).arg(tech);
    case 3: return tech.isEmpty() ? SettingsText(kStrOperatorForbidden).arg(QString()).trimmed()
                                  : SettingsText(kStrOperatorForbidden).arg(tech);
    default: return tech;
    }
}

QString AccessTechText(int act) {
    switch (act) {
    case 0:
    case 1:
    case 3: return QStringLiteral("2G");
    case 2:
    case 4:
    case 5:
    case 6: return QStringLiteral("3G");
    case 7: return QStringLiteral("4G");
    default: return QString();
    }
}

void NetworkCore::OnSysState(int n) {
    const int o = state_;
    // Compares the old state with the new one, so a repeated report does not send the query again;
    // state_ may change only at the end.
    if (o < 6 && n >= 6) {
        agent_.QueryPSStatus(kReqPsStatus);
    } else if (o < 9 && n >= 9) {
        agent_.QueryOperator(kReqOperatorMode, 0);
    }
    // No old state is compared here: each report from 17 up asks again, which keeps the operator
    // and its technology current.
    if (n >= 17) {
        agent_.QueryOperator(kReqOperator, 0);
        agent_.QueryGprsState(kReqGprsState);
    }
    // Leaving the range empties the operator, so CurrentOperatorText shows nothing until a new
    // reply.
    if (o >= 17 && n < 17) {
        operName_.clear();
        act_ = -1;
    }
    state_ = n;
}

void NetworkCore::OnRegistration(int act) { act_ = act; }

QString NetworkCore::CurrentOperatorText() const {
    if (operName_.isEmpty()) return QString();
    const QString tech = AccessTechText(act_);
    return tech.isEmpty() ? operName_ : QStringLiteral("%1(%2)").arg(operName_, tech);
}

void NetworkCore::TakeOperator(const QString& oper) { operName_ = oper.isEmpty() ? QString() : OperatorName(oper); }

void NetworkCore::OnReply(unsigned id, int code, const CResponse* resp) {
    switch (id) {
    case kReqOperatorMode:
    case kReqOperator:
        // The id is tested first, so a kReqOperatorMode reply leaves the flag set. The exchange
        // clears it even when the query failed, so a late end is told once.
        if (id == kReqOperator && std::exchange(tellOperator_, false)) {
            const OPERINFO* v = code == 0 ? ReplyValue<OPERINFO>(resp) : nullptr;
            // The notice below reads operName_, so the operator is stored first.
            if (v != nullptr) TakeOperator(v->oper);
            notice_ = v == nullptr          ? SettingsText(kStrAutoRegistrationEndedOnly)
                      : operName_.isEmpty() ? SettingsText(kStrAutoRegistrationEndedUnregistered)
                                            : SettingsText(kStrAutoRegistrationEnded).arg(operName_);
        }
        if (code != 0) break;
        if (const OPERINFO* v = ReplyValue<OPERINFO>(resp)) {
            // Only the mode query may change the selection mode. Mode 0 also drops the list and
            // its selection, since they serve manual registration; values other than 0 and 1
            // change nothing.
            if (id == kReqOperatorMode) {
                if (v->mode == 0) {
                    manual_ = false;
                    rows_.clear();
                    selectedRow_ = -1;
                } else if (v->mode == 1) {
                    manual_ = true;
                }
            }
            TakeOperator(v->oper);
        }
        break;
    case kReqPsStatus:
        if (code != 0) break;
        // Elements 2 and 3 are the mode and preference, hence the minimum of four. A reply ending
        // in 3, 0 selects index 4.
        if (const auto* v = ReplyValue<std::vector<int>>(resp); v != nullptr && v->size() >= 4) {
            const int index = NetworkTypeIndexFor((*v)[2], (*v)[3]);
            typeIndex_ = index;
            confirmedIndex_ = index;
        }
        break;
    case kReqSetNetType:
        busy_ = false;
        if (code != 0) {
            // The list was moved to the new type before the modem agreed, so a refusal returns it
            // to the last confirmed one.
            typeIndex_ = confirmedIndex_;
            refusal_ = SettingsText(kStrNetworkTypeNotChanged).arg(RefusalReason(code));
        } else {
            confirmedIndex_ = typeIndex_;
        }
        break;
    case kReqOperList:
        if (code == 0) {
            if (const auto* list = ReplyValue<std::vector<OPERINFOEX>>(resp)) {
                rows_.clear();
                // The old index would point into the new rows, so the selection is dropped with
                // them.
                selectedRow_ = -1;
                for (const OPERINFOEX& op : *list) {
                    // 0xFFFF stands for no technology and becomes -1, for which AccessTechText
                    // gives an empty text.
                    const int act = op.act == 0xFFFF ? -1 : op.act;
                    rows_.push_back({OperatorName(op.longName.isEmpty() ? op.numericName : op.longName),
                                     OperatorTypeText(act, op.stat), act, op.numericName});
                }
            }
        } else {
            refusal_ = SettingsText(kStrOperatorSearchFailed).arg(RefusalReason(code));
        }
        // Set on success and failure alike, so the wait ends with either reply.
        closeWait_ = true;
        waitingFor_ = 0;
        break;
    case kReqAutoSelect: {
        closeWait_ = true;
        waitingFor_ = 0;
        // Cleared with this reply whatever its code, so the next automatic registration does not
        // count as late.
        const bool late = std::exchange(lateAuto_, false);
        if (code != 0) {
            refusal_ = SettingsText(kStrAutoRegistrationFailed).arg(RefusalReason(code));
            // Whether the modem took the automatic mode all the same differs
            // between modems: the mode before stands until it answers.
            manual_ = manualBeforeAuto_;
            agent_.QueryOperator(kReqOperatorMode, 0);
        } else if (late) {
            // Nobody waits for it any more: its end is said with the
            // operator the modem registered on.
            tellOperator_ = true;
            agent_.QueryOperator(kReqOperator, 0);
            agent_.QueryGprsState(kReqGprsState);
        }
        break;
    }
    case kReqManualSelect:
        busy_ = false;
        if (code != 0) {
            refusal_ = SettingsText(kStrRegistrationRefused).arg(registering_, RefusalReason(code));
        } else {
            // The operator the modem registered on, at once.
            agent_.QueryOperator(kReqOperator, 0);
            agent_.QueryGprsState(kReqGprsState);
        }
        break;
    case kReqGprsState:
        if (code != 0) break;
        if (const int* v = ReplyValue<int>(resp)) act_ = *v;
        break;
    default: break;
    }
}

bool NetworkCore::ChooseNetworkType(int index) {
    if (index < 0 || index >= kNetworkTypeCount) return false;
    // Set before the request because the reply copies typeIndex_ into confirmedIndex_. An
    // immediate refusal puts the confirmed index back and never sets busy_.
    typeIndex_ = index;
    if (const int r = agent_.SetNetworkType(kReqSetNetType, kNetworkTypes[index].value); r != 0) {
        typeIndex_ = confirmedIndex_;
        refusal_ = SettingsText(kStrNetworkTypeNotChanged).arg(RefusalReason(r));
        return false;
    }
    busy_ = true;
    return true;
}

bool NetworkCore::AutoSelect() {
    const int r = agent_.SelectOperator(kReqAutoSelect, 0, QString(), 0);
    if (r != 0) {
        refusal_ = SettingsText(kStrAutoRegistrationFailed).arg(RefusalReason(r));
        return false;
    }
    waitingFor_ = kReqAutoSelect;
    // Has to be saved before manual_ is cleared; a failed reply restores it from here.
    manualBeforeAuto_ = manual_;
    manual_ = false;
    return true;
}

void NetworkCore::OnWaitTimeLimit() {
    // A reply sets waitingFor_ to 0, so a limit that fires after it has no effect.
    if (waitingFor_ == 0) return;
    if (waitingFor_ == kReqAutoSelect) {
        // Makes the later reply ask for the operator and tell where the registration ended. An
        // unanswered search needs no such mark, as its late reply still fills the rows.
        lateAuto_ = true;
        notice_ = SettingsText(kStrAutoRegistrationGoesOn);
    } else {
        refusal_ = SettingsText(kStrSearchNoAnswer);  // a search given up on
    }
    waitingFor_ = 0;
    closeWait_ = true;
}

void NetworkCore::ManualSelect() { manual_ = true; }

bool NetworkCore::Refresh() {
    const int r = agent_.GetOperList(kReqOperList);
    if (r != 0) {
        refusal_ = SettingsText(kStrOperatorSearchFailed).arg(RefusalReason(r));
        return false;
    }
    waitingFor_ = kReqOperList;
    return true;
}

bool NetworkCore::Register(int row) {
    // Also keeps out -1, the value of selectedRow_ when no row is selected.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const OperatorRow& op = rows_[row];
    if (const int r = agent_.SelectOperator(kReqManualSelect, 1, op.numeric, op.act); r != 0) {
        refusal_ = SettingsText(kStrRegistrationRefused).arg(op.name, RefusalReason(r));
        return false;
    }
    // The name is copied because a mode or list reply may clear rows_ before the registration is
    // answered, and a refusal still has to name the operator.
    registering_ = op.name;
    busy_ = true;
    return true;
}

}  // namespace twl::settings
