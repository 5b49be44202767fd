#pragma once
// The value of an agent reply of a known type, or null when the reply
// carries none of that type (a failed request, or no reply object).

#include "modem/agent/request.h"

namespace twl::settings {

template <class T>
const T* ReplyValue(const CResponse* resp) {
    auto* typed = dynamic_cast<const CRespType<T>*>(resp);
    return typed != nullptr ? &typed->m_value : nullptr;
}

}  // namespace twl::settings
