#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObjectModel.h"

namespace trovex::platform {

class EntityMigrationPolicy;

// The function a relationship mapping calls to carry a relationship into the new store; see
// MigrationManager::destinationInstancesForSourceRelationshipNamed.
inline constexpr const char* kDestinationInstancesFunction =
    "destinationInstancesForSourceRelationshipNamed:sourceInstances:";

// The value of a property mapping, evaluated against the source object of the destination being filled:
// a constant, a key of the source object ("$source.<key>"), or a function call with arguments.
struct MappingExpression {
    enum class Kind { Constant, SourceKey, Function };
    Kind kind = Kind::Constant;
    Value constant;                            // Constant
    std::string key;                           // SourceKey: attribute or relationship of the source object
    std::string function;                      // Function: its name
    std::vector<MappingExpression> arguments;  // Function: its arguments

    static MappingExpression constantValue(Value value);
    static MappingExpression sourceKey(std::string key);
    static MappingExpression call(std::string function, std::vector<MappingExpression> arguments);
    // The usual relationship mapping: the destination objects of the source's relationship of that name.
    static MappingExpression destinationInstancesOf(std::string sourceRelationship);
};

// One property of the destination entity and how its value is made.
struct PropertyMapping {
    std::string name;  // the destination attribute or relationship
    MappingExpression valueExpression;
};

// How objects of one source entity become objects of one destination entity. Only objects of exactly the
// source entity are mapped (a sub-entity has a mapping of its own). policy makes the entity-migration policy
// that runs the mapping; without one the plain EntityMigrationPolicy runs it.
struct EntityMapping {
    std::string name;  // "MovieToMovie"
    std::string sourceEntityName;
    std::string destinationEntityName;
    std::vector<PropertyMapping> attributeMappings;
    std::vector<PropertyMapping> relationshipMappings;
    std::string policyClassName;  // for messages; empty: the plain policy
    std::function<std::unique_ptr<EntityMigrationPolicy>()> policy;

    PropertyMapping* attributeMapping(std::string_view property);
    PropertyMapping* relationshipMapping(std::string_view property);
};

// Everything a migration from one model version to another needs: the entity mappings, run in this order.
class MappingModel {
public:
    MappingModel(int64_t sourceVersion, int64_t destinationVersion)
        : sourceVersion_(sourceVersion), destinationVersion_(destinationVersion) {}

    // A mapping model that carries every concrete destination entity from the source entity of the same name:
    // each attribute both entities have from the source's value, each relationship both have through
    // destinationInstancesOf. Mappings are named "<Source>To<Destination>", in the destination's entity order.
    static MappingModel inferred(const ManagedObjectModel& source, const ManagedObjectModel& destination);

    int64_t sourceVersion() const { return sourceVersion_; }
    int64_t destinationVersion() const { return destinationVersion_; }

    EntityMapping& addEntityMapping(EntityMapping mapping);
    const std::vector<EntityMapping>& entityMappings() const { return entityMappings_; }
    std::vector<EntityMapping>& entityMappings() { return entityMappings_; }
    const EntityMapping* entityMapping(std::string_view name) const;
    EntityMapping* entityMapping(std::string_view name);
    // Sets the policy of the named mapping; false when there is no such mapping.
    template <class Policy>
    [[nodiscard]] bool setPolicy(std::string_view mappingName, std::string className) {
        EntityMapping* m = entityMapping(mappingName);
        if (!m) return false;
        m->policyClassName = std::move(className);
        m->policy = [] { return std::unique_ptr<EntityMigrationPolicy>(new Policy()); };
        return true;
    }

private:
    int64_t sourceVersion_;
    int64_t destinationVersion_;
    std::vector<EntityMapping> entityMappings_;
};

}  // namespace trovex::platform
