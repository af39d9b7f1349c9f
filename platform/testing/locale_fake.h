#pragma once
// The tests' stand-in for the platform's service of platform/locale.h.
#include <string>
#include <utility>

#include "platform/locale.h"

namespace vlm::platform {

class FakeLocaleSource : public LocaleSource {
public:
    explicit FakeLocaleSource(std::string name) : name_(std::move(name)) {}
    std::string locale_name() const override { return name_; }

private:
    std::string name_;
};

}  // namespace vlm::platform
