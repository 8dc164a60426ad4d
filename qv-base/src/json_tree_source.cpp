// Reading records from a value tree: what a record that was collected whole (a tagged
// union whose tag may come last) is read from. Faults here carry no position.

#include "qv-base/json_source.h"

namespace qv::base::json {

// Walks an already built value tree and hands its parts to a reader one at a time. The value to be
// read next sits in current_, and each read takes it from there. Opening a container pushes a
// frame with the container and the index of its next child, next_key and next_element point
// current_ at that child, and the matching end call pops the frame. A value must therefore be
// placed before each read, and ends must mirror begins. This constructor casts const away but
// turns moving off, so reads copy and leave the tree unchanged.
TreeSource::TreeSource(const Value& root) : current_(const_cast<Value*>(&root)), may_move_(false) {}

TreeSource::TreeSource(Value& root, bool may_move) : current_(&root), may_move_(may_move) {}

void TreeSource::fail_value(std::string message) {
    fail(std::move(message));
}

// Clears current_ so that a value is consumed once; another read needs next_key, next_element or
// begin_enum to set it again.
Value* TreeSource::take() {
    Value* v = current_;
    current_ = nullptr;
    return v;
}

// Uses up the value to describe it, so callers must test the type before they call take()
// themselves.
bool TreeSource::wrong_type(const Expected& expected) {
    fail(msg::invalid_type(msg::describe(*take()), expected));
    return false;
}

bool TreeSource::read_bool(bool& out, const Expected& expected) {
    if (!current_->is_bool()) return wrong_type(expected);
    out = take()->get_bool();
    return true;
}

bool TreeSource::read_number(Value& out, const Expected& expected) {
    if (!current_->is_number()) return wrong_type(expected);
    out = *take();
    return true;
}

bool TreeSource::read_string(std::string& out, const Expected& expected) {
    if (!current_->is_string()) return wrong_type(expected);
    if (may_move_) {
        // Moving empties the text but leaves the node a string in its parent, so the parent's size
        // and the frame's index still hold.
        out = std::move(take()->get_string());
    } else {
        out = take()->get_string();
    }
    return true;
}

bool TreeSource::read_value(Value& out) {
    if (may_move_) {
        out = std::move(*take());
    } else {
        out = *take();
    }
    return true;
}

bool TreeSource::skip_value() {
    take();
    return true;
}

bool TreeSource::take_null(bool& was_null) {
    // A value that is not null stays in current_, ready for the read that follows.
    was_null = current_->is_null();
    if (was_null) take();
    return true;
}

bool TreeSource::begin_struct(Shape& shape, const Expected& expected) {
    if (current_->is_object()) {
        shape = Shape::map;
    } else if (current_->is_array()) {
        shape = Shape::seq;
    } else {
        return wrong_type(expected);
    }
    frames_.push_back(Frame{take(), 0});
    return true;
}

bool TreeSource::begin_map(const Expected& expected) {
    if (!current_->is_object()) return wrong_type(expected);
    frames_.push_back(Frame{take(), 0});
    return true;
}

bool TreeSource::begin_seq(const Expected& expected) {
    if (!current_->is_array()) return wrong_type(expected);
    frames_.push_back(Frame{take(), 0});
    return true;
}

bool TreeSource::next_key(std::string_view& key, bool& more) {
    Frame& f = frames_.back();
    Object& members = f.container->get_object();
    more = f.next < members.size();
    if (more) {
        Member& m = members[f.next++];
        // The key is a view into the tree, not a copy, so it lasts only as long as the member's
        // own key.
        key = m.key;
        current_ = &m.value;
    }
    return true;
}

bool TreeSource::next_element(bool& more) {
    Frame& f = frames_.back();
    Array& items = f.container->get_array();
    more = f.next < items.size();
    if (more) current_ = &items[f.next++];
    return true;
}

bool TreeSource::end_map(bool ok) {
    frames_.pop_back();
    return ok && !failed_;
}

bool TreeSource::end_seq(bool ok) {
    // Copied, because a reference into frames_ would dangle after the pop.
    Frame f = frames_.back();
    frames_.pop_back();
    if (!ok || failed_) return false;
    std::size_t size = f.container->get_array().size();
    // With three elements of which the reader took two, next is 2 and size is 3, so this fails.
    if (f.next < size) {
        // More elements than the reader takes.
        fail(msg::invalid_length(size, msg::elements_in_sequence(f.next)));
        return false;
    }
    return true;
}

bool TreeSource::begin_enum(EnumForm& form, std::string& name, const Expected& expected) {
    if (current_->is_string()) {
        form = EnumForm::name;
        return read_string(name, expected);
    }
    if (!current_->is_object()) return wrong_type(expected);
    Object& members = take()->get_object();
    if (members.size() != 1) {
        fail(msg::invalid_value("map", "map with a single key"));
        return false;
    }
    form = EnumForm::map;
    name = members[0].key;
    // No frame is pushed for the single member; its value simply becomes current, which is why
    // end_enum has nothing to pop.
    current_ = &members[0].value;
    return true;
}

bool TreeSource::enum_unit(EnumForm form) {
    if (form == EnumForm::name) return true;
    // The name's value: null, or an empty object.
    if (current_->is_null() || (current_->is_object() && current_->size() == 0)) {
        take();
        return true;
    }
    return wrong_type("unit");
}

bool TreeSource::enum_payload(EnumForm form) {
    if (form == EnumForm::map) return true;
    fail(msg::invalid_type("unit variant", "newtype variant"));
    return false;
}

bool TreeSource::end_enum(EnumForm, bool ok) {
    return ok && !failed_;
}

}  // namespace qv::base::json
