#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"

namespace trovex {

// One name/value parameter of the cover image search or of the message that tells the service which image
// was taken ("kwomovieid", "showadult", "imagetype", ...). Either text may be absent; the request leaves
// such a parameter out.
class CBImageParam : public platform::Object {
    TROVEX_CLASS_INFO
public:
    static std::shared_ptr<CBImageParam> make(std::optional<std::string> name, std::optional<std::string> value) {
        auto param = std::make_shared<CBImageParam>();
        param->setParamName(std::move(name));
        param->setParamValue(std::move(value));
        return param;
    }

    const std::optional<std::string>& paramName() const { return paramName_; }
    void setParamName(std::optional<std::string> name) { paramName_ = std::move(name); }
    const std::optional<std::string>& paramValue() const { return paramValue_; }
    void setParamValue(std::optional<std::string> value) { paramValue_ = std::move(value); }

private:
    std::optional<std::string> paramName_;
    std::optional<std::string> paramValue_;
};

using CBImageParams = std::vector<std::shared_ptr<CBImageParam>>;

}  // namespace trovex
