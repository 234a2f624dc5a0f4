#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

namespace trovex::standin {

// A fault a test asked for through /_standin/fault.
struct Fault {
    std::string pattern;
    std::string kind;
    int count = 1;  // how many requests it applies to; 0 or less: all of them
    int delayMs = 0;
    int code = 100;
    std::string location;
    int64_t bytes = 0;  // the length of a "huge" reply
};

// What the services of the one server share: the journal, the fault list and the encoded reply.
struct StandinHooks {
    // Journals the request; answers its decoded q text (nullopt when it is none).
    std::function<std::optional<std::string>(const httplib::Request&, const std::string& q)> record;
    std::function<std::optional<Fault>(const std::string& subject)> takeFault;
    // Sends the text encoded, or as the fault shapes it.
    std::function<void(httplib::Response&, const std::string& text, const std::optional<Fault>&)> reply;
};

}  // namespace trovex::standin
