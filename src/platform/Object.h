#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex::platform {

class ClassInfo;

// Declares a class's description inside an Object subclass: the static staticClassInfo(), defined in the
// class's .cpp through ClassInfo::define (see NamedOperations.h), and the classInfo() override answering it.
#define TROVEX_CLASS_INFO                                          \
public:                                                            \
    static const ::trovex::platform::ClassInfo& staticClassInfo(); \
    const ::trovex::platform::ClassInfo& classInfo() const override { return staticClassInfo(); }

// Root of every object that can be addressed by key text (key-value coding) and by named operations.
// Subclasses describe themselves through a ClassInfo (see NamedOperations.h), which holds the operations
// registered under their selector text; key-value coding and "responds to" tests go through that table.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // The class description; subclasses that register operations override this.
    virtual const ClassInfo& classInfo() const;
    // The description of Object itself ("Object"), the superclass of every other class description.
    static const ClassInfo& staticClassInfo();
    const std::string& className() const;
    // True when this object's class is className or derives from it.
    bool isKindOf(std::string_view className) const;

    // Key-value coding. valueForKey looks for a registered getter named key, then asks valueForUndefinedKey.
    // setValueForKey looks for a registered setter "setKey:", then asks setValueForUndefinedKey.
    virtual Value valueForKey(std::string_view key) const;
    virtual void setValueForKey(const Value& value, std::string_view key);
    // Unknown keys answer null and never throw; a class can override to answer computed keys.
    virtual Value valueForUndefinedKey(std::string_view key) const;
    virtual void setValueForUndefinedKey(const Value& value, std::string_view key);

    Value valueForKeyPath(std::string_view keyPath) const;
    void setValueForKeyPath(const Value& value, std::string_view keyPath);

    // Named operations by selector text ("parseGenres:", "toXMLYesNo:").
    // perform throws an Exception named "UnrecognizedSelector" when the class has no such operation.
    virtual bool respondsToSelector(std::string_view selector) const;
    virtual Value perform(std::string_view selector, const std::vector<Value>& arguments = {});

    // Identity by default; value-like classes override.
    virtual bool isEqualTo(const Object& other) const { return this == &other; }
    virtual std::string description() const;

    ObjectPtr self() { return shared_from_this(); }
    std::shared_ptr<const Object> self() const { return shared_from_this(); }
};

}  // namespace trovex::platform
