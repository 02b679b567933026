// Rewriting damaged document bytes into a well-formed file that the editing library can load:
// the cross-reference table rebuilt, objects renumbered where needed, encryption kept.
#ifndef FOLVEX_REPAIR_H
#define FOLVEX_REPAIR_H

#include <cstddef>
#include <string>

namespace folvex {

// True and the repaired bytes in repaired when the bytes could be read (with recovery) and
// written again; false when they are beyond repair or need a password.
bool repairDocument(const char* data, size_t length, std::string& repaired);

}  // namespace folvex

#endif
