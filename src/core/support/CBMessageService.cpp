#include "core/support/CBMessageService.h"

#include <atomic>
#include <iostream>

namespace trovex {

namespace {

std::atomic<CBMessageService*> installed{nullptr};

}  // namespace

CBMessageService* CBMessageService::shared() { return installed.load(); }

void CBMessageService::setShared(CBMessageService* service) { installed.store(service); }

void CBMessageService::alert(const std::string& title, const std::string& text) {
    if (CBMessageService* service = shared()) {
        service->showAlert(title, text);
        return;
    }
    std::cerr << (title.empty() ? text : title + ": " + text) << std::endl;
}

int64_t CBMessageService::ask(const std::string& title, const std::string& text,
                              const std::vector<std::string>& buttons) {
    if (CBMessageService* service = shared()) return service->askQuestion(title, text, buttons);
    return kFirstButton;
}

}  // namespace trovex
