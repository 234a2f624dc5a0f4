/*
 * Builds the expressions and entity mappings that describe a migration, either piece by piece or
 * by matching two models by name. The inferred model uses the same factories a caller would: a
 * source key for an attribute, a function call for a relationship. Nothing is evaluated here;
 * expressions stay plain data until a migration reads them. Name lookups scan in order and give
 * the first match, or null.
 */
#include "platform/store/MappingModel.h"

#include "platform/store/EntityMigrationPolicy.h"

namespace trovex::platform {

MappingExpression MappingExpression::constantValue(Value value) {
    MappingExpression e;
    e.kind = Kind::Constant;
    e.constant = std::move(value);
    return e;
}

MappingExpression MappingExpression::sourceKey(std::string key) {
    MappingExpression e;
    e.kind = Kind::SourceKey;
    e.key = std::move(key);
    return e;
}

MappingExpression MappingExpression::call(std::string function, std::vector<MappingExpression> arguments) {
    MappingExpression e;
    e.kind = Kind::Function;
    e.function = std::move(function);
    e.arguments = std::move(arguments);
    return e;
}

MappingExpression MappingExpression::destinationInstancesOf(std::string sourceRelationship) {
    // Both arguments need the name: the constant says which relationship is meant, the source key
    // fetches its objects. So it is copied before the original is moved away.
    std::string key = sourceRelationship;
    return call(kDestinationInstancesFunction,
                {constantValue(Value(std::move(sourceRelationship))), sourceKey(std::move(key))});
}

namespace {

PropertyMapping* findProperty(std::vector<PropertyMapping>& mappings, std::string_view name) {
    for (PropertyMapping& m : mappings)
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace

PropertyMapping* EntityMapping::attributeMapping(std::string_view property) {
    return findProperty(attributeMappings, property);
}

PropertyMapping* EntityMapping::relationshipMapping(std::string_view property) {
    return findProperty(relationshipMappings, property);
}

MappingModel MappingModel::inferred(const ManagedObjectModel& source, const ManagedObjectModel& destination) {
    MappingModel made(source.version(), destination.version());
    for (const EntityDescription* to : destination.entities()) {
        const EntityDescription* from = source.entity(to->name());
        // A destination entity that is new, or abstract on either side, gets no mapping, so
        // nothing is carried into it.
        if (to->isAbstract() || !from || from->isAbstract()) continue;
        EntityMapping m;
        m.name = from->name() + "To" + to->name();
        m.sourceEntityName = from->name();
        m.destinationEntityName = to->name();
        for (const AttributeDescription* a : to->attributes()) {
            if (a->transient) continue;
            const AttributeDescription* old = from->attribute(a->name);
            // An attribute that is new or was transient in the source is left out, and the
            // inserted object keeps its initial value.
            if (!old || old->transient) continue;
            m.attributeMappings.push_back({a->name, MappingExpression::sourceKey(a->name)});
        }
        for (const RelationshipDescription* r : to->relationships()) {
            if (!from->hasRelationship(r->name)) continue;
            m.relationshipMappings.push_back({r->name, MappingExpression::destinationInstancesOf(r->name)});
        }
        made.addEntityMapping(std::move(m));
    }
    return made;
}

// The reference points into the vector, so adding another mapping may invalidate it.
EntityMapping& MappingModel::addEntityMapping(EntityMapping mapping) {
    entityMappings_.push_back(std::move(mapping));
    return entityMappings_.back();
}

const EntityMapping* MappingModel::entityMapping(std::string_view name) const {
    for (const EntityMapping& m : entityMappings_)
        if (m.name == name) return &m;
    return nullptr;
}

EntityMapping* MappingModel::entityMapping(std::string_view name) {
    for (EntityMapping& m : entityMappings_)
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace trovex::platform
