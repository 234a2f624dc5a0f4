#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace trovex::platform {

class ManagedObject;

// The destinations of one to-many link slot, kept out of line and made on the first addition: an object has a
// slot for every relationship of its entity, and most slots of most objects stay empty, so an empty list costs one
// pointer instead of a vector. Reads of an empty list see one shared empty vector.
class LinkList {
public:
    using Objects = std::vector<ManagedObject*>;
    using iterator = Objects::iterator;
    using const_iterator = Objects::const_iterator;

    LinkList() = default;
    LinkList(const LinkList& other) : list_(other.empty() ? nullptr : std::make_unique<Objects>(*other.list_)) {}
    LinkList(LinkList&&) noexcept = default;
    LinkList& operator=(const LinkList& other) {
        if (this != &other) list_ = other.empty() ? nullptr : std::make_unique<Objects>(*other.list_);
        return *this;
    }
    LinkList& operator=(LinkList&&) noexcept = default;
    LinkList& operator=(Objects objects) {
        if (objects.empty()) {
            list_.reset();
        } else if (list_) {
            *list_ = std::move(objects);
        } else {
            list_ = std::make_unique<Objects>(std::move(objects));
        }
        return *this;
    }

    const Objects& objects() const { return list_ ? *list_ : none(); }
    operator const Objects&() const { return objects(); }  // NOLINT: a list reads as a vector

    size_t size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return !list_ || list_->empty(); }
    ManagedObject* operator[](size_t i) const { return (*list_)[i]; }

    const_iterator begin() const { return objects().begin(); }
    const_iterator end() const { return objects().end(); }
    iterator begin() { return mutableObjects().begin(); }
    iterator end() { return mutableObjects().end(); }

    void push_back(ManagedObject* object) { made().push_back(object); }
    void insert(size_t position, ManagedObject* object) {
        Objects& l = made();
        l.insert(l.begin() + static_cast<std::ptrdiff_t>(position), object);
    }
    // Removes [first, last), iterators of this list.
    void erase(iterator first, iterator last) {
        if (list_) list_->erase(first, last);
    }
    void eraseAt(size_t position) { list_->erase(list_->begin() + static_cast<std::ptrdiff_t>(position)); }
    template <class Predicate>
    size_t eraseIf(Predicate predicate) {
        return list_ ? std::erase_if(*list_, predicate) : 0;
    }
    void clear() { list_.reset(); }

    friend bool operator==(const LinkList& a, const LinkList& b) { return a.objects() == b.objects(); }

private:
    static const Objects& none() {
        static const Objects empty;
        return empty;
    }
    // Iterators over no list at all: those of an empty vector no one ever changes.
    Objects& mutableObjects() {
        if (list_) return *list_;
        static Objects empty;
        return empty;
    }
    Objects& made() {
        if (!list_) list_ = std::make_unique<Objects>();
        return *list_;
    }

    std::unique_ptr<Objects> list_;
};

}  // namespace trovex::platform
