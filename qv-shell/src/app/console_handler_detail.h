#pragma once
// The part of the console handler that each system does its own way.

#include "common/app_command.h"

namespace qv::shell {

// Keeps the sender for the handler's life; false when one is kept already.
bool keep_console_sender(AppSender sender);
// Registers the system's handler, which calls on_console_signal.
void register_console_handler();
// A console control type in words, for the log ("Ctrl+C", "Ctrl+Break" ...).
std::string_view console_event_name(std::uint32_t control_type);

}  // namespace qv::shell
