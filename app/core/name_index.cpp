#include "app/core/name_index.h"

void NameIndex::Add(const QString& name, uint32_t value) {
    map_[name].push_back(value);
}

int NameIndex::Take(const QString& name, uint32_t& value) {
    auto it = map_.find(name);
    if (it == map_.end() || it->second.empty())
        return 0;
    value = it->second.front();
    it->second.pop_front();
    return 1;
}

int NameIndex::Count(const QString& name) const {
    auto it = map_.find(name);
    return it == map_.end() ? 0 : static_cast<int>(it->second.size());
}
