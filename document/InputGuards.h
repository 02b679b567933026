// Checks on document bytes before they reach PoDoFo, for inputs its parser is known not to
// survive (it dereferences entries of the encryption dictionary without checking for them, and
// recurses once per nesting level).
#ifndef FOLVEX_INPUTGUARDS_H
#define FOLVEX_INPUTGUARDS_H

#include <cstddef>

namespace folvex {

// False when an encryption dictionary of the document lacks an entry PoDoFo reads blindly, or
// cannot be found at all.
bool encryptionDictionariesComplete(const char* data, size_t length);

// False when dictionaries and arrays nest deeper than any real document does (comments,
// strings and stream data not counted): PoDoFo's recursive parser would overflow its stack.
bool nestingWithinLimit(const char* data, size_t length);

}  // namespace folvex

#endif
