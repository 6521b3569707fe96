// Port names of the configuration calls. Pure: no Windows headers.
#pragma once

#include <cstddef>

namespace posio {

// Copies name without one final ':' into out (room for maxChars + 1
// characters). False, with out empty, when name is NULL or longer than
// maxChars without the colon: a cut name would be another port's name.
bool copy_port_name(const wchar_t* name, wchar_t* out, std::size_t maxChars);

}  // namespace posio
