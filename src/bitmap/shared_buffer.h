// Byte buffers that several BitmapHelper objects may hold at once. Pure: no
// Windows headers.
//
// The object layout of BitmapHelper is fixed by its public header, so there
// is no room for a reference count beside the pointers. The count therefore
// lives in a small block in front of each buffer; the pointer handed out is
// the first byte after it, so the image bytes stay exactly as the file had
// them. Holders may retain and release one buffer on any threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posio::bmp {

// A new buffer of size bytes (0 is allowed) with one holder, or null when
// memory is lacking. The bytes are not initialised; they start at the
// alignment that malloc gives (alignof(std::max_align_t)).
std::uint8_t* shared_alloc(std::size_t size);

// One more holder of p. Null is ignored.
void shared_retain(void* p);

// One holder fewer; the last one releases the buffer. Null is ignored.
void shared_release(void* p);

// The number of holders of p (0 for null). For tests and assertions.
std::size_t shared_holders(const void* p);

}  // namespace posio::bmp
