#pragma once
// String-table texts of the message page by plain id, and the short text of
// a command (its tip, after the status-bar prompt).

#include "app/ui/string_table.h"

#include <QString>

#include <cstdint>

namespace msg {

inline QString TextOf(int id) {
    return twl::LoadString(twl::StringId{static_cast<std::uint32_t>(id)});
}

inline QString CommandTip(int id) {
    return twl::TipPart(TextOf(id));
}

}  // namespace msg
