#pragma once

#include <string_view>

namespace trovex::CBAbstractMethod {

// Raises the "AbstractMethod" exception for a base-class operation a product class must supply.
// fullMethodName names the operation in the "-[Class selector]" form, for example
// "-[CBApplicationDelegate initProxyMetadata]".
[[noreturn]] void raise(std::string_view fullMethodName);

}  // namespace trovex::CBAbstractMethod
