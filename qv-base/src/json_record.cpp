// The value builder that collects a record into a value tree, growing only the
// innermost open container.

#include "qv-base/json_record.h"

namespace qv::base::json {

// Only the innermost open container grows, so the pointers to the outer ones stay good.
Value* ValueBuilder::put(Value v) {
    if (stack_.empty()) {
        root_ = std::move(v);
        return &root_;
    }
    Value* top = stack_.back();
    if (top->is_array()) return &top->push_back(std::move(v));
    return &top->push(std::move(key_), std::move(v));
}

}  // namespace qv::base::json
