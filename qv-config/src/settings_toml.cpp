// The settings record to and from TOML over the schema-driven reader and writer, and the
// writer's pieces kept out of the header: range and UTF-8 errors naming the dotted key, arrays
// one value per line, table headers and maps written as tables of their own.

#include "qv-config/settings_toml.h"

#include "qv-base/format.h"
#include "settings_schema.h"
#include "toml_read.h"
#include "toml_write.h"

namespace qv::config {

namespace detail {

namespace {

std::string dotted(const std::vector<std::string>& path, std::string_view key) {
    std::string out;
    for (const auto& p : path)
        out += toml_key(p) + ".";
    return out + toml_key(key);
}

}  // namespace

base::Error out_of_range(std::uint64_t value, const std::vector<std::string>& path, std::string_view key) {
    return base::Error(base::format("out of range: `{}` = {} is larger than a TOML integer can be",
                                    dotted(path, key), value));
}

base::Error not_utf8(const std::vector<std::string>& path, std::string_view key) {
    return base::Error(base::format("the text of `{}` is not valid UTF-8", dotted(path, key)));
}

std::string array_text(const std::vector<std::string>& elements) {
    if (elements.empty()) return "[]";
    if (elements.size() == 1) return "[" + elements.front() + "]";
    std::string out = "[\n";
    for (const auto& e : elements)
        out += "    " + e + ",\n";
    return out + "]";
}

std::string header_text(const std::vector<std::string>& path, bool array_element) {
    std::string name;
    for (const auto& p : path)
        name += (name.empty() ? "" : ".") + toml_key(p);
    return array_element ? "[[" + name + "]]" : "[" + name + "]";
}

base::Status Writer::write_nested(const std::map<std::string, std::string>& map, std::string_view key) {
    path_.emplace_back(key);
    header(false);
    base::Status s;
    for (const auto& [k, v] : map) {
        Rendered r = render(v, k);
        if (!r) {
            s = std::unexpected(std::move(r.error()));
            break;
        }
        out_ += toml_key(k) + " = " + **r + "\n";
    }
    path_.pop_back();
    return s;
}

}  // namespace detail

base::Result<Settings> deserialize_settings(const toml::table& table) {
    Settings settings;
    detail::KeyPath top;
    if (auto s = detail::read_value(table, settings, top); !s) return std::unexpected(std::move(s.error()));
    return settings;
}

base::Result<std::string> serialize_settings(const Settings& settings) {
    detail::Writer writer;
    if (auto s = writer.write_record(settings); !s) return std::unexpected(std::move(s.error()));
    return writer.take();
}

}  // namespace qv::config
