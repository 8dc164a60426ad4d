// The one translation unit that compiles the TOML parser; everyone else sees declarations.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
