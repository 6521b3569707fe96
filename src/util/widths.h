// The one fixed width of the library's name buffers. Pure: no Windows
// headers.
#pragma once

#include <cstddef>

namespace posio {

// Names, device paths, registry strings and file names are held in buffers
// of the system's classic path length: 260 wide characters, or 260 bytes
// once converted to a narrow code page, terminator included. Hosts size
// their buffers by it (POSIO_PATH_CHARS in the public headers), so it
// never changes; every name buffer of the library derives from it.
constexpr std::size_t kNameWidth = 260;

}  // namespace posio
