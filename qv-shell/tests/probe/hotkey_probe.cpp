// Registers the default shortcuts through the program's own host window and prints one
// line per binding: the action, the state and the detail, tab-separated. Exit code 0
// once the outcome came, 1 when it did not come in time.

#include "desktop/shortcuts.h"
#include "qv-config/settings.h"
#include "qv-config/shortcuts.h"
#include "qv-os/console.h"

#include <chrono>
#include <string>

int main() {
    auto bindings = qv::config::resolve_shortcuts(qv::config::Shortcuts{}).bindings;
    auto [tx, rx] = qv::base::bounded_channel<qv::shell::ShortcutEvent>(4);
    auto registration = qv::shell::apply_shortcuts(
        bindings, [tx](qv::shell::ShortcutEvent event) { (void)tx.send(std::move(event)); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto event = rx.recv_deadline(deadline);
        if (!event) return 1;
        auto* outcome = std::get_if<qv::shell::shortcut::Registered>(&*event);
        if (outcome == nullptr) continue;
        for (const auto& report : outcome->reports) {
            std::string line =
                std::string(qv::config::enum_texts<qv::config::Action>()[static_cast<int>(report.action)]) +
                "\t" + std::string(qv::shell::shortcut_state_text(report.state)) + "\t" +
                report.detail.value_or("") + "\n";
            qv::os::write_stdout(line);
        }
        qv::shell::stop_registration(registration);
        return 0;
    }
}
