/*
 * Turns a call that reaches an unimplemented base operation into a thrown exception, so control
 * never returns to the caller.
 */
#include "core/registry/CBAbstractMethod.h"

#include <string>

#include "platform/Exception.h"

namespace trovex::CBAbstractMethod {

void raise(std::string_view fullMethodName) {
    throw platform::Exception("AbstractMethod",
                              "!!!!!!!!!!!!!!!!!!!! " + std::string(fullMethodName) + " is an abstract method");
}

}  // namespace trovex::CBAbstractMethod
