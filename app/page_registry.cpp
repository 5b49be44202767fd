/*
 * Keeps one map from dialog id to page factory and one contact picker for the whole process, both
 * behind the same mutex. Lookups return copies, so the caller runs a factory or picker after the
 * lock is released, and that code may use the registry itself.
 */
#include "app/page_registry.h"

#include "app/page_api.h"

#include <map>
#include <mutex>

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<int, PageFactory>& Registry() {
    static std::map<int, PageFactory> factories;
    return factories;
}

}  // namespace

void RegisterPageFactory(int dialogId, PageFactory factory) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    // Registering an id again replaces its earlier factory.
    Registry()[dialogId] = std::move(factory);
}

PageFactory FindPageFactory(int dialogId) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    const auto it = Registry().find(dialogId);
    return it == Registry().end() ? PageFactory{} : it->second;
}

void ClearPageFactories() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().clear();
}

namespace {

ContactPicker& Picker() {
    static ContactPicker picker;
    return picker;
}

}  // namespace

void RegisterContactPicker(ContactPicker picker) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Picker() = std::move(picker);
}

ContactPicker FindContactPicker() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    return Picker();
}
