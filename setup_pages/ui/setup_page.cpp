/*
 * Maps template numbers to factories, so a page is built only when Create asks for it.
 */
#include "setup_pages/ui/setup_page.h"

namespace mornbell::setup_pages {

void SetupPageTable::Register(int templateNumber, PageFactory factory) {
    // A second registration of a number replaces the first.
    factories_[templateNumber] = std::move(factory);
}

bool SetupPageTable::Has(int templateNumber) const {
    return factories_.count(templateNumber) != 0;
}

SetupPage* SetupPageTable::Create(int templateNumber, QWidget* parent) const {
    auto it = factories_.find(templateNumber);
    return it == factories_.end() ? nullptr : it->second(parent);
}

} // namespace mornbell::setup_pages
