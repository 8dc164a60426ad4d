#pragma once
// The services the shell drives that live in other parts of the program, each reached
// through a small table of operations: the dictation service, the agent desk, and start
// at sign-in with the import.

#include "agents/agent_service.h"
#include "common/app_command.h"
#include "dictation/dictation_service.h"
#include "import/sign_in_and_import.h"
