// Prints every constant list of the action rules as one JSON object per line:
// {"list":"<name>","items":[...]}. For comparing the tables with their source by hand.

#include "qv-agents/rule_lists.h"
#include "qv-base/json_writer.h"

#include <cstdio>
#include <string>

int main() {
    for (const qv::agents::RuleList& list : qv::agents::rule_lists()) {
        std::string line;
        qv::base::json::Writer out(line, {.final_newline = false});
        out.begin_object();
        out.key("list");
        out.string(list.name);
        out.key("items");
        out.begin_array();
        for (std::string_view item : list.items)
            out.string(item);
        out.end_array();
        out.end_object();
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
