#include "vela/core/error.h"

namespace vela {

const Error& Error::root_cause() const {
    const Error* e = this;
    while (e->cause_)
        e = e->cause_.get();
    return *e;
}

std::string Error::to_string() const {
    std::string out = message_;
    for (const Error* e = cause_.get(); e; e = e->cause_.get()) {
        out += ": ";
        out += e->message_;
    }
    return out;
}

bool operator==(const Error& a, const Error& b) {
    const Error* x = &a;
    const Error* y = &b;
    while (x && y) {
        if (x->message_ != y->message_) return false;
        x = x->cause_.get();
        y = y->cause_.get();
    }
    return x == y;
}

}  // namespace vela
