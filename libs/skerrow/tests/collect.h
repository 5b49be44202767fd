#pragma once
// An enumerator for tests that keeps a copy of every item it is given.

#include "libs/skerrow/skerrow.h"

#include <vector>

template <class T>
class Collect : public IWlanEnum<T> {
public:
    bool OnItem(const T* item) override {
        items.push_back(*item);
        return true;
    }
    std::vector<T> items;
};
