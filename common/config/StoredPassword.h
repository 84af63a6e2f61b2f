// Passwords of a document as they are kept: plain in memory, scrambled in
// the stored text. Owners are the nodes that carry a `Password` attribute
// (the `Layer` elements of the service configuration, the `ConnectionParams`
// elements of a layer's OPC configuration).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/doc/ConfigNode.h"

namespace qiro {

inline constexpr char16_t kPasswordAttribute[] = u"Password";

// `flag` of a `Password` attribute whose scrambled text did not decode when
// the document was read: it is kept as it was and stored back unchanged (it
// reads as an empty password to the service).
inline constexpr uint8_t kPasswordKeptScrambled = 1;

// Calls its function for every password owner of a document.
using PasswordOwnerWalk = void (*)(const ConfigTree* document, const std::function<void(ConfigNode*)>& visit);

// After reading: a non-empty scrambled password becomes plain; one that does
// not decode is kept and flagged; a plain one stays.
void DescramblePasswords(ConfigTree* document, PasswordOwnerWalk walk);

// True while the owner's password is the flagged text that did not decode
// (a password typed over it is a new one). The administrator warns about it.
bool IsPasswordKeptScrambled(const ConfigNode* owner);

// The stored text (UTF-8 with mark) of a copy of the document whose
// passwords are scrambled, so that the document itself never holds
// scrambled text. Nullopt when memory runs out.
std::optional<std::string> RenderWithScrambledPasswords(const ConfigTree* document, PasswordOwnerWalk walk);

// After a successful store: passwords longer than the scrambled block holds
// are cut in memory as they were stored.
void CutPasswordsAsStored(ConfigTree* document, PasswordOwnerWalk walk);

}  // namespace qiro
