#pragma once
// A small JSON writer for the harness's dumps: compact text, members in the order they
// are written, floats in their shortest exact form.
//
//   JsonWriter json;
//   json.begin_object().key("w").value(760.0f).key("title").value("History").end_object();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

class JsonWriter {
  public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(bool flag);
    // NaN and the infinities have no JSON form: they are written as null.
    JsonWriter& value(float number);
    JsonWriter& value(double number);
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(unsigned number) { return value(static_cast<std::uint64_t>(number)); }
    JsonWriter& null();
    // Text that is JSON already, as one value.
    JsonWriter& raw(std::string_view json);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();
    std::string out_;
    // For each open container: whether an item was written into it.
    std::vector<bool> filled_;
    bool after_key_ = false;
};

}  // namespace vela
